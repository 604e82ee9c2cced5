#pragma once
// The clock sinks of every placement location a skew run visits and the admission of a register as a skew
// candidate: the first candidate of a location records the location's clock inputs and fills its slots
// with the delays already in use there; a register qualifies when it is critical and its two margins lie
// far enough apart for a step to move slack from one side to the other.

#include "fitter/fenro/h/fenro_skew_calibration.h"
#include "fitter/fenro/h/fenro_skew_candidate_rules.h"
#include "fitter/fenro/h/fenro_skew_slots.h"
#include "kcore/h/ktl_hash_lite_sys.h"

#include <array>
#include <cstdint>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class FENRO_RTM_FLOP;

// A location's clock inputs: list 0 those of ALM_FF and LAB_KELO registers (every register of a DIM_FF
// location), list 1 those of the other register kinds.
using FENRO_SKEW_SINK_LISTS = std::array<std::vector<const CDB_ATOM_ITERM*>, 2>;

// The register of one attempt (the one-entry queue of the register loop).
struct FENRO_SKEW_CANDIDATE
{
    long long key = 0; // the atom id
    CDB_ATOM_NODE* reg = nullptr;
    const CDB_ATOM_ITERM* clock = nullptr;
    int mode = 0;          // FENRO_CELL_MODE
    int input_margin = 0;  // worst margin of the data input (0 = the domain's worst)
    int output_margin = 0; // worst margin of the register output
    int index = 0;         // present setting index
    int root = -1;         // the LAB clock root (the row-clock region for DIM_FF)
    std::int64_t loc_key = -1;
    FENRO_RTM_FLOP* flop = nullptr;
    int min_margin = 0;                // the smaller of the two margins
    int margin_gap = 0;                // what a step can move between them
    std::vector<CDB_ATOM_NODE*> nodes; // the registers gathered with it
};

class FENRO_SKEW_LOCATION_SINKS
{
public:
    // The location's lists; null before its first candidate.
    const FENRO_SKEW_SINK_LISTS* Find(std::int64_t key) const;
    // The lists of a location that must have them; a missing location is the internal error `missing`.
    const FENRO_SKEW_SINK_LISTS& Lists(std::int64_t key, const char* missing) const;
    void Insert(std::int64_t key, FENRO_SKEW_SINK_LISTS lists) { m_clk_root_sink_cache[key] = std::move(lists); }
    void Clear() { m_clk_root_sink_cache.clear(); }

private:
    KTL_HASH_LITE<std::int64_t, FENRO_SKEW_SINK_LISTS> m_clk_root_sink_cache;
};

// What the candidate admission reads and writes.
struct FENRO_SKEW_LOCATION_SCOPE
{
    const FENRO_DESIGN& design;
    FENRO_SKEW_CLOCK_VALUES& clock_values;
    const FENRO_SKEW_VALUE_CONTEXT& value_context;
    const FENRO_SKEW_CELL_FILTER& filter;
    FENRO_SKEW_SLOTS& slots;
    FENRO_SKEW_LOCATION_SINKS& sinks;
    int num_skew_slots = 1;
    bool ideal_flow = false;
};

// Appends the register of `flop` as a candidate when it qualifies (`AddSkewCandidate`): `group` is the
// registers that move with it (empty: nothing to do), `gathered` their atoms, `root` and `key` its clock
// root and location key. The location's sink lists and slots are made on its first visit; a location
// using more distinct delays than it has slots gets neither and gives no candidate. True when appended.
bool AddSkewCandidate(FENRO_RTM_FLOP& flop, const std::vector<FENRO_RTM_FLOP*>& group,
                      const std::vector<CDB_ATOM_NODE*>& gathered, int root, std::int64_t key,
                      const FENRO_SKEW_CANDIDATE_LIMITS& limits, std::vector<FENRO_SKEW_CANDIDATE>& candidates,
                      const FENRO_SKEW_LOCATION_SCOPE& scope);

// The consistency check of the delays in use at a location: a DIM_FF location (`dim_location`) has exactly
// one, any other one to three (reported, the run goes on). Inputs without a recorded value count as 0.
void CheckLocationSkewValues(const FENRO_SKEW_SINK_LISTS& lists, bool dim_location,
                             const FENRO_SKEW_LOCATION_SCOPE& scope);
