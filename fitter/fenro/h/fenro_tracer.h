#pragma once
// Walks of the timing graph register stage by register stage, for the registers a change can have moved:
// forward from the Q outputs of changed registers to the registers they feed, backward from changed nodes to
// the registers feeding them. A walk reports a register at its Q node and stops there; each walk keeps its
// own visited set, so a node is expanded once per walk.

#include <map>
#include <vector>

class CDB_ATOM_NODE;
class TDB_NETLIST;
class TDB_NODE;

// Atom id -> register, the shape of the analysis' own changed-flop list.
using FENRO_FLOP_MAP = std::map<int, const CDB_ATOM_NODE*>;

class FENRO_TRACER
{
public:
    explicit FENRO_TRACER(const TDB_NETLIST* netlist) : m_netlist(netlist) {}

    // From each seed (ascending ids) forward: the seed registers and the registers one stage downstream.
    void trace_fanout(const std::vector<int>& seeds, FENRO_FLOP_MAP& result) const;
    // From each seed (ascending ids, clock inputs skipped) backward: the registers that feed the seeds.
    void trace_fanin(const std::vector<int>& seeds, FENRO_FLOP_MAP& result) const;

private:
    // Node id -> visited; sized to the netlist's node bound when a walk starts.
    using VISITED = std::vector<char>;

    void trace_fanout_node(const TDB_NODE* node, FENRO_FLOP_MAP& result, VISITED& visited, int depth,
                           bool allow_keeper) const;
    void trace_fanin_node(const TDB_NODE* node, FENRO_FLOP_MAP& result, VISITED& visited) const;
    const TDB_NODE* resolve(int id) const;

    const TDB_NETLIST* m_netlist;
};
