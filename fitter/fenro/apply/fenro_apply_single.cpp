// Entries of the apply engine that work on one given driver, and the hierarchy-boundary test that tries
// the first solution of every boundary atom and reports whether keeping or undoing it agrees with the
// timing numbers.

#include "fitter/fenro/apply/fenro_apply_pass_scope.h"
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_apply_order.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_constants.h"

#include <algorithm>
#include <functional>

namespace
{
// The walks of the boundary test stop after this many that did not raise the WNS cost (over the call).
constexpr int MAX_UNIMPROVED_KHD_WALKS = 500;

// Visits every atom of the netlist and of the blackboxes' netlists below it, an atom before its
// blackbox's contents, until `visit` answers true (then true). Atoms a visit creates are reached too.
bool walk_through_hierarchy(const CDB_ATOM_NETLIST& netlist, const std::function<bool(CDB_ATOM_NODE*)>& visit)
{
    // The size and the element are read again on each turn because a visit may add atoms to this
    // netlist; an iterator held across the visit could be left dangling.
    for (std::size_t i = 0; i < netlist.nodes().size(); ++i)
    {
        CDB_ATOM_NODE* atom = netlist.nodes()[i];
        if (visit(atom))
            return true;
        // The atom is used again after the visit, so a visit that answers false must leave it
        // alive.
        if (const CDB_ATOM_NETLIST* child = atom->get_child_netlist())
            if (walk_through_hierarchy(*child, visit))
                return true;
    }
    return false;
}
} // namespace

// Tries the pending solutions in order and stops at the first one kept. The list is emptied either
// way, so no solution is left for the next driver, and an empty list simply gives false.
bool FENRO_APPLY::try_first_kept(bool sorted, bool no_check, bool allow_open_changes)
{
    // The sort is stable, so solutions that rank equal keep the order in which they were
    // generated. Without sorting, the generator's own order decides.
    if (sorted)
        std::stable_sort(m_solutions.begin(), m_solutions.end(),
                         [](const std::unique_ptr<FENRO_APPLY_SOLN>& a, const std::unique_ptr<FENRO_APPLY_SOLN>& b) {
                             return fenro_soln_order(*a, *b);
                         });
    bool accepted = false;
    for (const std::unique_ptr<FENRO_APPLY_SOLN>& soln : m_solutions)
        if ((accepted = apply_solution(*soln, true, no_check, allow_open_changes)))
            break;
    clear_solutions();
    return accepted;
}

// Generates for the front driver only and drops the others. True says that a driver was there, not
// that it gave solutions, so callers must still expect m_solutions to be empty.
bool FENRO_APPLY::generate_for_first_driver()
{
    if (m_drivers.empty())
        return false;
    generate_solutions(m_drivers.front().get());
    clear_drivers();
    return true;
}

// The caller names both the output and its load. Open changes are allowed, so this can run while
// the change tree still holds earlier edits; the check for an empty tree is skipped.
bool FENRO_APPLY::apply_one_driver(FENRO_SOLN_GENERATOR* generator, CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm,
                                   bool no_check)
{
    const PASS_SCOPE pass(*this, generator, PASS_SCOPE::NO_MARKS, PASS_SCOPE::KEEP_BLACKLIST);
    // apply_solution takes its "before" costs from the cached map, so the map has to be current
    // before any solution is tried.
    refresh_wns_map();
    add_driver(oterm, iterm);
    return generate_for_first_driver() && try_first_kept(true, no_check, true);
}

// Differs from apply_one_driver in that the load is the critical fanout of the output, the
// solutions are tried in generated order, and timing is always checked.
bool FENRO_APPLY::apply_one_driver_marked(FENRO_SOLN_GENERATOR* generator, CDB_ATOM_OTERM* oterm,
                                          bool allow_open_changes)
{
    refresh_wns_map();
    TDB_NODE* node = nullptr;
    const CDB_ATOM_ITERM* iterm = m_tdb_api->get_critical_fanout(oterm, node, m_wns_map);
    if (iterm == nullptr)
        return false;
    const PASS_SCOPE pass(*this, generator, PASS_SCOPE::WITH_MARKS, PASS_SCOPE::KEEP_BLACKLIST);
    add_driver(oterm, iterm);
    return generate_for_first_driver() && try_first_kept(false, false, allow_open_changes);
}

// Tries only the first generated solution, for the critical output of the atom and the critical
// load of that output. Nothing is returned; the debug text tells at which stage it stopped.
void FENRO_APPLY::unit_apply(FENRO_SOLN_GENERATOR* generator, CDB_ATOM_NODE* atom, bool no_check)
{
    // The order matters: the map is taken from the refreshed timing, and the critical output and
    // load are then picked with that map.
    m_tdb_api->full_timing_refresh();
    refresh_wns_map();
    m_tdb_api->show_fmax("Before FENRO_APPLY::unit_apply");
    TDB_NODE* node = nullptr;
    const CDB_ATOM_OTERM* oterm = m_tdb_api->get_critical_oterm(atom, node, m_wns_map);
    if (oterm == nullptr)
    {
        fenro_debug_printf("No oterm");
        return;
    }
    TDB_NODE* load_node = nullptr;
    const CDB_ATOM_ITERM* iterm = m_tdb_api->get_critical_iterm(node, load_node, m_wns_map);
    if (iterm == nullptr)
    {
        fenro_debug_printf("No iterm");
        return;
    }
    const PASS_SCOPE pass(*this, generator, PASS_SCOPE::NO_MARKS, PASS_SCOPE::KEEP_BLACKLIST);
    add_driver(driver_oterm(oterm), iterm);
    if (!generate_for_first_driver())
        return;
    if (m_solutions.empty())
    {
        fenro_debug_printf("No solutions found");
        return;
    }
    // Open changes are not allowed here, so the change tree must be empty on entry; edits still on
    // it after the keep or undo raise an internal error.
    apply_solution(*m_solutions.front(), true, no_check, false);
    clear_solutions();
}

// Each walk ends at the first kept solution and the next one starts again from the top, since a
// kept change may have altered the netlist being walked. A walk that keeps nothing ends the test.
void FENRO_APPLY::apply_khd_test(FENRO_SOLN_GENERATOR* generator, bool all)
{
    refresh_wns_map();
    const GEN_PROFILE_PROFILING_ON_OFF on(false);
    const GEN_PROFILER profiler("FENRO", "FENRO_APPLY::apply_khd_test", 0x7fffffff, nullptr, nullptr);
    const GEN_PROFILE_PROFILING_ON_OFF gate(
        FENRO_KEYS::DISABLE_PROFILE_BINS.read_or(fenro_disable_profile_bins_default()));
    fenro_debug_printf("Enter apply_khd_test (all = %d)", all ? 1 : 0);
    const PASS_SCOPE pass(*this, generator, PASS_SCOPE::NO_MARKS, PASS_SCOPE::KEEP_BLACKLIST);
    // Lives across all walks, so a restarted walk passes over the atoms already handled instead of
    // trying them again.
    AMM_ATOM_ATTR_SPARSE<int> visited("marked", m_design->get_amu_util());
    const CDB_ATOM_NETLIST& netlist = *m_design->get_atom_netlist();
    int unimproved = 0;
    for (;;)
    {
        const int before = FENRO_TDB_API::get_wns_cost(m_wns_map);
        const bool kept = walk_through_hierarchy(netlist, [&](CDB_ATOM_NODE* atom) {
            int seen = 0;
            if (visited.get(atom, seen) && seen != 0)
                return false;
            // Set before the try, so an atom that is skipped or rejected is not taken up again
            // either.
            visited.set(atom, 1);
            return apply_khd_atom(atom, all);
        });
        if (!kept)
            break;
        // A higher cost is better. A walk going from -120 to -120 counts as unimproved, one going
        // from -120 to -100 does not. The count is not reset by a good walk, so the 500th
        // unimproved one ends the test even if atoms remain.
        if (FENRO_TDB_API::get_wns_cost(m_wns_map) <= before && ++unimproved >= MAX_UNIMPROVED_KHD_WALKS)
            break;
    }
}

// Runs apply_solution without letting it decide, measures the result, then keeps or undoes the
// change itself. PASS or FAIL is only printed and does not alter what is kept; the return value is
// true just when the change stays.
bool FENRO_APPLY::apply_khd_atom(CDB_ATOM_NODE* atom, bool all)
{
    refresh_wns_map();
    if (!(atom->is_lcell_comb() || atom->is_ff()) || m_design->single_oterm(atom) == nullptr)
        return false;
    TDB_NODE* node = nullptr;
    const CDB_ATOM_OTERM* oterm = m_tdb_api->get_critical_oterm(atom, node, m_wns_map);
    if (oterm == nullptr)
        return false;
    TDB_NODE* load_node = nullptr;
    const CDB_ATOM_ITERM* iterm = m_tdb_api->get_critical_iterm(node, load_node, m_wns_map);
    if (iterm == nullptr)
        return false;
    // The output crosses a boundary when one of its direct loads sits on a hierarchical node.
    const bool out_boundary =
        std::any_of(oterm->fanout().begin(), oterm->fanout().end(),
                    [](const CDB_ATOM_ITERM* load) { return cdb_is_hierarchical(load->get_my_node()); });
    // An input crosses a boundary when its source differs between the flattened and the local
    // view, meaning that the real driver lies beyond the local net.
    const bool in_boundary = std::any_of(atom->iterms().begin(), atom->iterms().end(), [](const CDB_ATOM_ITERM* input) {
        return input->get_source(CDB_TRAVERSE::FLATTEN) != input->get_source(CDB_TRAVERSE::LOCAL);
    });
    if (!all && !in_boundary && !out_boundary)
        return false;
    fenro_debug_printf("APPLY KHD Atom: %d (%s) (in_boundary = %d, out_boundary = %d)",
                       static_cast<int>(atom->get_id()), atom->is_ff() ? "ff" : "lut", in_boundary ? 1 : 0,
                       out_boundary ? 1 : 0);
    add_driver(driver_oterm(oterm), iterm);
    if (!generate_for_first_driver())
    {
        fenro_debug_printf("APPLY KHD: Visit driver returns empty");
        return false;
    }
    if (m_solutions.empty())
    {
        fenro_debug_printf("APPLY KHD: Generate solutions returns empty");
        return false;
    }
    FENRO_CTREE& tree = *FENRO_AMU::Get()->ctree();
    // This marker must be taken before the try: with decide false, apply_solution frees its own
    // marker and leaves the edits in place, even rejected ones, so this is the only point to
    // return to.
    FENRO_CTREE_MARKER* marker = tree.get_marker();
    FENRO_APPLY_SOLN& soln = *m_solutions.front();
    const bool accepted = apply_solution(soln, false, false, false);
    const TDB_NODE* pin = soln.m_iterm != nullptr ? m_tdb_api->get_tdb_node_from_iterm(soln.m_iterm) : nullptr;
    refresh_wns_map();
    const int after = FENRO_TDB_API::get_wns_cost(m_wns_map);
    const char* boundary_format = accepted ? "KHD CHECK %s (%d %d)  wns %d -> %d   local margin %d -> %d"
                                           : "KHD UNDO %s (%d %d)  wns %d -> %d   local margin %d -> %d";
    bool pass = false;
    int margin_after = CDB_MAX_TSM_DELAY;
    if (accepted)
    {
        const int local = pin != nullptr ? m_tdb_api->get_node_wns_cost(pin) : 0;
        // Measured with the map saved before the try, the same one used for m_min_margin_before,
        // so that a shift of the worst slack does not distort the comparison.
        if (pin != nullptr)
            margin_after = sta_get_min_margin(m_saved_wns_map, pin, true);
        // A kept change must not lower the global cost and must show a gain at the pin. With
        // global -120 to -120, local -80 to -80 and margin 40 to 45, the margin alone makes it
        // pass. An equal margin is enough only if the generator accepts changes without local
        // gain.
        pass = after >= m_global_cost_before &&
               (m_local_cost_before < local ||
                (m_generator->accepts_without_local_gain() && margin_after >= m_min_margin_before) ||
                m_min_margin_before < margin_after);
    }
    else
    {
        tree.goto_marker(marker);
        // The map still describes the rejected change, so it is read again before testing that the
        // undo restored both the global cost and the pin margin exactly.
        refresh_wns_map();
        if (pin != nullptr)
            margin_after = sta_get_min_margin(m_wns_map, pin, true);
        pass = FENRO_TDB_API::get_wns_cost(m_wns_map) == m_global_cost_before && margin_after == m_min_margin_before;
    }
    fenro_debug_printf(boundary_format, pass ? "PASS" : "FAIL", in_boundary ? 1 : 0, out_boundary ? 1 : 0,
                       m_global_cost_before, accepted ? after : FENRO_TDB_API::get_wns_cost(m_wns_map),
                       m_min_margin_before, margin_after);
    // The commit has to come before the tree is tested for emptiness and before clear_solutions
    // destroys the object that soln refers to.
    if (accepted)
        soln.commit();
    tree.free_marker(marker);
    if (!tree.is_empty())
        FENRO_INTERNAL_ERROR("FENRO_AMU::Get()->ctree()->is_empty()");
    clear_solutions();
    return accepted;
}
