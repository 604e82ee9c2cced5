#pragma once
// Port facts of RAM blocks: the clock port (port type 35, the first block clock, or 36, the second) that
// clocks a data port. Stand-in rule: CUT_RAM_PARAM_PORT_CLOCK + port type holds 36 for a port of the
// second clock; every other port is on the first clock.

class CDB_ATOM_NODE;

constexpr int CUT_RAM_PARAM_PORT_CLOCK = 400000;

class CUT_RAM_UTIL
{
public:
    static int get_physical_port_clock(const CDB_ATOM_NODE* atom, int port_type);
};
