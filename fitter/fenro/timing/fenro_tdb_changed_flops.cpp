// The registers a change can have moved, from the analysis' own list or traced through the timing graph.

#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>

// Returns either the host's own list or the facade's table. The table is rebuilt on every traced
// call, so an earlier pointer to it sees the new contents. Seeds are the Q outputs of registers
// noted in the seed table, as get_register_clock_edge does when it hands out an edge.
const FENRO_FLOP_MAP* FENRO_TDB_API::get_changed_flops(bool traced)
{
    if (!traced)
        return &sta_incr_get_changed_flops();
    m_traced_changed_flops.clear();
    std::vector<int> seeds;
    for (const auto& [reg, mark] : m_trace_seed_flops)
    {
        const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_OPORT_Q);
        if (const TDB_NODE* node = q != nullptr ? m_tdb_netlist->get_tdb_node_from_oterm(q) : nullptr)
            seeds.push_back(node->get_id());
    }
    std::sort(seeds.begin(), seeds.end());
    FENRO_TRACER(m_tdb_netlist).trace_fanout(seeds, m_traced_changed_flops);
    return &m_traced_changed_flops;
}

// Collects the registers feeding the changed logic, from one of three seed sets: inputs of the
// noted registers, sources of the changed registers' keepers, or nodes seen by the tracker. The
// result is a shared table, overwritten by the next call.
const FENRO_FLOP_MAP* FENRO_TDB_API::get_changed_flop_fanins(bool traced, bool from_changed_flops)
{
    m_changed_flop_fanins.clear();
    std::vector<int> seeds;
    if (traced)
    {
        for (const auto& [reg, mark] : m_trace_seed_flops)
            if (const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(reg->get_id()))
                for (const int id : cell->input_range())
                {
                    const CDB_ATOM_ITERM* iterm = m_tdb_netlist->get_node(id)->get_iterm();
                    // Clock inputs are left out so that the backward trace follows data paths and
                    // does not climb the clock network.
                    if (iterm != nullptr && !iterm->is_used_as(DB_IPORT_CLK))
                        seeds.push_back(id);
                }
    }
    else if (from_changed_flops)
    {
        for (const auto& [id, atom] : *get_changed_flops(false))
            if (const TDB_NETLIST_CELL* cell =
                    atom != nullptr ? m_tdb_netlist->get_cell_from_atom_id(atom->get_id()) : nullptr)
                for (const int keeper_id : cell->keeper_range())
                {
                    const TDB_NODE* keeper = m_tdb_netlist->get_node(keeper_id);
                    for (const TDB_EDGE* edge : keeper->get_fanin_edges(fenro_keeper_fanin_type(*keeper)))
                        if (const TDB_NODE* src = edge->get_src_node())
                            seeds.push_back(src->get_id());
                }
    }
    else
    {
        // Null means the tracker cannot vouch for its node list, which differs from an empty
        // table, meaning that no fan-in register was found.
        if (m_tracker->is_stale())
            return nullptr;
        for (const auto& [id, mark] : m_tracker->changed_nodes())
            seeds.push_back(id);
    }
    // Seeds are walked in ascending id order, each once.
    std::sort(seeds.begin(), seeds.end());
    seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());
    FENRO_TRACER(m_tdb_netlist).trace_fanin(seeds, m_changed_flop_fanins);
    return &m_changed_flop_fanins;
}

// Empties the facade's own tables only. The host's list and the tracker's window stay as they are,
// unlike in reset_changed_flop_window.
void FENRO_TDB_API::clear_trace_tables()
{
    m_trace_seed_flops.clear();
    m_traced_changed_flops.clear();
    m_changed_flop_fanins.clear();
}
