/*
 * Answers timing questions about atoms, terminals and nodes by finding their timing nodes and
 * asking the static timing analysis. Costs add up negative values over the clock domains, margins
 * are taken against a WNS map, and the critical pickers choose the node with the smallest margin.
 * Where there is nothing to measure, the minimum queries give CDB_MAX_TSM_DELAY and the cost
 * queries give zero. Margin queries raise an internal error while new atoms are pending, so the
 * timing netlist has to be brought up to date before them.
 */
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_packed_ff.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <cstdlib>

namespace
{
// Fills the result slots before the parallel loop overwrites each of them, so it does not reach
// the returned minimum.
constexpr int HOLD_SLACK_PLACEHOLDER = 999;

// Sum of the negative values of one member of every domain.
int sum_negative(const FENRO_WNS_MAP& map, int TDC_INCR_DOMAIN_VALUES::*member)
{
    int sum = 0;
    // Positive values do not offset negative ones: -5, 3 and -2 give -7.
    for (const auto& [domain, values] : map)
        if (values.*member < 0)
            sum += values.*member;
    return sum;
}

int worst_second(const FENRO_WNS_MAP& map)
{
    // Also the result for an empty map.
    int worst = CDB_MAX_TSM_DELAY;
    for (const auto& [domain, values] : map)
        worst = std::min(worst, values.second);
    return worst;
}

// A register input timed against the register's own clock: not the clock, and not fed by a global network.
bool is_qualifying_register_input(const TDB_NODE& node)
{
    const CDB_ATOM_ITERM* iterm = node.get_iterm();
    if (iterm == nullptr || iterm->is_used_as(DB_IPORT_CLK))
        return false;
    // Both "off" and "don't care" count as not global.
    const int global = iterm->get_global();
    return global == CDB_ATOM_ITERM_GLOBAL_TYPE_OFF || global == CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE;
}

// The register's Q output when it drives something, else null.
const CDB_ATOM_OTERM* driving_q(const CDB_ATOM_NODE* atom)
{
    if (atom == nullptr || !atom->is_ff())
        return nullptr;
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q);
    return q != nullptr && q->has_fanout(true) ? q : nullptr;
}
} // namespace

// Compares only the first value of each domain; a difference in the second goes unnoticed. With a
// null diff the comparison stops at the first mismatch. Otherwise it runs on and adds to *diff,
// which the caller must have initialised: -30 against -50 adds 20.
bool compare_wns_maps(const FENRO_WNS_MAP& a, const FENRO_WNS_MAP& b, int* diff)
{
    // Maps of different size return at once and leave *diff as it was. With equal sizes, walking
    // one map is enough, since a domain found only in b implies one found only in a.
    if (a.size() != b.size())
        return false;
    bool same = true;
    for (const auto& [domain, values] : a)
    {
        const auto found = b.find(domain);
        if (found != b.end() && found->second.first == values.first)
            continue;
        same = false;
        if (diff == nullptr)
            return false;
        *diff += found != b.end() ? std::abs(values.first - found->second.first) : values.first;
    }
    return same;
}

// Returns the second value of the domain. A null node and a node outside the domain both give
// CDB_MAX_TSM_DELAY.
int get_node_domain_wns(const TDB_NODE* node, const TDC_INCR_WNS_DOMAIN& domain, bool update)
{
    if (node == nullptr)
        return CDB_MAX_TSM_DELAY;
    const FENRO_WNS_MAP map = sta_get_node_wns_map(node, update);
    const auto found = map.find(domain);
    return found != map.end() ? found->second.second : CDB_MAX_TSM_DELAY;
}

// Shared precondition of the margin, domain and hold-failure queries, whose answers come from the
// timing netlist as it stands.
void FENRO_TDB_API::require_no_pending_atoms() const
{
    if (!m_new_atoms.empty())
        FENRO_INTERNAL_ERROR("m_new_atoms.empty()");
}

// ---- design-level WNS ----

FENRO_WNS_MAP FENRO_TDB_API::get_wns_map()
{
    // The order matters: netlist changes go in first, then the analysis is refreshed, then the map
    // is read. Reading earlier would give values from before the changes.
    update_timing_netlist();
    sta_update_if_stale(m_tdb_netlist);
    return sta_get_wns_map(m_tdb_netlist);
}

int FENRO_TDB_API::get_wns_cost(const FENRO_WNS_MAP& map)
{
    // Zero when no domain is negative, otherwise below zero, so the lower number is the worse one.
    return sum_negative(map, &TDC_INCR_DOMAIN_VALUES::first);
}

int FENRO_TDB_API::get_slack_sum(const FENRO_WNS_MAP& map)
{
    // Same sum as the WNS cost, but over the second value of each domain.
    return sum_negative(map, &TDC_INCR_DOMAIN_VALUES::second);
}

// ---- node and terminal WNS ----

int FENRO_TDB_API::get_node_wns_cost(const TDB_NODE* node) const
{
    return sum_negative(sta_get_node_wns_map(node, true), &TDC_INCR_DOMAIN_VALUES::first);
}

int FENRO_TDB_API::get_node_slack_sum(const TDB_NODE* node, bool update) const
{
    return sum_negative(sta_get_node_wns_map(node, update), &TDC_INCR_DOMAIN_VALUES::second);
}

int FENRO_TDB_API::get_iterm_wns(const CDB_ATOM_ITERM* iterm) const
{
    const TDB_NODE* node = get_tdb_node_from_iterm(iterm);
    // Takes the smallest second value over all domains, whereas the cost below sums the negative
    // first values.
    return node != nullptr ? worst_second(sta_get_node_wns_map(node, true)) : CDB_MAX_TSM_DELAY;
}

int FENRO_TDB_API::get_iterm_wns_cost(const CDB_ATOM_ITERM* iterm) const
{
    const TDB_NODE* node = get_tdb_node_from_iterm(iterm);
    // A terminal without a timing node adds nothing to a cost, hence zero here and not
    // CDB_MAX_TSM_DELAY.
    return node != nullptr ? get_node_wns_cost(node) : 0;
}

int FENRO_TDB_API::get_oterm_domain_wns(const CDB_ATOM_OTERM* oterm, const TDC_INCR_WNS_DOMAIN& domain,
                                        bool update) const
{
    return get_node_domain_wns(m_tdb_netlist->get_tdb_node_from_oterm(oterm), domain, update);
}

int FENRO_TDB_API::get_oterm_wns(const CDB_ATOM_OTERM* oterm) const
{
    const TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_oterm(oterm);
    return node != nullptr ? worst_second(sta_get_node_wns_map(node, true)) : CDB_MAX_TSM_DELAY;
}

int FENRO_TDB_API::get_register_output_clock(const CDB_ATOM_NODE* atom) const
{
    // Null for a null atom, a non-register or a Q that drives nothing; all of these end in -1.
    const CDB_ATOM_OTERM* q = driving_q(atom);
    const TDB_NODE* node = q != nullptr ? m_tdb_netlist->get_tdb_node_from_oterm(q) : nullptr;
    if (node == nullptr)
        return -1;
    // Domains with both src_clock and dst_clock at -1 are passed over. The first one left, in map
    // order, supplies the launch clock.
    for (const auto& [domain, values] : sta_get_node_wns_map(node, true))
        if (domain.src_clock != -1 || domain.dst_clock != -1)
            return domain.launch_clock;
    return -1;
}

// ---- margins ----

int FENRO_TDB_API::get_node_min_margin(const TDB_NODE* node, const FENRO_WNS_MAP& map, bool update) const
{
    // Checked before the null test, so pending atoms are an error even for a null node.
    require_no_pending_atoms();
    return node != nullptr ? sta_get_min_margin(map, node, update) : CDB_MAX_TSM_DELAY;
}

int FENRO_TDB_API::get_iterm_min_margin(const CDB_ATOM_ITERM* iterm, const FENRO_WNS_MAP& map, bool update) const
{
    return get_node_min_margin(get_tdb_node_from_iterm(iterm), map, update);
}

int FENRO_TDB_API::get_oterm_min_margin(const CDB_ATOM_OTERM* oterm, const FENRO_WNS_MAP& map, bool update) const
{
    return get_node_min_margin(m_tdb_netlist->get_tdb_node_from_oterm(oterm), map, update);
}

// The smallest margin over the atom's output nodes and, for a register, its qualifying inputs too.
// Outputs at 120 and 80 with a register input at 60 give 60.
int FENRO_TDB_API::get_atom_min_margin(const CDB_ATOM_NODE* atom, const FENRO_WNS_MAP& map) const
{
    require_no_pending_atoms();
    const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
    if (cell == nullptr)
        return CDB_MAX_TSM_DELAY;
    int margin = CDB_MAX_TSM_DELAY;
    for (const int id : cell->output_range())
        if (const TDB_NODE* node = m_tdb_netlist->get_node(id))
            margin = std::min(margin, sta_get_min_margin(map, node, true));
    // A register ends one path and starts another, so its outputs alone would miss the path that
    // arrives at its inputs.
    if (atom->is_ff())
        margin = std::min(margin, get_ff_input_min_margin(atom, map));
    return margin;
}

int FENRO_TDB_API::get_ff_input_min_margin(const CDB_ATOM_NODE* atom, const FENRO_WNS_MAP& map) const
{
    require_no_pending_atoms();
    // Callers must test for a register first; any other atom is an internal error, not a neutral
    // result.
    if (!atom->is_ff())
        FENRO_INTERNAL_ERROR("atom->is_ff()");
    const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
    if (cell == nullptr)
        return CDB_MAX_TSM_DELAY;
    int margin = CDB_MAX_TSM_DELAY;
    // The clock pin and inputs fed by global networks are left out, so they cannot pull the margin
    // down.
    for (const int id : cell->input_range())
        if (const TDB_NODE* node = m_tdb_netlist->get_node(id); node != nullptr && is_qualifying_register_input(*node))
            margin = std::min(margin, sta_get_min_margin(map, node, true));
    return margin;
}

void FENRO_TDB_API::get_min_margin_nodes(std::vector<TDB_NODE*>& out, const TDC_INCR_WNS_DOMAIN& domain, int bound)
{
    // Builds a fresh map, which updates the netlist and the analysis. That is why this query takes
    // no map and is not const.
    const FENRO_WNS_MAP map = get_wns_map();
    sta_get_min_margin_nodes(m_tdb_netlist, map, out, domain, bound);
}

// First minimum wins: a later candidate replaces the kept one only with a strictly smaller margin.
class FENRO_CRITICAL_PICK
{
public:
    explicit FENRO_CRITICAL_PICK(const FENRO_WNS_MAP& map) : m_map(map) {}
    void offer(TDB_NODE* node)
    {
        const int margin = sta_get_min_margin(m_map, node, true);
        // The null test accepts the first offer whatever its margin, as m_margin means nothing
        // until then. With margins 40, 25 and 25 the second node is kept, so ties depend on the
        // order of the offers.
        if (m_node == nullptr || margin < m_margin)
        {
            m_node = node;
            m_margin = margin;
        }
    }
    TDB_NODE* node() const { return m_node; }

private:
    // Held by reference, so the map must outlive the pick.
    const FENRO_WNS_MAP& m_map;
    TDB_NODE* m_node = nullptr;
    int m_margin = 0;
};

// Returns the load terminal with the smallest margin and hands back its timing node. Both are null
// when no load has an input terminal.
const CDB_ATOM_ITERM* FENRO_TDB_API::get_critical_fanout(const CDB_ATOM_OTERM* oterm, TDB_NODE*& node,
                                                         const FENRO_WNS_MAP& map) const
{
    require_no_pending_atoms();
    std::vector<TDB_NODE*> loads;
    get_oterm_fanout_nodes(oterm, loads);
    FENRO_CRITICAL_PICK pick(map);
    // The collected fanout nodes may lack an input terminal, and such nodes cannot be returned as
    // a terminal.
    for (TDB_NODE* load : loads)
        if (load->get_iterm() != nullptr)
            pick.offer(load);
    node = pick.node();
    return node != nullptr ? node->get_iterm() : nullptr;
}

const CDB_ATOM_ITERM* FENRO_TDB_API::get_critical_iterm(const TDB_NODE* from, TDB_NODE*& node,
                                                        const FENRO_WNS_MAP& map) const
{
    require_no_pending_atoms();
    std::vector<TDB_EDGE*> edges;
    get_fanout_iterm_edges(from, edges);
    FENRO_CRITICAL_PICK pick(map);
    // No terminal test is needed here, because the collector returns only edges that end at an
    // input terminal.
    for (const TDB_EDGE* edge : edges)
        pick.offer(edge->get_dst_node());
    node = pick.node();
    return node != nullptr ? node->get_iterm() : nullptr;
}

const CDB_ATOM_OTERM* FENRO_TDB_API::get_critical_oterm(const CDB_ATOM_NODE* atom, TDB_NODE*& node,
                                                        const FENRO_WNS_MAP& map) const
{
    require_no_pending_atoms();
    FENRO_CRITICAL_PICK pick(map);
    // Looks at the atom's own outputs, not at their loads. Outputs without a timing node are
    // skipped.
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        if (TDB_NODE* candidate = m_tdb_netlist->get_tdb_node_from_oterm(oterm))
            pick.offer(candidate);
    node = pick.node();
    return node != nullptr ? node->get_oterm() : nullptr;
}

// Reports each atom with its margin, joining a register and the LUT packed with it into one entry
// that carries the smaller of the two. For a register at 50 and its LUT at 30 the result is a
// single entry at 30. Entries come out most critical first.
void FENRO_TDB_API::get_packed_pair_margins(const std::vector<CDB_ATOM_NODE*>& atoms,
                                            std::vector<FENRO_PACKED_PAIR>& out, const FENRO_WNS_MAP& map) const
{
    out.clear();
    // A working copy, because paired atoms are nulled in it while the caller's list must stay as
    // it is.
    std::vector<CDB_ATOM_NODE*> work(atoms);
    // Tells whether an atom is already in the output in either role. A partner that is already
    // taken is not paired again, and the current atom is then listed alone.
    const auto paired = [&](const CDB_ATOM_NODE* atom) {
        return std::any_of(out.begin(), out.end(),
                           [&](const FENRO_PACKED_PAIR& p) { return p.reg == atom || p.lut == atom; });
    };
    // Nulls both partners, so the loop does not report the second one again when it gets there.
    const auto consume = [&](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
        std::replace_if(
            work.begin(), work.end(), [&](const CDB_ATOM_NODE* w) { return w == a || w == b; }, nullptr);
    };
    // A single atom is reported alone without looking for a partner. In longer lists the partner
    // is found through the netlist and may be an atom that is not in the list.
    if (work.size() == 1)
        out.push_back({work.front(), nullptr, get_atom_min_margin(work.front(), map)});
    else
        for (std::size_t i = 0; i < work.size(); ++i)
        {
            CDB_ATOM_NODE* atom = work[i];
            if (atom == nullptr)
                continue;
            const int margin = get_atom_min_margin(atom, map);
            const CDB_ATOM_ITERM* data = atom->is_ff() ? atom->get_input_term_by_type(DB_IPORT_DATA_IN) : nullptr;
            CDB_ATOM_ITERM* ff_iterm = nullptr;
            CDB_ATOM_OTERM* ff_oterm = nullptr;
            // Found from the register side: the LUT is the local driver of the packed data input.
            // A packed input without such a driver is an internal error.
            if (data != nullptr && FENRO_DESIGN::Get()->is_packed_register_input(data, false))
            {
                const CDB_ATOM_OTERM* lut_oterm = data->get_source(CDB_TRAVERSE::LOCAL);
                if (lut_oterm == nullptr)
                    FENRO_INTERNAL_ERROR("*lut_oterm");
                CDB_ATOM_NODE* lut = lut_oterm->get_my_node();
                if (paired(lut))
                    out.push_back({atom, nullptr, margin});
                else
                {
                    out.push_back({atom, lut, std::min(margin, get_atom_min_margin(lut, map))});
                    consume(atom, lut);
                }
            }
            else if (find_packed_ff(atom, &ff_iterm, &ff_oterm))
            {
                // Found from the other side: the atom has a packed register, reached through the
                // input terminal that the search filled in.
                CDB_ATOM_NODE* reg = ff_iterm->get_my_node();
                if (paired(reg))
                    out.push_back({atom, nullptr, margin});
                else
                {
                    // The register goes first here as well. An atom listed alone also sits in reg,
                    // even if it is a LUT, so reg is set in each entry and the sort can read its
                    // id.
                    out.push_back({reg, atom, std::min(margin, get_atom_min_margin(reg, map))});
                    consume(atom, reg);
                }
            }
            else
                out.push_back({atom, nullptr, margin});
        }
    // Equal margins are ordered by the id of the reg atom, so the result does not depend on the
    // input order of different atoms.
    std::stable_sort(out.begin(), out.end(), [](const FENRO_PACKED_PAIR& a, const FENRO_PACKED_PAIR& b) {
        return a.margin != b.margin ? a.margin < b.margin : a.reg->get_id() < b.reg->get_id();
    });
}

// Walks depth first against the signal flow and collects nodes with an output terminal. A node is
// appended after its fanins, so in an acyclic chain A to B to C, started at C, the order is A, B,
// C. A keeper ends the walk and is not collected.
void FENRO_TDB_API::walk_critical_fanin(const TDB_NODE* node, int bound, bool skip_clock_sources,
                                        std::vector<TDB_NODE*>& out, std::vector<int>& visited,
                                        const FENRO_WNS_MAP* map) const
{
    if (node->is_keeper())
        return;
    const auto id = static_cast<std::size_t>(node->get_id());
    // Indexed by node id and grown on demand, with -1 for nodes not yet seen. Passing the same
    // vector to several walks keeps later ones from collecting a node twice.
    if (visited.size() <= id)
        visited.resize(id + 1, -1);
    if (visited[id] != -1)
        return;
    // Set before the margin test and the recursion, so a rejected node is not measured again and a
    // loop in the graph ends.
    visited[id] = 1;
    // Pruning needs both a map and a positive bound. With a bound of 100 a node at margin 100 is
    // followed; one at 101 is dropped together with the fanins behind it.
    if (map != nullptr && bound > 0)
    {
        require_no_pending_atoms();
        if (bound < sta_get_min_margin(*map, node, true))
            return;
    }
    for (const TDB_EDGE* edge : node->get_fanin_edges())
    {
        const TDB_NODE* src = edge->get_src_node();
        if (src == nullptr || (skip_clock_sources && sta_is_node_in_clock_network(src)))
            continue;
        if (src->get_iterm() != nullptr)
        {
            // Input terminals fed by a global network are not followed.
            const int global = src->get_iterm()->get_global();
            if (global != CDB_ATOM_ITERM_GLOBAL_TYPE_OFF && global != CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE)
                continue;
        }
        walk_critical_fanin(src, bound, skip_clock_sources, out, visited, map);
    }
    // Looked up by id because the output vector takes non-const pointers and the walk holds const
    // ones.
    if (node->get_oterm() != nullptr)
        out.push_back(m_tdb_netlist->get_node(node->get_id()));
}

// ---- hold slack ----

int FENRO_TDB_API::get_worst_fanin_hold_slack(const CDB_ATOM_NODE* atom, bool update, int bound) const
{
    const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
    // A missing timing cell is an internal error here, while the query over several atoms skips
    // such an atom.
    if (cell == nullptr)
        FENRO_INTERNAL_ERROR("cell != nullptr");
    int worst = CDB_MAX_TSM_DELAY;
    for (const int keeper_id : cell->keeper_range())
    {
        const TDB_NODE* keeper = m_tdb_netlist->get_node(keeper_id);
        for (const TDB_EDGE* edge : keeper->get_fanin_edges(fenro_keeper_fanin_type(*keeper)))
        {
            worst = std::min(worst, sta_get_node_worst_hold_slack(edge->get_src_node(), update));
            // Once below the bound, the value returned need not be the worst. With a bound of 0,
            // slacks of 50, -10 and -40 return -10.
            if (worst < bound)
                return worst;
        }
    }
    return worst;
}

// Works in three steps: collect the fanin sources of all keepers, refresh their slacks in bulk,
// then read them in parallel and take the minimum.
int FENRO_TDB_API::get_worst_hold_slack(const std::map<int, const CDB_ATOM_NODE*>* atoms, bool, int bound) const
{
    std::vector<TDB_NODE*> sources;
    for (const auto& [id, atom] : *atoms)
    {
        // Null atoms and atoms without a timing cell add no sources.
        const TDB_NETLIST_CELL* cell = atom != nullptr ? m_tdb_netlist->get_cell_from_atom_id(atom->get_id()) : nullptr;
        if (cell == nullptr)
            continue;
        for (const int keeper_id : cell->keeper_range())
        {
            const TDB_NODE* keeper = m_tdb_netlist->get_node(keeper_id);
            for (const TDB_EDGE* edge : keeper->get_fanin_edges(fenro_keeper_fanin_type(*keeper)))
                sources.push_back(edge->get_src_node());
        }
    }
    // Nothing to check counts as no failure, and the refresh is skipped.
    if (sources.empty())
        return CDB_MAX_TSM_DELAY;
    std::vector<int> slacks(sources.size(), HOLD_SLACK_PLACEHOLDER);
    // Must come before the parallel loop, whose workers pass false for the update and rely on
    // slacks that are already current.
    sta_nodes_update_slack(sources);
    // Reads only: each iteration writes its own slot, and the analysis is current after the bulk refresh.
    oneapi::tbb::task_group_context context;
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<std::size_t>(0, sources.size(), 1),
        [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
            for (std::size_t j = range.begin(); j != range.end(); ++j)
                slacks[j] = sta_get_node_worst_hold_slack(sources[j], false);
        },
        oneapi::tbb::auto_partitioner(), context);
    int worst = CDB_MAX_TSM_DELAY;
    // The bound shortens only this scan, as the slacks are all computed by now. A result below the
    // bound may again not be the worst one.
    for (const int slack : slacks)
    {
        worst = std::min(worst, slack);
        if (worst < bound)
            break;
    }
    return worst;
}

// ---- domains ----

bool FENRO_TDB_API::node_has_domain(const TDB_NODE* node, const TDC_INCR_WNS_DOMAIN& domain, bool update) const
{
    require_no_pending_atoms();
    return sta_tdb_node_has_domain(node, domain, update);
}

bool FENRO_TDB_API::ff_in_domain(const CDB_ATOM_NODE* atom, const TDC_INCR_WNS_DOMAIN& domain, bool update) const
{
    if (atom == nullptr || !atom->is_ff())
        return false;
    // Q is tried before the inputs. A register whose Q has no timing node is in no domain, and its
    // inputs are not looked at.
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q);
    const TDB_NODE* q_node = q != nullptr ? m_tdb_netlist->get_tdb_node_from_oterm(q) : nullptr;
    if (q_node == nullptr)
        return false;
    if (node_has_domain(q_node, domain, update))
        return true;
    const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
    if (cell == nullptr)
        FENRO_INTERNAL_ERROR("cell != nullptr");
    for (const int id : cell->input_range())
    {
        const TDB_NODE* node = m_tdb_netlist->get_node(id);
        // Only clock pins are left out. Inputs fed by a global network do count here, unlike in
        // the register input margin.
        if (node != nullptr && node->get_iterm() != nullptr && !node->get_iterm()->is_used_as(DB_IPORT_CLK) &&
            node_has_domain(node, domain, update))
            return true;
    }
    return false;
}

// Appends the domains of Q and then those of the non-clock inputs. Non-registers, and registers
// whose Q has no timing node, add nothing.
void FENRO_TDB_API::get_atom_domains(const CDB_ATOM_NODE* atom, std::vector<TDC_INCR_WNS_DOMAIN>& out) const
{
    if (atom == nullptr || !atom->is_ff())
        return;
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q);
    const TDB_NODE* q_node = q != nullptr ? m_tdb_netlist->get_tdb_node_from_oterm(q) : nullptr;
    if (q_node == nullptr)
        return;
    // Domains that cross clocks are dropped only while m_skip_cross_domains is set.
    const auto cross_clock_skipped = [&](const TDC_INCR_WNS_DOMAIN& d) {
        return m_skip_cross_domains && d.launch_clock != d.latch_clock;
    };
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
    sta_tdb_node_get_domain_vec(q_node, domains);
    // Taken from last to first, so the last domain that is kept for Q comes first among those
    // added.
    for (auto it = domains.rbegin(); it != domains.rend(); ++it)
        if (!cross_clock_skipped(*it))
            out.push_back(*it);
    const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
    if (cell == nullptr)
        FENRO_INTERNAL_ERROR("cell != nullptr");
    for (const int id : cell->input_range())
    {
        const TDB_NODE* node = m_tdb_netlist->get_node(id);
        if (node == nullptr || node->get_iterm() == nullptr || node->get_iterm()->is_used_as(DB_IPORT_CLK))
            continue;
        sta_tdb_node_get_domain_vec(node, domains);
        for (auto it = domains.rbegin(); it != domains.rend(); ++it)
            if (!(!out.empty() && out.front() == *it) && !cross_clock_skipped(*it))
                out.push_back(*it);
    }
}
