#pragma once
// The clock skew the retiming gives a register: the delay of the clock edge into its storage point.

class CDB_ATOM_NODE;

// Sets all four values of the register's clock-edge delay (ps) in the timing graph, which invalidates
// the timing nodes behind it. Nothing happens for an atom without a timed clock edge.
void set_flop_clock_skew(const CDB_ATOM_NODE* reg, int delay);
