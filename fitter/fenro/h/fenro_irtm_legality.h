#pragma once
// The questions a register move of incremental retiming asks before it changes anything: may two registers
// become one, may a register be moved at all, may a kelo register of this clock stand at a slot. The tests
// that need the manager's registry or routed trees are members of IRTM_MANAGER.

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class IRTM_FF;

// The terminal exists and has a driver (across hierarchy).
bool irtm_is_driven(const CDB_ATOM_ITERM* iterm);

// Both have only register inputs; with `check_bypass` neither is bypassed; with `check_control_inputs`
// the same control sources (ports 30 and 8); the same clock; both data inputs driven; and b may be moved
// (is_retimeable_register with `check_bypass` as its strictness).
bool are_compatible_ffs(const IRTM_FF& a, const IRTM_FF& b, bool check_control_inputs, bool check_bypass);

// A modifiable, not dont-touch register whose output has fanout, fed only on clock, data and control inputs
// (from its own netlist, apart from the clock) with a driven data input and a global, driven clock, and
// whose single load, if it has one, is not a LUT RAM's data input. `strict` also refuses bypassed registers.
bool is_retimeable_register(const CDB_ATOM_NODE* atom, bool strict);

// The chip's kelo legality lets a register clocked by `clock` (inverted or not) stand at the routing gid;
// internal error when the clock driver is a hierarchy node.
bool can_place_kelo_register(int re_gid, const CDB_ATOM_OTERM* clock, bool inverted);
