#pragma once
// The structural tests a register stage must pass before a rescheduling move pulls it along its routes,
// and the small connection-manager edits the moves share. Every edit marks the timing facade as having
// changes pending.

#include "host/device/h/dev_constants.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// Host port types of the rescheduling moves.
inline constexpr int FENRO_PORT_REG_CLK = 7;
inline constexpr int FENRO_PORT_REG_ENA = 8;
inline constexpr int FENRO_PORT_REG_DATA = 20;
inline constexpr int FENRO_PORT_REG_SCLR = 30;
inline constexpr int FENRO_PORT_LUTRAM_DATA = 83;
inline constexpr int FENRO_PORT_REG_Q = 10;
inline constexpr int FENRO_PORT_LUT_OUT = 9;

// The families whose kelo registers power up at a fixed value (28, 29, 44 and 67).
bool fenro_has_fixed_kelo_power_up(DEV_FAMILY_ENUM family);
// Whether a stage may move into ALM registers (fenro_enable_reschedule_to_alm_ff, read on every call; on by
// default for the families 28, 29 and 67).
bool fenro_reschedule_to_alm_enabled();
// The load is disconnected (with the layer's routing-move flag) and connected again from `driver`.
void fenro_redrive(CDB_ATOM_ITERM* load, CDB_ATOM_OTERM* driver);

// Whether the register whose data input is `sink` may move its stage backward along the input's route.
bool can_reschedule_kelo_backward(const CDB_ATOM_ITERM* sink);
// Whether the register driving `driver` may move its stage forward; `alm_ff_only` refuses kelo registers.
bool can_reschedule_kelo_forward(const CDB_ATOM_OTERM* driver, bool alm_ff_only);
// Every driven input is a clock or a data input, and both are driven.
bool has_only_clock_and_data(const CDB_ATOM_NODE* reg);
// The first inputs of `port_type` have the same local driver (none counts as a driver), and when driven
// the same global kind and inversion.
bool same_input_source(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b, int port_type);
// Both don't-care, or both with the same power-up value.
bool same_power_up(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b);
// The register behind `data_in` may be merged into `reg`.
bool can_merge_register(const CDB_ATOM_NODE* reg, const CDB_ATOM_ITERM* data_in);
// Not modifiable, or a dont-touch for retiming work; `relaxed` tolerates every rule-checker flag but one.
bool is_dont_touch_for_reschedule(const CDB_ATOM_NODE* atom, bool relaxed);
// An atom a forward move across LUTs may pull into its cluster: a LUT outside carry chains, or a
// pass-through register clocked like the driver's; modifiable and no dont-touch for retiming work.
bool is_movable(const CDB_ATOM_OTERM* driver, const CDB_ATOM_NODE* atom);
// The register bypass flag (the register becomes a pass-through when set), through the connection manager.
void set_register_bypass(CDB_ATOM_NODE* reg, bool bypass);

// A new unplaced ALM register clocked like `tmpl`, fed by the driver of `tmpl`'s data input and powering up
// low or don't-care; answers its output.
CDB_ATOM_OTERM* create_kelo_flop(CDB_ATOM_NODE* tmpl, bool power_up_dont_care);
// A kelo-register copy of `tmpl` at the kelo site `gid`, clocked like it, data input unconnected; answers
// its output.
CDB_ATOM_OTERM* create_kelo_register_at(CDB_ATOM_NODE* tmpl, int gid);
// The cheapest free register site for `reg` in the ALE of `lut` (and its half, for a fractured LUT); -1
// when none.
int find_alm_ff_location(const CDB_ATOM_NODE* lut, const CDB_ATOM_NODE* reg);
