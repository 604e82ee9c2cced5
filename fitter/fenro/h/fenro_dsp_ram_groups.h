#pragma once
// The core-skew groups of a skew run: one record per modifiable RAM, LUT-RAM, DSP or floating-point MAC
// block that has registered ports, with the refresh of its margins and hold slacks against the core's WNS
// map and the choice of the clock input a DSP core skew changes.

#include "fitter/fenro/h/fenro_skew_core_group.h"
#include "fitter/fenro/h/fenro_wns.h"

#include <vector>

class CDB_ATOM_NODE;
class FENRO_DESIGN;
class TDB_NETLIST;

// The DSP input port types a group looks for, in order, and the two registered DSP output port types.
inline constexpr int FENRO_DSP_PORT_TYPES[] = {408, 409, 491, 410, 411, 3372, 3053, 3056, 3206, 3055};
inline constexpr int FENRO_DSP_CLOCK_PORT_TYPES[] = {367, 368};
// The RAM data port types a RAM group collects.
inline constexpr int FENRO_RAM_PORT_TYPES[] = {173, 94, 90, 91, 83, 109, 174, 106, 102, 103, 95, 110};

// What building and refreshing groups read.
struct FENRO_DSP_RAM_SCOPE
{
    const FENRO_DESIGN& design;
    const TDB_NETLIST& timing;
    const FENRO_WNS_MAP& wns_map;       // the core's WNS map
    bool ram_dsp_row_clock_opt = false; // m_ram_dsp_row_clock_opt
    int setup_skew_delta = 5;           // m_setup_skew_delta (fenro_setup_skew_delta)
    int min_skew_value = 70;            // the hold a RAM core skew needs (fenro_min_skew_value)
    bool use_min_margin = false;        // s_use_min_margin
    bool single_incr_node = false;      // m_single_incr_node while in skew mode 2
    int skew_mode = 0;                  // for the hold answers
    int strategy = 0;
};

// Rebuilds `groups` from `atoms` (the incremental set, or every atom of the netlist); nothing while the
// row-clock option is off.
void CollectDspRamGroups(const std::vector<CDB_ATOM_NODE*>& atoms, std::vector<SKEW_CORE_GROUP>& groups,
                         const FENRO_DSP_RAM_SCOPE& scope);
// Appends the atom's group when the atom is a modifiable block with registered ports.
void BuildDspRamGroup(CDB_ATOM_NODE* atom, std::vector<SKEW_CORE_GROUP>& groups, const FENRO_DSP_RAM_SCOPE& scope);
// RAM and LUT-RAM: sorts the data inputs into the two clock sides; answers the number of side-0 inputs.
std::size_t CollectRamGroupPorts(CDB_ATOM_NODE* atom, SKEW_CORE_GROUP& group);
// DSP: marks the registered stage `stage` (0..3) of the group's input ports.
void CollectDspStagePorts(const CDB_ATOM_NODE* atom, SKEW_CORE_GROUP& group, int stage);

// Output margin, worst output hold and its node.
void RefreshDspGroupOutputs(SKEW_CORE_GROUP& group, const FENRO_DSP_RAM_SCOPE& scope);
// DSP and FP MAC: input margin (and critical port), candidate update; answers the margin that decides
// candidacy.
int RefreshDspGroupInputs(SKEW_CORE_GROUP& group, const FENRO_DSP_RAM_SCOPE& scope);
// RAM and LUT-RAM groups (`update_core_critical_terminal`): the worst input margin over both clock sides
// and, when it is critical enough, the side to skew, the clock input of that side and its worst hold;
// the group stays a candidate only when that hold exceeds `min_skew_value` on a global clock.
void UpdateCoreCriticalTerminal(SKEW_CORE_GROUP& group, const FENRO_DSP_RAM_SCOPE& scope);
// DSP groups: the worst hold node and slack of the inputs on the critical port's clock, the clock input
// a core skew changes, and the direction flags.
void SelectDspClock(SKEW_CORE_GROUP& group, const FENRO_DSP_RAM_SCOPE& scope);
