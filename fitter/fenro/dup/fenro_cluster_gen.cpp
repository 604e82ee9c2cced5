// Candidate LABs of a location search.

#include "fitter/fenro/h/fenro_cluster_gen.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "fitter/fenro/h/fenro_convex_hull.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/fmain_location_constraint.h"
#include "host/fitcc/h/fmain_xacto_region_list.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/tdc_clock_util.h"

namespace
{

// The hull's scales: picoseconds per column and per row.
constexpr double HULL_X_SCALE = 40.0;
constexpr double HULL_Y_SCALE = 50.0;

// is_pulse_width_compatible lets at most two distinct clock and enable pairs of this mode share a
// LAB.
constexpr int PULSE_MODE_LIMITED_PAIR = 2;
// At most one distinct pair of this mode fits in a LAB, and not beside two limited pairs.
constexpr int PULSE_MODE_SINGLE = 3;

int region_of(const CDB_ATOM_NODE* atom)
{
    return FENRO_DESIGN::Get()->get_fitcc_design()->get_atom_location_constraint(atom->get_id()).get_region_index();
}

// The allowed box {x min, y min, x max, y max}, -1 meaning open, narrowed by the atom's constraint box.
void narrow_box(const CDB_ATOM_NODE* atom, int box[4])
{
    int c[4] = {-1, -1, -1, -1};
    if (!FENRO_DESIGN::Get()->get_location_constraint_box(atom, c[0], c[1], c[2], c[3]))
        return;
    // Lower limits take the larger value and upper limits the smaller, with -1 giving way to a
    // real limit: 5 and 8 as x min give 8, -1 and 5 give 5. Constraints that contradict each other
    // leave a box that in_box rejects everywhere.
    for (int i = 0; i < 2; ++i)
        if (c[i] != -1)
            box[i] = box[i] == -1 ? c[i] : std::max(box[i], c[i]);
    for (int i = 2; i < 4; ++i)
        if (c[i] != -1)
            box[i] = box[i] == -1 ? c[i] : std::min(box[i], c[i]);
}

bool in_box(const int box[4], int x, int y)
{
    return (box[0] == -1 || x >= box[0]) && (box[1] == -1 || y >= box[1]) && (box[2] == -1 || x <= box[2]) &&
           (box[3] == -1 || y <= box[3]);
}

bool in_region_boxes(const CDB_ATOM_NODE* atom, int x, int y)
{
    // No atom or no box list means no restriction, while a list that exists but is empty admits no
    // location, as any_of is false for it.
    const std::vector<FMAIN_XACTO_BOX>* boxes = atom != nullptr ? get_atom_region_boxes(atom) : nullptr;
    if (boxes == nullptr)
        return true;
    return std::any_of(boxes->begin(), boxes->end(), [&](const FMAIN_XACTO_BOX& b) {
        return x >= b.m_x_min && x <= b.m_x_max && y >= b.m_y_min && y <= b.m_y_max;
    });
}

const CDB_ATOM_OTERM* source_of(const CDB_ATOM_NODE* reg, int port_type)
{
    const CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(port_type);
    return iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
}

} // namespace

// Needs a register with a clock source, and writes out only on success. The enable source may be
// null, so registers on the same clock without an enable source share one key.
bool get_ff_control_sources(const CDB_ATOM_NODE* reg, std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>& out)
{
    if (reg == nullptr || !reg->is_ff())
        return false;
    const CDB_ATOM_OTERM* first = source_of(reg, DB_IPORT_CLK);
    if (first == nullptr)
        return false;
    out = {first, source_of(reg, DB_IPORT_ENA)};
    return true;
}

FENRO_CLUSTER_GEN::FENRO_CLUSTER_GEN(CDB_ATOM_NODE* atom, const CDB_ATOM_NODE* partner)
    : FUTIL_CONVEX_HULL(HULL_X_SCALE, HULL_Y_SCALE), m_atom(atom), m_partner(partner),
      m_max_distance(fenro_settings().fenro_cluster_gen_max_distance),
      m_use_hull(fenro_settings().fenro_cluster_gen_use_convex_hull)
{
    init_legal_region();
}

// The pointer refers into m_points and stays good only until the list is rebuilt. Null marks the
// end.
const CLUSTER_GEN_POINT* FENRO_CLUSTER_GEN::next_point()
{
    return m_read_index < m_points.size() ? &m_points[m_read_index++] : nullptr;
}

void FENRO_CLUSTER_GEN::init_legal_region()
{
    // The hull must be loaded before collect_hull_points draws from it. Each early return below
    // leaves the list empty, so next_point gives null at once.
    if (m_use_hull)
        fenro_convex_hull_add_atom(*this, m_atom, FENRO_HULL_MOVE_PACKED);
    m_points.clear();
    m_read_index = 0;
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    int ax = -1;
    int ay = -1;
    if (labs == nullptr || !m_atom->get_eplace_location(ax, ay) || ax < 0 || ay < 0)
        return;
    const int own_lab = labs->get_lab_of_atom(m_atom, nullptr, nullptr);
    float ref_x = 0.0f;
    float ref_y = 0.0f;
    if (own_lab == -1 || !labs->get_lab_location(own_lab, ref_x, ref_y))
        return;
    const int region = region_of(m_atom);
    const int partner_region = m_partner != nullptr ? region_of(m_partner) : -1;
    // If either atom is bound to a region, both must have the same one: region 3 with an unbound
    // partner gives no candidates, while two unbound atoms go on.
    if ((region >= 0 || partner_region >= 0) && m_partner != nullptr && region != partner_region)
        return;
    int box[4] = {-1, -1, -1, -1};
    narrow_box(m_atom, box);
    if (m_partner != nullptr)
        narrow_box(m_partner, box);
    if (m_use_hull)
        collect_hull_points(own_lab, ref_x, ref_y, box, region);
    else
        collect_near_labs(own_lab, ref_x, ref_y, box, region);
    // A stable sort keeps LABs with equal keys in the order they were found, so the result is
    // repeatable.
    std::stable_sort(m_points.begin(), m_points.end(),
                     [](const CLUSTER_GEN_POINT& a, const CLUSTER_GEN_POINT& b) { return a.order_key < b.order_key; });
}

// The coordinate tests come first and the checks that walk through the atoms of the LAB come last,
// so && spares that work for locations that are out of bounds.
bool FENRO_CLUSTER_GEN::accepts(int lab, int x, int y, const int box[4], int region) const
{
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    return in_box(box, x, y) && in_region_boxes(m_atom, x, y) && in_region_boxes(m_partner, x, y) &&
           !labs->is_lab_excluded(lab) && labs->is_lab_modifiable(lab) && is_lab_usable(lab, region) &&
           is_pulse_width_compatible(m_atom, lab) &&
           (m_partner == nullptr || is_pulse_width_compatible(m_partner, lab));
}

void FENRO_CLUSTER_GEN::collect_hull_points(int own_lab, float ref_x, float ref_y, const int box[4], int region)
{
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    if (own_lab != labs->fetch_lab_id_at_location(static_cast<int>(ref_x), static_cast<int>(ref_y)))
        FENRO_INTERNAL_ERROR("cluster_id == lab_mgr->fetch_lab_id_at_location(src_x, src_y)");
    const double side = 2.0 * m_max_distance + 1.0;
    // The budget is the number of places in a square reaching m_max_distance to each side: a
    // distance of 3 gives 7 * 7 = 49. Points that are skipped below use it up too, and the running
    // number doubles as the sort key.
    const long count = std::lround(side * side);
    const int nx = FITCC_DEVICE::get_nx();
    const int ny = FITCC_DEVICE::get_ny();
    int x = 0;
    int y = 0;
    for (long number = 0; number < count && get_next_point(x, y); ++number)
    {
        // Beyond the device there is no LAB to look up.
        if (x >= nx || y >= ny)
            continue;
        const int lab = labs->fetch_lab_id_at_location(x, y);
        if (lab == -1 || lab == own_lab || !accepts(lab, x, y, box, region))
            continue;
        m_points.push_back({lab, static_cast<float>(number), static_cast<float>(x), static_cast<float>(y)});
    }
}

void FENRO_CLUSTER_GEN::collect_near_labs(int own_lab, float ref_x, float ref_y, const int box[4], int region)
{
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    for (int lab = 0; lab < labs->num_labs(); ++lab)
    {
        float lx = 0.0f;
        float ly = 0.0f;
        if (lab == own_lab || !labs->get_lab_location(lab, lx, ly))
            continue;
        // Distance is columns plus rows, so 3 columns and 2 rows make 5. A LAB exactly at the
        // maximum is still taken.
        const float distance = std::fabs(lx - ref_x) + std::fabs(ly - ref_y);
        if (distance > static_cast<float>(m_max_distance) ||
            !accepts(lab, static_cast<int>(lx), static_cast<int>(ly), box, region))
            continue;
        m_points.push_back({lab, distance, lx, ly});
    }
}

// A single memory atom rules the LAB out. Atoms without a region do not get in the way, and a
// negative region_id turns the region test off.
bool FENRO_CLUSTER_GEN::is_lab_usable(int lab, int region_id)
{
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    for (const CDB_ATOM_NODE* atom : labs->get_lab_atoms(lab))
    {
        if (atom == nullptr)
            continue;
        if (atom->is_memory())
            return false;
        if (region_id >= 0)
        {
            const int other = region_of(atom);
            if (other >= 0 && other != region_id)
                return false;
        }
    }
    return true;
}

bool FENRO_CLUSTER_GEN::is_pulse_width_compatible(const CDB_ATOM_NODE* atom, int lab)
{
    std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*> own;
    // The limits matter only for clocked registers in this recompile mode; in other cases the LAB
    // counts as compatible.
    if (!atom->is_ff() || !RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro() || !get_ff_control_sources(atom, own))
        return true;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const int own_mode = design.get_ff_pulse_width(atom).get_int_value();
    const CDB_ATOM_OTERM* own_second = source_of(atom, DB_IPORT_ACLR);
    // Holds one mode for each clock and enable pair. It starts with the atom's own pair, so the
    // LAB is judged as if the atom were already in it.
    std::map<std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>, int> modes;
    if (!modes.emplace(own, own_mode).second)
        FENRO_INTERNAL_ERROR("p.second");
    int singles = own_mode == PULSE_MODE_SINGLE ? 1 : 0;
    int pairs = own_mode == PULSE_MODE_LIMITED_PAIR ? 1 : 0;
    bool differs = false;
    for (const CDB_ATOM_NODE* reg : design.get_lab_mgr()->get_lab_atoms(lab))
    {
        std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*> key;
        // The atom itself is skipped because its pair is already entered and counted.
        if (reg == nullptr || reg == atom || !get_ff_control_sources(reg, key))
            continue;
        const int mode = design.get_ff_pulse_width(reg).get_int_value();
        const auto [it, added] = modes.emplace(key, mode);
        if (added)
        {
            // The counters move only for a new pair, so they count distinct pairs and not
            // registers. A known pair that returns with another mode makes the LAB incompatible.
            if (mode == PULSE_MODE_SINGLE && ++singles > 1)
                return false;
            if (mode == PULSE_MODE_LIMITED_PAIR && ++pairs > 2)
                return false;
        }
        else if (it->second != mode)
            return false;
        // Clear sources are compared for registers with a known pair as well, since the clear is
        // not part of the key.
        if (source_of(reg, DB_IPORT_ACLR) != own_second)
            differs = true;
    }
    if (singles == 1 && pairs > 1)
        return false;
    // Different clear sources are accepted only with no single pair and at most one limited pair.
    // Two limited pairs therefore pass only if all the registers compared share one clear source.
    return !(differs && (pairs > 1 || singles > 0));
}
