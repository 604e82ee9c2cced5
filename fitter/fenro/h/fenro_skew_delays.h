#pragma once
// What a skew setting does to a clock edge, per timing corner: the calibrated deltas of the register
// settings 1 to 3 per clock input (measured by applying each setting to every skewable input at once), the
// largest increase each setting causes, and the standard deltas of the global skew kind (one measured per
// skew amount, others scaled from a reference amount). The tables outlive one skew run.

#include "fitter/fenro/h/fenro_delay_hint.h"
#include "kcore/h/ktl_hash_lite_sys.h"

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

class CDB_ATOM_ITERM;

// One record per loaded corner.
using FENRO_DELAY_VECTOR = std::vector<FENRO_4_DELAYS>;

class FENRO_SKEW_DELAYS
{
public:
    // Corners whose extremes calibration keeps; further corners are calibrated but not counted in the
    // largest increase.
    static constexpr int EXTREME_CORNERS = 4;

    // Starts the calibration of skew type 0..3: the per-corner extremes start afresh.
    void BeginCalibration();
    // Calibrates one skewable clock input of cell mode `mode` with its present clock-edge delays (none: the
    // read failed). Type 0 records an uncached input's unskewed delays; types 2 and 3 append their delta to a
    // cached input, type 1 writes its delta over the unskewed delays. A SEQ_BYPASS input's delta is mirrored
    // (its skew moves the data edge, not the clock edge).
    void CalibrateInput(const CDB_ATOM_ITERM* input, int type, int mode,
                        const std::optional<FENRO_DELAY_VECTOR>& present, std::size_t num_corners);
    // Ends a type: for types 1 to 3 prints the extremes per corner and keeps the largest increase.
    void FinishCalibration(int type);

    // The calibrated deltas of an input (entry t-1: type t); null for an input never calibrated.
    const std::vector<FENRO_DELAY_VECTOR>* clock_deltas(const CDB_ATOM_ITERM* input) const;
    // The largest delay increase type 1..3 causes (0 before any calibration).
    int skew_type_max_delay(int type) const { return m_skew_type_max_delay[static_cast<std::size_t>(type - 1)]; }

    // ---- standard deltas ----
    void RecordStdSkewDelta(std::int32_t amount, bool is_register, const FENRO_DELAY_VECTOR& deltas);
    void SetReferenceAmounts(std::int32_t flop_amount, std::int32_t dsp_amount);
    std::int32_t flop_reference_amount() const { return m_std_skew_amount; }
    std::int32_t dsp_reference_amount() const { return m_dsp_std_skew_amount; }
    // Whether the standard delta of `amount` was measured (register or block table).
    bool HasStdSkewDelta(std::int32_t amount, bool is_register) const;
    // Appends one record per corner for `amount` and returns true while the standard-delta form is on
    // (`std_form`); false otherwise. An unmeasured amount is scaled from the reference amount (truncated).
    bool GetStdSkewDelta(FENRO_DELAY_VECTOR& out, std::int32_t amount, bool is_register, bool std_form) const;
    // Whether `slack` cannot absorb the clock-delay change of skew step `step`: from its recorded
    // standard delta when there is one, else from the step itself.
    bool IsSlackBelowSkewDelta(int slack, unsigned step, bool setup, int setup_skew_delta, int hold_skew_delta) const;

    // Empties every table and forgets the reference amounts (their deltas are gone); the largest increases
    // stay.
    void Clear();

private:
    KTL_HASH_LITE<const CDB_ATOM_ITERM*, std::vector<FENRO_DELAY_VECTOR>> m_flop_clk_delay_cache;
    KTL_HASH_LITE<std::int32_t, FENRO_DELAY_VECTOR> m_flop_skew_std_delta;
    KTL_HASH_LITE<std::int32_t, FENRO_DELAY_VECTOR> m_dsp_skew_std_delta;
    std::int32_t m_std_skew_amount = 0;
    std::int32_t m_dsp_std_skew_amount = 0;
    std::array<int, 4> m_skew_type_max_delay{};
    std::array<int, EXTREME_CORNERS> m_max_max_rise{}, m_max_max_fall{}, m_min_min_rise{}, m_min_min_fall{};
};
