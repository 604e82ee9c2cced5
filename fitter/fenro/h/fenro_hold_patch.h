#pragma once
// Repairs hold violations at register inputs after quench placement by lengthening the short paths: between
// a launching register and the first LUT of a hold-critical path it inserts a bypass LUT (a LUT repeating
// its D input) in the LAB of the LUT it feeds. The LUT's delays are estimated at its new place, then an
// insertion that brings the design's WNS cost below the cost measured at construction, or below the cost
// just before it, is undone at once, so setup timing never ends worse than it started.

#include "fitter/fenro/h/fenro_algorithm_base.h"
#include "fitter/fenro/h/fenro_wns.h"

#include <cstdint>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_TDB_API;
class TDB_NODE;

// A hold-critical register input: its timing node, its minimum margin against the reference WNS map and its
// worst hold slack.
struct FENRO_HOLD_CANDIDATE
{
    TDB_NODE* node;
    int min_margin;
    int hold_slack;
};

// The figures that decide what is patched.
struct FENRO_HOLD_PATCH_LIMITS
{
    int hold_patch_margin; // an input is hold-critical at or below this worst hold slack
    int min_root_margin;   // ... and a candidate at or below this minimum margin
    int long_short_gap;    // the launching output's margin exceeds the candidate's by at least this
    int hold_delta;        // the launching output's margin exceeds the fanout input's by at most this

    bool is_hold_critical(int hold_slack) const { return hold_slack <= hold_patch_margin; }
    bool is_candidate_margin(int min_margin) const { return min_margin <= min_root_margin; }
    bool has_long_short_gap(int source_margin, int candidate_margin) const
    {
        return std::int64_t{source_margin} - candidate_margin >= long_short_gap;
    }
    // A fanout without a timing node counts as INT_MAX; the difference is taken in 64 bits, so a negative
    // source margin against it stays far below the delta instead of wrapping.
    bool within_hold_delta(int source_margin, int fanout_margin) const
    {
        return std::int64_t{source_margin} - fanout_margin <= hold_delta;
    }
};

// The WNS cost sees only the worst path of each domain, so a bypass LUT on a path below it passes that test
// even when it makes the path fail or fail worse. Every path the LUT lengthens runs through the patched sink,
// whose setup slack may therefore shrink only within its room above zero.
bool fenro_hold_patch_keeps_setup(int sink_slack_before, int sink_slack_after);

class FENRO_HOLD_PATCH final : public FENRO_ALGORITHM_BASE
{
public:
    static constexpr int TYPE_ID = 13;

    explicit FENRO_HOLD_PATCH(FENRO_STGY* stgy);

    int GetAlgType() const override { return TYPE_ID; }
    // Acts only in the Post Quench phase of the hold-patch families while fenro_run_hold_patch is on;
    // always true.
    bool Run() override;

    // One stage: true when it kept at least one bypass LUT.
    bool patch_stage();
    void collect_hold_candidates(const CDB_ATOM_NODE* reg, std::vector<FENRO_HOLD_CANDIDATE>& candidates) const;
    // The candidates in ascending minimum margin; true when the count of kept bypass LUTs grew.
    bool patch_candidates(const std::vector<FENRO_HOLD_CANDIDATE>& candidates);
    // The bypass LUT's D input when the insertion is kept; null when it was undone (not packed, or setup
    // lost against either floor).
    CDB_ATOM_ITERM* insert_bypass_lut(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* sink);

    int bypass_luts_added() const { return m_bypass_luts_added; }
    int initial_wns_cost() const { return m_initial_wns_cost; }
    const FENRO_HOLD_PATCH_LIMITS& limits() const { return m_limits; }

private:
    int m_bypass_luts_added = 0;
    int m_max_stages;
    bool m_run;
    bool m_debug;
    FENRO_WNS_MAP m_reference_wns_map;
    FENRO_TDB_API* m_tdb;
    FENRO_HOLD_PATCH_LIMITS m_limits;
    int m_initial_wns_cost = 0;
};
