// The TNS passes of the apply engine: every driver within a crit range of the worst slack, and the post-DFS
// pass over the nodes the backward walks from the endpoints meet.

#include "fitter/fenro/apply/fenro_apply_pass_scope.h"
#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_critical_walk.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_constants.h"
#include "host/timing/h/tdb_node.h"

#include <boost/signals2/connection.hpp>

namespace
{
// A newer TNS call stops after this many passes that did not raise the WNS cost (over the whole call).
constexpr int MAX_UNIMPROVED_TNS_PASSES = 5;
} // namespace

// Wraps the iterations with a map refresh before and a timing update after, so that both fmax
// reports describe the current netlist. Whether anything was kept is not passed on.
void FENRO_APPLY::apply_tns(const FENRO_GENERATOR_LIST& generators, int crit_range, int iterations, bool use_new)
{
    refresh_wns_map();
    m_tdb_api->show_fmax("Before FENRO_APPLY::apply_tns");
    apply_tns_outer(generators, crit_range, iterations, use_new);
    m_tdb_api->update_timing();
    m_tdb_api->show_fmax("After FENRO_APPLY::apply_tns");
}

void FENRO_APPLY::apply_tns_one(FENRO_SOLN_GENERATOR* generator, int crit_range, int iterations, bool use_new)
{
    apply_tns(FENRO_GENERATOR_LIST{generator}, crit_range, iterations, use_new);
}

// Runs every generator once per iteration and stops early when a whole iteration keeps nothing:
// with 3 iterations allowed and an idle second one, the third does not run. An empty list or a
// count of 0 gives false.
bool FENRO_APPLY::apply_tns_outer(const FENRO_GENERATOR_LIST& generators, int crit_range, int iterations, bool use_new)
{
    const FENRO_APPLY_PROFILE_BIN bin("FENRO_APPLY::apply_tns_outer", nullptr);
    bool accepted_in_call = false;
    for (int iteration = 1; iteration <= iterations && !generators.empty(); ++iteration)
    {
        bool accepted = false;
        // The call stands to the left of the "or", so a success of one generator does not keep the
        // later ones from running.
        for (FENRO_SOLN_GENERATOR* generator : generators)
            accepted =
                (use_new ? apply_tns_inner_new(generator, crit_range) : apply_tns_inner(generator, crit_range)) ||
                accepted;
        accepted_in_call = accepted_in_call || accepted;
        if (!accepted)
            break;
    }
    return accepted_in_call;
}

// The range is inclusive: with a crit range of 200, a margin of 200 is in and 201 is out. A null
// node counts as having the largest margin. With m_tns_only_neg set, the node must also fail in
// some domain.
bool FENRO_APPLY::within_tns_range(const TDB_NODE* node, int crit_range) const
{
    const int margin = node != nullptr ? sta_get_min_margin(m_wns_map, node, true) : CDB_MAX_TSM_DELAY;
    if (margin > crit_range)
        return false;
    // A node that fails in no domain has a slack sum of 0.
    return m_tns_only_neg == 0 || m_tdb_api->get_node_slack_sum(node, true) != 0;
}

// Repeats passes over the critical nodes until one keeps nothing. There is no limit on the number
// of passes, so termination rests on solutions running out.
bool FENRO_APPLY::apply_tns_inner(FENRO_SOLN_GENERATOR* generator, int crit_range)
{
    // Shared by all passes of this call, whereas apply_tns_inner_new starts a fresh one for each
    // pass.
    AMM_ATOM_ATTR_SPARSE<int> seen("seen", m_design->get_amu_util());
    const PASS_SCOPE pass(*this, generator, PASS_SCOPE::WITH_MARKS, PASS_SCOPE::DROP_BLACKLIST);
    bool accepted_in_call = false;
    bool accepted = true;
    std::vector<TDB_NODE*> nodes;
    while (accepted)
    {
        accepted = false;
        nodes.clear();
        // Gathered anew for each pass, because kept changes shift the slacks and with them the set
        // of critical nodes.
        sta_get_crit_range_nodes(m_tdb_api->get_timing_netlist(), m_tdb_api->get_wns_map(), nodes, crit_range);
        for (const TDB_NODE* node : nodes)
        {
            // The range is tested again here since the list dates from the start of the pass, and
            // a change kept since then may have moved the node out of range.
            if (node->get_iterm() == nullptr || !within_tns_range(node, crit_range))
                continue;
            add_drivers_of_timing_node(node, seen);
            for (const std::unique_ptr<FENRO_APPLY_DRIVER>& driver : m_drivers)
            {
                generate_solutions(driver.get());
                // apply_solutions comes first in the "or", so each driver's solutions are tried
                // even after an earlier driver succeeded.
                accepted = apply_solutions(false) || accepted;
            }
            clear_drivers();
        }
        accepted_in_call = accepted_in_call || accepted;
    }
    return accepted_in_call;
}

// Works in two stages per pass: it first collects one output per critical atom, then tries the
// candidates. Netlist edits thus do not disturb the collecting, and a pass is not dominated by one
// atom with many critical loads.
bool FENRO_APPLY::apply_tns_inner_new(FENRO_SOLN_GENERATOR* generator, int crit_range)
{
    const PASS_SCOPE pass(*this, generator, PASS_SCOPE::WITH_MARKS, PASS_SCOPE::DROP_BLACKLIST);
    // An output deleted by a kept change leaves the candidate list.
    boost::signals2::scoped_connection forget =
        amm_subscribe(CDB_ATOM_NODE::get_notifier().oterm_removed,
                      [this](CDB_ATOM_NODE*, CDB_ATOM_OTERM* oterm) { forget_oterm(oterm); });
    bool productive_in_call = false;
    int unimproved = 0;
    std::vector<TDB_NODE*> nodes;
    for (;;)
    {
        // Made inside the loop, so an atom handled in one pass can be a candidate again in the
        // next.
        AMM_ATOM_ATTR_SPARSE<int> seen("seen", m_design->get_amu_util());
        const int before = FENRO_TDB_API::get_wns_cost(m_wns_map);
        nodes.clear();
        sta_get_crit_range_nodes(m_tdb_api->get_timing_netlist(), m_tdb_api->get_wns_map(), nodes, crit_range);
        for (const TDB_NODE* node : nodes)
        {
            const CDB_ATOM_ITERM* iterm = node->get_iterm();
            CDB_ATOM_OTERM* source = iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
            const CDB_ATOM_NODE* atom = source != nullptr ? source->get_my_node() : nullptr;
            if (atom == nullptr || is_marked(atom))
                continue;
            int already = 0;
            // Only combinational cells and flip-flops qualify, each once per pass; if two outputs
            // of an atom are critical, the one met first is taken.
            if ((seen.get(atom, already) && already != 0) || !(atom->is_lcell_comb() || atom->is_ff()))
                continue;
            // The list is a member rather than a local so that the removal callback can reach it
            // through forget_oterm while candidates are being tried.
            m_tns_oterms.push_back(source);
            seen.set(atom, 1);
        }
        bool productive = false;
        // A candidate's drivers are tried until the first kept solution; every candidate gets its turn.
        for (std::size_t i = 0; i < m_tns_oterms.size(); ++i)
        {
            CDB_ATOM_OTERM* output = m_tns_oterms[i];
            // Only non-null outputs are collected, so a null entry is one that has been forgotten
            // since.
            if (output == nullptr)
                continue;
            TDB_NODE* load_node = nullptr;
            // The critical load is looked up now, not while collecting, because earlier candidates
            // may have changed the timing. The range test then applies to this load.
            const CDB_ATOM_ITERM* load = m_tdb_api->get_critical_fanout(output, load_node, m_wns_map);
            if (load == nullptr || !within_tns_range(load_node, crit_range))
                continue;
            add_driver(output, load);
            for (const std::unique_ptr<FENRO_APPLY_DRIVER>& driver : m_drivers)
            {
                generate_solutions(driver.get());
                if (apply_solutions(false))
                {
                    productive = true;
                    break;
                }
            }
            clear_drivers();
        }
        m_tns_oterms.clear();
        // A pass from -100 to -100 counts, one from -100 to -90 does not, and a good pass does not
        // reset the count. The fifth such pass ends the call even if it kept solutions.
        if (FENRO_TDB_API::get_wns_cost(m_wns_map) <= before)
            ++unimproved;
        productive_in_call = productive_in_call || productive;
        if (!productive || unimproved >= MAX_UNIMPROVED_TNS_PASSES)
            break;
    }
    return productive_in_call;
}

// Makes a single pass over nodes gathered once, so kept changes bring no further nodes in. Drivers
// are added without a particular load, unlike in the TNS passes.
void FENRO_APPLY::apply_post_dfs(FENRO_SOLN_GENERATOR* generator)
{
    const FENRO_APPLY_PROFILE_BIN bin("fenro_apply_post_dfs", "fenro_opto");
    const PASS_SCOPE pass(*this, generator, PASS_SCOPE::WITH_MARKS, PASS_SCOPE::DROP_BLACKLIST);
    const int limit = FENRO_KEYS::APPLY_DFS_CR.read();
    std::vector<TDB_NODE*> nodes;
    FENRO_CRITICAL_WALK(*m_tdb_api).collect_critical_nodes(nodes, limit, &m_wns_map);
    fenro_debug_printf("Found %zu post-dfs nodes", nodes.size());
    int accepted = 0;
    for (const TDB_NODE* node : nodes)
    {
        // Only a node with an output pin can be turned into a driver.
        if (node->get_oterm() == nullptr)
            continue;
        add_driver(driver_oterm(node->get_oterm()), nullptr);
        for (const std::unique_ptr<FENRO_APPLY_DRIVER>& driver : m_drivers)
        {
            generate_solutions(driver.get());
            if (apply_solutions(true))
                ++accepted;
        }
        clear_drivers();
    }
    fenro_debug_printf("Accepted %d post-dfs tricks", accepted);
}
