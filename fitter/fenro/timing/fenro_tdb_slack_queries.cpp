/*
 * Answers slack and delay queries about single atoms and terminals from the timing netlist. The
 * slack queries reduce the per-domain values of a terminal's node to one minimum and then take the
 * minimum over the atom's terminals. INT_MAX means that nothing was found to measure, so callers
 * must not read it as a real slack.
 */
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"

#include <algorithm>
#include <climits>

namespace
{

// The smallest second value of the node's per-domain map.
int node_min_slack(const TDB_NODE* node)
{
    int slack = INT_MAX;
    for (const auto& [domain, values] : sta_get_node_wns_map(node, true))
        slack = std::min(slack, values.second);
    return slack;
}

} // namespace

// Clock inputs are left out, and so are inputs that have no timing node.
int FENRO_TDB_API::get_min_input_slack(const CDB_ATOM_NODE* atom) const
{
    int slack = INT_MAX;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        if (iterm->get_port_type() != DB_IPORT_CLK)
            if (const TDB_NODE* node = get_tdb_node_from_iterm(iterm))
                slack = std::min(slack, node_min_slack(node));
    return slack;
}

int FENRO_TDB_API::get_min_output_slack(const CDB_ATOM_NODE* atom) const
{
    int slack = INT_MAX;
    if (!m_tdb_netlist)
        return slack;
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        if (const TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_oterm(oterm))
            slack = std::min(slack, node_min_slack(node));
    return slack;
}

// With an input minimum of 40 and an output minimum of -15 the result is -15. A side without any
// value gives INT_MAX and so never wins over a real slack.
int FENRO_TDB_API::get_min_slack(const CDB_ATOM_NODE* atom) const
{
    return std::min(get_min_input_slack(atom), get_min_output_slack(atom));
}

TDB_EDGE* FENRO_TDB_API::get_data_to_register_edge(const CDB_ATOM_NODE* reg) const
{
    const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
    const TDB_NODE* node = data ? get_tdb_node_from_iterm(data) : nullptr;
    if (!node)
        return nullptr;
    // The first fan-out edge that ends in a register keeper is taken.
    for (TDB_EDGE* edge : node->get_fanout_edges())
        if (const TDB_NODE* destination = edge->get_dst_node(); destination && destination->is_register_keeper())
            return edge;
    return nullptr;
}

bool FENRO_TDB_API::get_ic_delays_to_iterm(const CDB_ATOM_ITERM* iterm, std::vector<FENRO_4_DELAYS>& out) const
{
    const TDB_EDGE* edge = m_tdb_netlist ? m_tdb_netlist->get_ic_edge_to_iterm(iterm) : nullptr;
    if (!edge)
        return false;
    // The flag is true only when the two low bits of the unateness are exactly 1: a value of 5
    // gives true, 3 gives false.
    get_tdb_edge_delays(edge, out, (edge->get_unateness() & 3) == 1);
    return true;
}
