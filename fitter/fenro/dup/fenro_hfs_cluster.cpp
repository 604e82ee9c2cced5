// The clusters of high-fanout splitting: one record per LAB of a driver's loads, sorted by distance from the
// seed load and taken nearest first until the box or the LAB fanout limit refuses one.

#include "fitter/fenro/h/fenro_hfs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_max_fanout.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/place/h/fmain_lab_manager.h"

namespace
{

// Two distances closer than this count as equal when the records are ordered.
constexpr float HFS_DISTANCE_TIE = 1e-4f;

// LUT cells, registers, memories and DSP blocks are limited by the cluster's box and fanout; other loads are not.
bool hfs_free_load(const CDB_ATOM_NODE* atom)
{
    return !atom->is_lcell_comb() && !atom->is_ff() && !atom->is_memory() && !atom->is_mac();
}

int hfs_lab_of(const CDB_ATOM_NODE* atom)
{
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    return labs != nullptr ? labs->get_lab_of_atom(atom, nullptr, nullptr) : -1;
}

} // namespace

// Places a hierarchical port at the average position of its leaf inputs: leaves at (2, 4) and (6,
// 8) give (4, 6) with a count of 2. Leaves without an atom are left out of the average. If none
// remains, the outputs stay at zero and the result is false.
bool get_hier_location(const CDB_ATOM_ITERM* port, float& x, float& y, int& leaves)
{
    x = 0.0f;
    y = 0.0f;
    leaves = 0;
    std::vector<CDB_ATOM_ITERM*> leaf_iterms;
    collect_leaf_iterms(port, leaf_iterms);
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    double sum_x = 0.0;
    double sum_y = 0.0;
    int located = 0;
    for (const CDB_ATOM_ITERM* leaf : leaf_iterms)
    {
        if (leaf->get_my_node() == nullptr)
            continue;
        int lx = -1;
        int ly = -1;
        if (!design.get_term_xy(leaf, lx, ly))
            FENRO_INTERNAL_ERROR("ok");
        sum_x += lx;
        sum_y += ly;
        ++located;
    }
    if (located == 0)
        return false;
    x = static_cast<float>(sum_x / located);
    y = static_cast<float>(sum_y / located);
    leaves = static_cast<int>(leaf_iterms.size());
    return true;
}

// Width plus height of the box around the loads: loads at (2, 3) and (10, 7) give 8 + 4 = 12.
// Unlike get_fanout_bbox, it skips a load it cannot locate instead of giving up, so the value
// covers just the located ones. With one located load or none it is 0.
float get_fanout_half_perimeter(const CDB_ATOM_OTERM* oterm)
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    bool any = false;
    float x_min = 0.0f;
    float y_min = 0.0f;
    float x_max = 0.0f;
    float y_max = 0.0f;
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    {
        const CDB_ATOM_NODE* atom = load->get_my_node();
        if (atom == nullptr)
            continue;
        float x = 0.0f;
        float y = 0.0f;
        if (cdb_is_hierarchical(atom))
        {
            int leaves = 0;
            if (!get_hier_location(load, x, y, leaves))
                continue;
        }
        else
        {
            int ix = -1;
            int iy = -1;
            if (!design.get_term_xy(load, ix, iy))
                continue;
            x = static_cast<float>(ix);
            y = static_cast<float>(iy);
        }
        // Until the first located load has been seen the edges hold no real position, so that load
        // replaces them instead of being compared with them.
        x_min = any ? std::min(x_min, x) : x;
        y_min = any ? std::min(y_min, y) : y;
        x_max = any ? std::max(x_max, x) : x;
        y_max = any ? std::max(y_max, y) : y;
        any = true;
    }
    return any ? (x_max - x_min) + (y_max - y_min) : 0.0f;
}

// Rebuilds the records from the driver's present fanout. Loads in the same LAB collapse into one
// record, represented by the first one met; the others wait in m_lab_loads until add_lab_mates
// brings them back. A load outside a LAB gets a record of its own.
void FENRO_HFS_CLUSTER::init_loads(CDB_ATOM_OTERM* oterm, int fanout_limit, int box_limit)
{
    m_box_limit = box_limit;
    m_lab_loads.clear();
    m_records.clear();
    std::vector<CDB_ATOM_ITERM*> representatives;
    int merged = 0;
    for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    {
        const CDB_ATOM_NODE* atom = load->get_my_node();
        const int lab = atom != nullptr ? hfs_lab_of(atom) : -1;
        if (lab >= 0)
        {
            // The first load of a LAB creates an empty list and is not put into it. The list thus
            // holds only the extra loads, and the representative is not added a second time later.
            const auto [it, created] = m_lab_loads.try_emplace(lab);
            if (!created)
            {
                it->second.push_back(load);
                ++merged;
                continue;
            }
        }
        representatives.push_back(load);
    }

    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    for (CDB_ATOM_ITERM* load : representatives)
    {
        const CDB_ATOM_NODE* atom = load->get_my_node();
        if (atom == nullptr)
            FENRO_INTERNAL_ERROR("dst_atom");
        FENRO_HFS_LOAD record;
        record.iterm = load;
        record.atom_id = static_cast<int>(atom->get_id());
        record.lab = hfs_lab_of(atom);
        record.free = hfs_free_load(atom);
        if (cdb_is_hierarchical(atom))
        {
            // With no leaf to average, the record sits at the origin with weight 0. Marking it
            // free keeps that meaningless position from making the box limit refuse it.
            if (!get_hier_location(load, record.x, record.y, record.weight))
                record.free = true;
        }
        else
        {
            int x = -1;
            int y = -1;
            if (!design.get_term_xy(load, x, y) || x < 0 || y < 0)
                FENRO_INTERNAL_ERROR("ok");
            record.x = static_cast<float>(x);
            record.y = static_cast<float>(y);
        }
        m_records.push_back(record);
    }

    m_lab_fanout_limit = fanout_limit;
    const int records = static_cast<int>(m_records.size());
    // The limit counts loads but the records count LABs, so it is divided by the average number of
    // loads per record. For 60 loads in 20 LABs, 40 are merged and 40 / 20 + 1 = 3, which turns a
    // limit of 30 into 10 records. The division is whole-number: with fewer merged loads than
    // records the limit stays as it is.
    if (merged > 0 && records > 0)
        m_lab_fanout_limit /= merged / records + 1;
    fenro_debug_printf("HFS oterm: %s", design.get_oterm_name(oterm));
    if (merged == 0)
        fenro_debug_printf("HFS fanout: %d  fanout_limit: %d  bbox_limit: %d", records, m_lab_fanout_limit,
                           m_box_limit);
    else
        fenro_debug_printf("HFS fanout to LABs: %d, lab_fanout_limit: %d  bbox_limit: %d", records, m_lab_fanout_limit,
                           m_box_limit);
}

// Orders the records so that the one to take next is last, because build_cluster works from the
// back. Free loads come last and are taken first; then nearer ones before farther ones. On equal
// distance the lower LAB number goes first, then the lower atom id.
bool FENRO_HFS_CLUSTER::sorts_before(const FENRO_HFS_LOAD& a, const FENRO_HFS_LOAD& b)
{
    if (a.free != b.free)
        return !a.free;
    if (std::fabs(a.distance - b.distance) >= HFS_DISTANCE_TIE)
        return a.distance > b.distance;
    if (a.lab != -1 && b.lab != -1 && a.lab != b.lab)
        return a.lab > b.lab;
    return a.atom_id > b.atom_id;
}

// Adds a record to the growing cluster, or refuses it and leaves the cluster as it was. The
// trackers hold the atom and LAB last seen and may change even on a refusal.
bool FENRO_HFS_CLUSTER::try_add(FENRO_HFS_GROWING& cluster, const FENRO_HFS_LOAD& load, int& atom_tracker,
                                int& lab_tracker) const
{
    // The first record is taken without checking a limit, so a round over a non-empty list always
    // yields at least one load.
    if (cluster.loads.empty())
    {
        cluster.x_min = cluster.x_max = load.x;
        cluster.y_min = cluster.y_max = load.y;
        cluster.half_perimeter = 0.0f;
        cluster.weight = 1;
        cluster.loads.push_back(load);
        return true;
    }
    // The grown box is worked out in local variables and copied into the cluster only after the
    // limits have been checked.
    const float x_min = std::min(cluster.x_min, load.x);
    const float y_min = std::min(cluster.y_min, load.y);
    const float x_max = std::max(cluster.x_max, load.x);
    const float y_max = std::max(cluster.y_max, load.y);
    const float half_perimeter = (y_max - y_min) + (x_max - x_min);
    const int weight = load.weight + cluster.weight;

    // A tracker that meets another known value takes it; an unknown value on either side counts as a change.
    const auto changed = [](int& tracker, int value) {
        if (tracker == -1 || value == -1)
            return true;
        if (tracker == value)
            return false;
        tracker = value;
        return true;
    };
    // Both calls are made before the condition. Inside the && chain, an unchanged atom would skip
    // the second call and leave the LAB tracker out of date.
    const bool atom_changed = changed(atom_tracker, load.atom_id);
    const bool lab_changed = changed(lab_tracker, load.lab);
    // A limit can refuse only a load that is not free and lies on a new atom in a new LAB. Loads
    // that share the last atom or LAB are taken even over the limit, so such a group is not torn
    // apart. A limit of 0 is off. With a limit of 10, a record of weight 1 is refused once the
    // cluster weighs 10.
    if (!load.free && atom_changed && lab_changed &&
        ((m_box_limit > 0 && half_perimeter > static_cast<float>(m_box_limit)) ||
         (m_lab_fanout_limit > 0 && weight > m_lab_fanout_limit)))
        return false;
    cluster.x_min = x_min;
    cluster.y_min = y_min;
    cluster.x_max = x_max;
    cluster.y_max = y_max;
    cluster.half_perimeter = half_perimeter;
    cluster.weight = weight;
    cluster.loads.push_back(load);
    return true;
}

void FENRO_HFS_CLUSTER::add_lab_mates(std::vector<CDB_ATOM_ITERM*>& loads) const
{
    if (m_lab_loads.empty())
        return;
    // The extra loads are gathered separately because inserting into loads during the loop would
    // invalidate its iterators. Each LAB has just one representative, so no list is added twice.
    std::vector<CDB_ATOM_ITERM*> mates;
    for (const CDB_ATOM_ITERM* load : loads)
    {
        const CDB_ATOM_NODE* atom = load->get_my_node();
        if (atom == nullptr)
            FENRO_INTERNAL_ERROR("dst_atom");
        const auto it = m_lab_loads.find(hfs_lab_of(atom));
        if (it != m_lab_loads.end())
            mates.insert(mates.end(), it->second.begin(), it->second.end());
    }
    loads.insert(loads.end(), mates.begin(), mates.end());
}

void FENRO_HFS_CLUSTER::print_cluster(const FENRO_HFS_GROWING& cluster) const
{
    // The figures are printed before the LAB mates are added, so the fanout shown is the weight of
    // the records and not the final number of loads.
    fenro_debug_printf("Cluster - fanout: %d  bbox: %.4f  [%.0f,%.0f] - [%.0f,%.0f]", cluster.weight,
                       cluster.half_perimeter, cluster.x_min, cluster.y_min, cluster.x_max, cluster.y_max);
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    for (const FENRO_HFS_LOAD& load : cluster.loads)
        fenro_debug_printf("   dist: %.2f  [%.0f,%.0f]  %s", load.distance, load.x, load.y,
                           design.get_iterm_name(load.iterm));
}

// Chooses the loads for the next copy and returns them in loads. False means the remaining records
// fit within the limit and stay with the parent; loads is then untouched. The choice starts from
// the last record as the seed and takes the nearest ones until the first refusal.
bool FENRO_HFS_CLUSTER::build_cluster(CDB_ATOM_OTERM* oterm, int fanout_limit, int box_limit,
                                      std::vector<CDB_ATOM_ITERM*>& loads)
{
    init_loads(oterm, fanout_limit, box_limit);
    // Both sides are in records, since init_loads has scaled the limit for merged loads. With a
    // limit of 0 this stops only when no record is left, and the box alone bounds the cluster.
    if (static_cast<int>(m_records.size()) <= m_lab_fanout_limit)
    {
        fenro_debug_printf("  Cluster: fanout: %d  bbox: 0.0)", get_max_fanout_assignment(oterm, true));
        return false;
    }

    // A copy is needed because the distances are written and the records reordered below, after
    // which back() may be another record.
    const FENRO_HFS_LOAD seed = m_records.back();
    for (FENRO_HFS_LOAD& record : m_records)
        record.distance = std::fabs(record.x - seed.x) + std::fabs(record.y - seed.y);
    // A stable sort stays within the list even though equal-within-tolerance distances do not order strictly.
    std::stable_sort(m_records.begin(), m_records.end(), sorts_before);

    FENRO_HFS_GROWING cluster;
    // The trackers start at the seed because try_add does not touch them when it takes the first
    // record.
    int atom_tracker = seed.atom_id;
    int lab_tracker = seed.lab;
    std::size_t taken = 0;
    // Runs from the back and ends at the first refusal, without trying records farther away. If
    // records 4 and 3 of five are accepted and 2 is refused, taken is 2 and the accepted ones are
    // exactly the tail of the list, which the pops below depend on.
    for (std::size_t i = m_records.size(); i-- > 0 && try_add(cluster, m_records[i], atom_tracker, lab_tracker);)
        ++taken;
    if (m_verbose != 0)
        print_cluster(cluster);

    loads.clear();
    for (std::size_t k = 0; k < taken; ++k)
    {
        loads.push_back(m_records.back().iterm);
        m_records.pop_back();
    }
    // The limits were checked on records, so the mates can make the final list longer than the
    // cluster's weight. They must come along, or one LAB would be fed by both the parent and the
    // copy.
    add_lab_mates(loads);
    fenro_debug_printf("  Cluster: fanout: %zu  bbox: %.2f)", loads.size(), cluster.half_perimeter);
    if (loads.empty())
        FENRO_INTERNAL_ERROR("!loads.empty()");
    return true;
}
