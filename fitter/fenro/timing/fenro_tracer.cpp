/*
 * Finds the registers reached from a set of timing nodes, forwards along fan-out edges or
 * backwards along fan-in edges. Both walks are recursive, stop at reportable registers and add
 * them to the caller's map by atom id. One visited array per call is shared by all seeds, so a
 * region reached from several seeds is expanded once and loops end.
 */
#include "fitter/fenro/h/fenro_tracer.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_netlist.h"

namespace
{
// The register of an output-terminal node worth reporting: registers held out of moves by parameter 5 are not.
const CDB_ATOM_NODE* reportable_register(const TDB_NODE& node)
{
    const CDB_ATOM_OTERM* oterm = node.get_oterm();
    const CDB_ATOM_NODE* atom = oterm != nullptr ? oterm->get_my_node() : nullptr;
    if (atom == nullptr || !atom->is_ff())
        return nullptr;
    long long flag5 = 0;
    // A register without the parameter, or with the value 0, is reported. One that is held out is
    // neither reported nor a stopping point, so a walk may continue past its output.
    return atom->get_parameter(FENRO_FF_PARAM_FLAG5, flag5) && flag5 != 0 ? nullptr : atom;
}

// First visit of the node in this walk.
bool mark_visited(std::vector<char>& visited, const TDB_NODE& node)
{
    const auto id = static_cast<std::size_t>(node.get_id());
    // The array grows when an id lies beyond the bound it was sized for.
    if (id >= visited.size())
        visited.resize(id + 1, 0);
    if (visited[id] != 0)
        return false;
    visited[id] = 1;
    return true;
}
} // namespace

const TDB_NODE* FENRO_TRACER::resolve(int id) const
{
    const TDB_NODE* node = m_netlist->get_node(id);
    if (node == nullptr)
        FENRO_INTERNAL_ERROR("node");
    return node;
}

void FENRO_TRACER::trace_fanout(const std::vector<int>& seeds, FENRO_FLOP_MAP& result) const
{
    VISITED visited(static_cast<std::size_t>(m_netlist->get_node_bound()), 0);
    // Seeds start at depth 0 with keepers allowed, so a seed may itself be a keeper.
    for (const int id : seeds)
        trace_fanout_node(resolve(id), result, visited, 0, true);
}

void FENRO_TRACER::trace_fanin(const std::vector<int>& seeds, FENRO_FLOP_MAP& result) const
{
    VISITED visited(static_cast<std::size_t>(m_netlist->get_node_bound()), 0);
    for (const int id : seeds)
    {
        const TDB_NODE* node = resolve(id);
        // Clock inputs are skipped, so the walk does not run back into the clock tree.
        if (node->get_iterm() != nullptr && node->get_iterm()->get_port_type() == DB_IPORT_CLK)
            continue;
        trace_fanin_node(node, result, visited);
    }
}

void FENRO_TRACER::trace_fanout_node(const TDB_NODE* node, FENRO_FLOP_MAP& result, VISITED& visited, int depth,
                                     bool allow_keeper) const
{
    if (node->is_keeper() && !allow_keeper)
        return;
    if (const CDB_ATOM_NODE* reg = reportable_register(*node))
    {
        result.emplace(static_cast<int>(reg->get_id()), reg);
        // At depth 0 the register is the seed itself and the walk goes on through its fan-out. A
        // register met later ends the path before it is marked visited, so it can still be
        // expanded if it is also a seed.
        if (depth > 0)
            return;
    }
    if (!mark_visited(visited, *node))
        return;
    // Only from a register's own inputs may the walk enter the register's keeper.
    const CDB_ATOM_ITERM* iterm = node->get_iterm();
    const CDB_ATOM_NODE* owner = iterm != nullptr ? iterm->get_my_node() : nullptr;
    const bool allow_next = owner != nullptr && owner->is_ff() && owner->get_output_term_by_type(DB_OPORT_Q) != nullptr;
    for (const TDB_EDGE* edge : node->get_fanout_edges())
        if (const TDB_NODE* dst = edge->get_dst_node())
            trace_fanout_node(dst, result, visited, depth + 1, allow_next);
}

// Unlike the forward walk, this one stops at a register even when it is the seed, and it never
// enters a keeper.
void FENRO_TRACER::trace_fanin_node(const TDB_NODE* node, FENRO_FLOP_MAP& result, VISITED& visited) const
{
    if (node->is_keeper())
        return;
    if (const CDB_ATOM_NODE* reg = reportable_register(*node))
    {
        result.emplace(static_cast<int>(reg->get_id()), reg);
        return;
    }
    if (!mark_visited(visited, *node))
        return;
    for (const TDB_EDGE* edge : node->get_fanin_edges())
        if (const TDB_NODE* src = edge->get_src_node())
            trace_fanin_node(src, result, visited);
}
