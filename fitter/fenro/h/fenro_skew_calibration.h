#pragma once
// Which clocked atoms a skew run touches, their clock inputs, the delays a skew of each changes, and the
// calibration of the register settings: with every skewable clock input on one skew type, the delays of
// each input are measured against its unskewed ones.

#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_skew_delays.h"

#include <optional>
#include <unordered_map>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class FENRO_DESIGN;
class FENRO_TDB_API;
class TDB_EDGE;

// The switches that decide which cell modes take part.
struct FENRO_SKEW_CELL_FILTER
{
    bool alm_leim_opt = true;           // fenro_alm_leim_opt: SEQ_BYPASS, LAB_LEIM, IO_LEIM, ALM_FF
    bool dim_row_clock_opt = false;     // DIM_FF
    bool ram_dsp_row_clock_opt = false; // LUT RAM, RAM, DSP and floating-point MAC blocks
};

// A RAM, LUT-RAM, DSP or floating-point MAC block (not a register).
bool IsSkewBlock(const CDB_ATOM_NODE& atom);
// An edge whose transition sense is 1 (kind field 1) carries its rise and fall exchanged.
bool SkewEdgeSwapsTransitions(const TDB_EDGE& edge);
// A LAB- or kelo-marked atom whose mode the filter lets take part (LAB_KELO always does).
bool IsSkewableCell(const CDB_ATOM_NODE* atom, int mode, const FENRO_SKEW_CELL_FILTER& filter);
// The atom's clock inputs: connected, used as port type 7, 35 or 36 and global, in terminal order.
void CollectClockInputs(const CDB_ATOM_NODE* atom, std::vector<CDB_ATOM_ITERM*>& out);
// The per-corner delays a skew of the input changes: the interconnect edge into a block's or DIM_FF
// register's clock input (its row clock), the clock edge of a LAB_LEIM, IO_LEIM, WB_LEIM or ALM_FF
// register (where the host puts the setting's delay); none for other modes or without the edge.
std::optional<FENRO_DELAY_VECTOR> GetClockInputDelays(const FENRO_DESIGN& design, const CDB_ATOM_ITERM* input,
                                                      int mode);

// What one calibration pass reads.
struct FENRO_SKEW_CALIBRATION_SCOPE
{
    const FENRO_DESIGN& design;
    FENRO_SKEW_CLOCK_VALUES& clock_values;
    const FENRO_SKEW_VALUE_CONTEXT& value_context;
    const FENRO_SKEW_CELL_FILTER& filter;
    int flop_id = -1; // fenro_skew_flop_id: only this node when not -1
};

// Calibrates skew type 0..3 over every modifiable register whose output is timed and, while the row-clock
// option is on, every modifiable block of the netlist (`CalibrateSkewType`).
void CalibrateSkewType(int type, FENRO_SKEW_DELAYS& delays, const FENRO_SKEW_CALIBRATION_SCOPE& scope);

// ---- calibrated clock-edge predictions ----
// Puts a register's setting `index` on its clock edge from the calibrated deltas of its clock input
// (index 0: the undelayed edge), so that the next timing update sees the setting before the host re-times
// it. False, and nothing written, for an input that was never calibrated.
bool WriteCalibratedSkew(FENRO_TDB_API& tdb, const FENRO_SKEW_DELAYS& delays, const CDB_ATOM_NODE* reg,
                         const CDB_ATOM_ITERM* clock, int index);
// Moves a block clock input's edge from row-clock type `old_type` (0: none) to `new_type` (1..3):
// present + delta(new) - delta(old) per corner. The input must be calibrated.
void ApplyCalibratedBlockSkew(FENRO_TDB_API& tdb, const FENRO_SKEW_DELAYS& delays, const CDB_ATOM_ITERM* clock,
                              TDB_EDGE* edge, const FENRO_DELAY_VECTOR& present, int old_type, int new_type);
// Takes skew type `type`'s calibrated delta off a block clock input's edge; a register's clock edge goes back
// to the undelayed edge.
void RemoveClockSkewDelta(FENRO_TDB_API& tdb, const FENRO_SKEW_DELAYS& delays, const CDB_ATOM_ITERM* clock, int mode,
                          int type);

// Per node id: the clock-input delays a skewed register or block had when they were recorded.
using FENRO_SKEW_ZERO_DELAYS = std::unordered_map<std::uint32_t, FENRO_DELAY_VECTOR>;
// A debug check of the calibrated deltas over every register and, with the block option, every block whose
// skewable clock input has a nonzero index: with `record` their present delays are stored under the node id
// (first time only); otherwise the change since then must equal the calibrated delta of the index, and each
// corner that differs is printed. Returns the number of differing corners.
int VerifySkewDeltas(FENRO_SKEW_ZERO_DELAYS& zero_delays, bool record, const FENRO_SKEW_DELAYS& delays,
                     const FENRO_SKEW_CALIBRATION_SCOPE& scope);
