/*
 * Selects the fan-in edges to iterate: only data edges for register and block keepers, all edges
 * for any other node.
 */
#include "fitter/fenro/h/fenro_fanin_edges.h"

#include "host/timing/h/tdb_node.h"

FENRO_FANIN_EDGE_RANGE get_fanin_edges(const TDB_NODE* node, const TDB_NETLIST* netlist)
{
    const int fanin_type = (node->get_flags() & (TDB_NODE_REGISTER_KEEPER | TDB_NODE_BLOCK_KEEPER)) != 0
                               ? TDB_EDGE_FANIN_TYPE_DATA
                               : TDB_EDGE_FANIN_TYPE_ALL;
    const TDB_FANIN_EDGE_GROUP group(node, fanin_type);
    return {group.begin(netlist), group.end()};
}
