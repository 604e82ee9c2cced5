#pragma once
// Numbers of the timing graph: sentinels, node and edge flags, fanin types, delay selectors.

#include <climits>
#include <cstdint>

// No value, no path or no timing node; an illegal delay or slack.
constexpr int CDB_MAX_TSM_DELAY = 2147483647;
constexpr int CDB_ILLEGAL_TSM_DELAY = -2147483647;

// Node flags.
constexpr std::uint32_t TDB_NODE_LINKED_TO_TERMINAL = 0x4;
constexpr std::uint32_t TDB_NODE_IO_PIN_KEEPER = 0x4000;
constexpr std::uint32_t TDB_NODE_REGISTER_KEEPER = 0x8000;
constexpr std::uint32_t TDB_NODE_BLOCK_KEEPER = 0x10000;
constexpr std::uint32_t TDB_NODE_KEEPER_MASK = 0x1C000;
// Keepers whose fanins are read by fanin type (registers and block registers).
constexpr std::uint32_t TDB_NODE_KEEPER_FANIN_SELECTOR = 0x18000;
constexpr std::uint32_t TDB_NODE_CLOCK_SOURCE = 0x8000000;
constexpr std::uint32_t TDB_NODE_CLOCK_NETWORK = 0x20000000;

// Edge flags: bits 0-1 clock-edge type, bits 14-15 unateness, 0x10000 fixed delay, bits 19-20 edge type.
constexpr int TDB_POS_UNATE = 0;
constexpr int TDB_NEG_UNATE = 1;
constexpr int TDB_NON_UNATE = 2;
constexpr std::uint32_t TDB_EDGE_CLOCK_TYPE_MASK = 0x3;
constexpr int TDB_EDGE_UNATENESS_SHIFT = 14;
constexpr std::uint32_t TDB_EDGE_UNATENESS_MASK = 0x3u << TDB_EDGE_UNATENESS_SHIFT;
constexpr std::uint32_t TDB_EDGE_FIXED_DELAY = 0x10000;
constexpr int TDB_EDGE_TYPE_SHIFT = 19;
constexpr std::uint32_t TDB_EDGE_TYPE_MASK = 0x3u << TDB_EDGE_TYPE_SHIFT;
constexpr std::uint32_t TDB_EDGE_IGNORED = 0x20000001;
// An edge the timing database made for itself, standing for no connection of the atom netlist; every edge of
// this host's timing graph stands for one, so none carries the flag.
constexpr std::uint32_t TDB_EDGE_ADDED_BY_TDB = 0x400000;

// Edge types (bits 19-20): 0 ends at a clock input of a keeper; 1 cell data, 2 interconnect, 3 keeper output.
constexpr int TDB_EDGE_TYPE_CLOCK = 0;
constexpr int TDB_EDGE_TYPE_CELL = 1;
constexpr int TDB_EDGE_TYPE_IC = 2;
constexpr int TDB_EDGE_TYPE_KEEPER_OUT = 3;

// Fanin types of a keeper's fanin edges: 0 clock, 1 setup-checked data (D, ENA, SCLR...), 2 every
// non-clock fanin (asynchronous clears too), 3 every fanin.
constexpr int TDB_EDGE_FANIN_TYPE_CLOCK = 0;
constexpr int TDB_EDGE_FANIN_TYPE_DATA = 1;
constexpr int TDB_EDGE_FANIN_TYPE_NON_CLOCK = 2;
constexpr int TDB_EDGE_FANIN_TYPE_ALL = 3;

// Delay selectors of TDB_EDGE::get_delay: maximum or minimum, rise, fall or the worse of both.
constexpr int TDB_MAX = 0;
constexpr int TDB_MIN = 1;
constexpr int TDB_RISE = 0;
constexpr int TDB_FALL = 1;
constexpr int TDB_RISE_AND_FALL = 2;

// Micro delays of a keeper.
constexpr int TDB_SETUP_MICRO_DELAY = 0;
constexpr int TDB_HOLD_MICRO_DELAY = 1;
constexpr int TDB_REGISTER_MICRO_DELAY = 2; // clock to output
constexpr int TDB_NUM_MICRO_DELAYS = 3;

// Timing corners: slow and fast.
constexpr int TDB_NUM_CORNERS = 2;
