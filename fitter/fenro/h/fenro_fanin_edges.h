#pragma once
// The fanin edges of a timing node as a range: of a register or block keeper its data edges, of any other
// node all of them.

#include "host/timing/h/tdb_edge_group.h"

class TDB_NETLIST;
class TDB_NODE;

struct FENRO_FANIN_EDGE_RANGE
{
    TDB_EDGE_ITER first;
    TDB_EDGE_ITER last;

    TDB_EDGE_ITER begin() const { return first; }
    TDB_EDGE_ITER end() const { return last; }
};

FENRO_FANIN_EDGE_RANGE get_fanin_edges(const TDB_NODE* node, const TDB_NETLIST* netlist);
