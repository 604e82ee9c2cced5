// High-fanout splitting: the candidate search and the split of one register into clusters, each copy kept
// only when the apply engine accepts a place for it.

#include "fitter/fenro/h/fenro_hfs.h"

#include <cstdint>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_dup_services.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_max_fanout.h"
#include "fitter/fenro/h/fenro_mdup.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_rdup_keys.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/fmain_lab_manager.h"

namespace
{

constexpr int HFS_DONT_TOUCH_OP = 7;
// How much more slack a fanout-triggered register's inputs must have than its output.
constexpr int HFS_EARLY_MARGIN_GAP = 2500;
constexpr int HFS_LATE_MARGIN_GAP = 1000;

bool hfs_local_fanout(const CDB_ATOM_ITERM* iterm)
{
    // Don't-care is treated like off: neither asks for a global signal.
    const int global = iterm->get_global();
    return global == CDB_ATOM_ITERM_GLOBAL_TYPE_OFF || global == CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE;
}

// Prefers the fractional placement estimate and falls back to the whole-number terminal location
// when the estimate is absent or negative. A rejected estimate may already have written to x and
// y, so the values mean something only when true is returned.
bool hfs_driver_location(const CDB_ATOM_OTERM* oterm, float& x, float& y)
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    if (atom != nullptr && atom->get_eplace_location(x, y) && x >= 0.0f && y >= 0.0f)
        return true;
    int ix = -1;
    int iy = -1;
    if (!FENRO_DESIGN::Get()->get_term_xy(oterm, ix, iy) || ix < 0 || iy < 0)
        return false;
    x = static_cast<float>(ix);
    y = static_cast<float>(iy);
    return true;
}

bool hfs_load_located(const CDB_ATOM_ITERM* load)
{
    int x = -1;
    int y = -1;
    return FENRO_DESIGN::Get()->get_term_xy(load, x, y) && x >= 0 && y >= 0;
}

} // namespace

// The settings are read once here, so a change made later does not affect an existing object.
FENRO_HFS::FENRO_HFS()
    : m_timing_filter(FENRO_KEYS::LATE_RDUP_USE_HFS.read()),
      m_ignore_dont_touch(fenro_settings().fenro_rdup_ignore_dont_touch),
      m_fanout_box_limit(FENRO_KEYS::RDUP_MAX_FANOUT_BBOX.read()), m_box_limit(FENRO_KEYS::RDUP_BBOX_LIMIT.read()),
      m_fanout_limit(FENRO_KEYS::RDUP_MAX_FANOUT.read()), m_verbose(FENRO_KEYS::RDUP_VERBOSE.read()),
      m_any(fenro_settings().fenro_rdup_any), m_mode(FENRO_KEYS::RDUP_MOVE.read())
{
}

// Decides whether an output may be split at all; whether splitting is worthwhile is settled in
// find_candidates. The driver and each of its loads must have a location, because the cluster
// builder works on distances and treats an unlocated load as an internal error.
bool FENRO_HFS::is_candidate_output(const CDB_ATOM_OTERM* oterm) const
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    if (atom == nullptr || (oterm->get_port_type() != DB_OPORT_COMB_OUT && oterm->get_port_type() != DB_OPORT_Q))
        return false;
    float x = 0.0f;
    float y = 0.0f;
    if (is_lcell_part_of_a_chain(atom) || !hfs_driver_location(oterm, x, y))
        return false;
    const std::vector<CDB_ATOM_ITERM*>& loads = oterm->fanout(CDB_TRAVERSE::FLATTEN);
    // This also guards the call to loads.back() further down.
    if (loads.empty())
        return false;
    bool feeds_block = false;
    for (const CDB_ATOM_ITERM* load : loads)
    {
        const CDB_ATOM_NODE* load_atom = load->get_my_node();
        if (load_atom == nullptr || !hfs_load_located(load))
            return false;
        feeds_block = feeds_block || load_atom->is_memory() || load_atom->is_mac();
    }
    // Unless m_any is set, at least one load must be a memory or DSP block. The global type is
    // read from the last load alone.
    if ((!m_any && !feeds_block) || !hfs_local_fanout(loads.back()))
        return false;
    const FENRO_DONT_TOUCH_QUERY query{.op = HFS_DONT_TOUCH_OP,
                                       .check_placer_fixed = true,
                                       .check_a2c = true,
                                       .check_kelo = true,
                                       .check_flag5 = true,
                                       .strict_timing = true};
    if (!m_ignore_dont_touch && FENRO_DESIGN::Get()->is_dont_touch(atom, query, nullptr, nullptr))
        return false;
    return !drives_io_output_enable(oterm);
}

// A register is picked for either of two reasons: its fanout exceeds the limit, or its loads
// spread over more than the allowed half perimeter. One that fails the slack test of the first can
// still come in through the second. Candidates are appended to the vector, and the return value
// tells whether it holds any.
bool FENRO_HFS::find_candidates(std::vector<FENRO_HFS_CANDIDATE>& candidates, bool early) const
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_TDB_API* tdb = design.get_tdb();
    const FENRO_WNS_MAP wns_map = tdb->get_wns_map();
    for (const CDB_ATOM_NODE* atom : design.get_atom_netlist()->nodes())
    {
        if (!atom->is_ff() || CUT_ATOM_UTIL::is_kelo_marked_reg(atom) || design.placer_kelo_regs().contains(atom))
            continue;
        CDB_ATOM_OTERM* oterm = design.single_oterm(atom);
        if (oterm == nullptr)
            continue;
        // A positive limit from the settings overrides the one assigned to the net. If the result
        // is still not positive, the fanout reason is switched off and only the spread can select
        // the register.
        const int limit = m_fanout_limit > 0 ? m_fanout_limit : get_max_fanout_assignment(oterm, true);
        bool chosen = false;
        if (limit > 0 && static_cast<int>(oterm->fanout(CDB_TRAVERSE::FLATTEN).size()) > limit)
        {
            chosen = true;
            if (m_timing_filter)
            {
                // Splitting moves slack from the register's inputs to its output, so the inputs
                // must have some to spare. With an input margin of 3000 and an output margin of
                // 800 the gap is 2200, enough late (1000) but not early (2500). The 64-bit type
                // keeps the subtraction from overflowing.
                const std::int64_t gap = std::int64_t{tdb->get_ff_input_min_margin(atom, wns_map)} -
                                         tdb->get_oterm_min_margin(oterm, wns_map, false);
                chosen = gap >= (early ? HFS_EARLY_MARGIN_GAP : HFS_LATE_MARGIN_GAP);
            }
        }
        if (!chosen &&
            !(m_fanout_box_limit > 0 && get_fanout_half_perimeter(oterm) > static_cast<float>(m_fanout_box_limit)))
            continue;
        if (is_candidate_output(oterm))
            candidates.push_back({oterm, limit});
    }
    return !candidates.empty();
}

// Peels clusters off the driver one at a time. Each round builds its cluster from the loads the
// parent still has, makes a copy for them and keeps it only if a place is accepted. The loop ends
// when no further cluster is needed or at the first copy that is not kept. The return value
// includes the parent, so two kept copies give 3.
int FENRO_HFS::split(const FENRO_HFS_CANDIDATE& candidate)
{
    FENRO_AMU* amu = FENRO_AMU::Get();
    FENRO_CTREE* tree = amu->ctree();
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    CDB_ATOM_OTERM* parent = candidate.oterm;
    float x = 0.0f;
    float y = 0.0f;
    // is_candidate_output has already demanded a location, so a failure here means the state has
    // changed since the search.
    if (!hfs_driver_location(parent, x, y))
        FENRO_INTERNAL_ERROR("ok");
    int clusters = 1;
    for (;;)
    {
        FENRO_HFS_CLUSTER cluster(m_verbose);
        std::vector<CDB_ATOM_ITERM*> loads;
        if (!cluster.build_cluster(parent, candidate.fanout_limit, m_box_limit, loads))
            break;
        // Taken before the copy is made, so that one rollback undoes the duplication, the location
        // and the LAB entry together and hands the loads back to the parent.
        FENRO_CTREE_MARKER* marker = tree->get_marker();
        CDB_ATOM_OTERM* copy = amu->dup_oterm(parent, loads);
        bool kept = false;
        if (copy != nullptr && copy->get_my_node() != nullptr)
        {
            // The copy starts where its parent is; the move generator then looks for a better place.
            CDB_ATOM_NODE* copy_atom = copy->get_my_node();
            const int lab = labs != nullptr ? labs->get_lab_of_atom(parent->get_my_node(), nullptr, nullptr) : -1;
            amu->set_location(copy_atom, -1, x, y, true);
            if (lab != -1)
                amu->add_atom_to_lab(copy_atom, lab, -1, -1);
            // This is the sole place where a copy can become kept. With mode 0 the first copy is
            // therefore rolled back and the loop ends with one cluster.
            if (m_mode != 0)
            {
                FENRO_MDUP mover(FENRO_MDUP_MODE::MOVE_ONLY, false);
                FENRO_APPLY engine;
                if (engine.apply_one_driver_marked(&mover, copy, true))
                {
                    fenro_debug_printf("Loads: %d  Dup: %s", static_cast<int>(loads.size()),
                                       FENRO_DESIGN::Get()->get_oterm_name(copy));
                    kept = true;
                }
            }
        }
        if (!kept)
            tree->goto_marker(marker);
        // The marker is released whether or not the tree was rolled back to it, so this must stay
        // ahead of the break.
        tree->free_marker(marker);
        if (!kept)
            break;
        ++clusters;
    }
    fenro_debug_printf("Created %d clusters", clusters);
    // In mode 2 the parent gets a move of its own, once its final set of loads is known. It is
    // tried even when no copy was kept, and its result does not affect the count.
    if (m_mode == 2)
    {
        FENRO_MDUP mover(FENRO_MDUP_MODE::MOVE_ONLY, false);
        FENRO_APPLY engine;
        engine.apply_one_driver_marked(&mover, parent, false);
    }
    return clusters;
}

void FENRO_HFS::run(bool early)
{
    std::vector<FENRO_HFS_CANDIDATE> candidates;
    // The search finishes before the first split. Splitting adds atoms to the netlist, which must
    // not happen while find_candidates is walking its nodes.
    if (!find_candidates(candidates, early))
        return;
    for (const FENRO_HFS_CANDIDATE& candidate : candidates)
        split(candidate);
}
