/*
 * Measures how far each clock skew type shifts the delays at clock inputs, and answers slack
 * questions from the results. Calibration runs type by type: BeginCalibration resets the running
 * extremes, CalibrateInput turns an input's delays into deltas against its cached unskewed ones,
 * and FinishCalibration logs the extremes and keeps the largest. Two further tables, one for
 * registers and one for DSP inputs, map a skew amount to its recorded deltas. GetStdSkewDelta
 * reads them and scales from a reference amount when the wanted one is absent, while
 * IsSlackBelowSkewDelta compares a slack with the register table.
 */
#include "fitter/fenro/h/fenro_skew_delays.h"

#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"

#include <algorithm>

namespace
{
// Start value of a running maximum, which a measured delta replaces at the first std::max.
// SKEW_NO_MINIMUM does the same for std::min.
constexpr int SKEW_NO_MAXIMUM = -2147483647;
constexpr int SKEW_NO_MINIMUM = 2147483647;

// The change of a clock input's delays from its unskewed ones. A SEQ_BYPASS skew delays the data edge, so
// its effect on the path is the mirror image: a later minimum becomes an earlier maximum and the reverse.
FENRO_4_DELAYS skew_delta_of(const FENRO_4_DELAYS& present, const FENRO_4_DELAYS& unskewed, int mode)
{
    if (mode == SEQ_BYPASS)
        return {unskewed.min_rise - present.min_rise, unskewed.max_rise - present.max_rise,
                unskewed.min_fall - present.min_fall, unskewed.max_fall - present.max_fall};
    return {present.max_rise - unskewed.max_rise, present.min_rise - unskewed.min_rise,
            present.max_fall - unskewed.max_fall, present.min_fall - unskewed.min_fall};
}

// The value of one corner's delta nearest to zero, 0 when its four values have both signs.
int skew_delta_nearest_to_zero(const FENRO_4_DELAYS& delta)
{
    // {40, 30, 50, 35} gives 30, {-40, -30, -50, -35} gives -30, and {20, -5, 10, 0} gives 0.
    const int lo = std::min({delta.max_rise, delta.min_rise, delta.max_fall, delta.min_fall});
    const int hi = std::max({delta.max_rise, delta.min_rise, delta.max_fall, delta.min_fall});
    if (lo < 0 && hi > 0)
        return 0;
    return hi <= 0 ? hi : lo;
}
} // namespace

// The extremes accumulate over the inputs until this runs again, so it belongs before the inputs
// of each type. The delay cache is left alone because later types need the baselines of type 0.
void FENRO_SKEW_DELAYS::BeginCalibration()
{
    m_max_max_rise.fill(SKEW_NO_MAXIMUM);
    m_max_max_fall.fill(SKEW_NO_MAXIMUM);
    m_min_min_rise.fill(SKEW_NO_MINIMUM);
    m_min_min_fall.fill(SKEW_NO_MINIMUM);
}

void FENRO_SKEW_DELAYS::CalibrateInput(const CDB_ATOM_ITERM* input, int type, int mode,
                                       const std::optional<FENRO_DELAY_VECTOR>& present, std::size_t num_corners)
{
    const auto cached = m_flop_clk_delay_cache.find(input);
    if (cached == m_flop_clk_delay_cache.end())
    {
        // An input's first calibration has to be type 0, which stores its baseline. Without delays
        // it gets num_corners default entries, so later types still find a vector of the right
        // size.
        if (type != 0)
            FENRO_INTERNAL_ERROR("index == 0");
        m_flop_clk_delay_cache.insert(input, {present.value_or(FENRO_DELAY_VECTOR(num_corners))});
        return;
    }
    if (!present)
        return;
    std::vector<FENRO_DELAY_VECTOR>& entries = cached->second;
    const FENRO_DELAY_VECTOR& unskewed = entries.front();
    if (present->size() != unskewed.size())
        FENRO_INTERNAL_ERROR("clk_delay_vec.size() == vec_0.size()");
    FENRO_DELAY_VECTOR deltas;
    deltas.reserve(unskewed.size());
    for (std::size_t corner = 0; corner < unskewed.size(); ++corner)
    {
        const FENRO_4_DELAYS delta = skew_delta_of((*present)[corner], unskewed[corner], mode);
        // Each corner's delta is stored, but only the first EXTREME_CORNERS feed the extremes.
        if (corner < EXTREME_CORNERS)
        {
            m_max_max_rise[corner] = std::max(m_max_max_rise[corner], delta.max_rise);
            m_max_max_fall[corner] = std::max(m_max_max_fall[corner], delta.max_fall);
            m_min_min_rise[corner] = std::min(m_min_min_rise[corner], delta.min_rise);
            m_min_min_fall[corner] = std::min(m_min_min_fall[corner], delta.min_fall);
        }
        deltas.push_back(delta);
    }
    // Type 1 overwrites the baseline in entry 0, so an input's other types have to be calibrated
    // before it: a later one would be measured against type 1's deltas. The reference `unskewed`
    // must not be read past this point, as push_back may also reallocate the entries.
    if (type == 1)
        entries.front() = std::move(deltas);
    else
        entries.push_back(std::move(deltas));
}

void FENRO_SKEW_DELAYS::FinishCalibration(int type)
{
    if (type == 0)
        return;
    int largest = SKEW_NO_MAXIMUM;
    for (std::size_t corner = 0; corner < EXTREME_CORNERS; ++corner)
    {
        fenro_msg_debug(1,
                        "Skew Type-%d, Corner-%d, max_max_rise:%d, max_max_fall:%d, min_min_rise:%d, min_min_fall:%d",
                        type, static_cast<int>(corner), m_max_max_rise[corner], m_max_max_fall[corner],
                        m_min_min_rise[corner], m_min_min_fall[corner]);
        largest = std::max({largest, m_max_max_rise[corner], m_max_max_fall[corner]});
    }
    // Type n lands in slot n - 1; type 0 only sets baselines and has no slot. With no delta
    // measured the slot receives SKEW_NO_MAXIMUM.
    m_skew_type_max_delay[static_cast<std::size_t>(type - 1)] = largest;
}

// Null means the input has no cached delays. Entry 0 still holds the raw unskewed delays until
// type 1 has been calibrated.
const std::vector<FENRO_DELAY_VECTOR>* FENRO_SKEW_DELAYS::clock_deltas(const CDB_ATOM_ITERM* input) const
{
    const auto it = m_flop_clk_delay_cache.find(input);
    return it == m_flop_clk_delay_cache.end() ? nullptr : &it->second;
}

void FENRO_SKEW_DELAYS::RecordStdSkewDelta(std::int32_t amount, bool is_register, const FENRO_DELAY_VECTOR& deltas)
{
    (is_register ? m_flop_skew_std_delta : m_dsp_skew_std_delta)[amount] = deltas;
}

void FENRO_SKEW_DELAYS::SetReferenceAmounts(std::int32_t flop_amount, std::int32_t dsp_amount)
{
    m_std_skew_amount = flop_amount;
    m_dsp_std_skew_amount = dsp_amount;
}

// Looks for the exact amount only. After a false here GetStdSkewDelta can still deliver, by
// scaling or by turning to the register table.
bool FENRO_SKEW_DELAYS::HasStdSkewDelta(std::int32_t amount, bool is_register) const
{
    const auto& table = is_register ? m_flop_skew_std_delta : m_dsp_skew_std_delta;
    return table.find(amount) != table.end();
}

bool FENRO_SKEW_DELAYS::GetStdSkewDelta(FENRO_DELAY_VECTOR& out, std::int32_t amount, bool is_register,
                                        bool std_form) const
{
    if (!std_form)
        return false;
    // Without a DSP reference amount, DSP inputs are served from the register table and its
    // reference.
    const bool flop_table = is_register || m_dsp_std_skew_amount == 0;
    const auto& table = flop_table ? m_flop_skew_std_delta : m_dsp_skew_std_delta;
    const std::int32_t reference = flop_table ? m_std_skew_amount : m_dsp_std_skew_amount;
    if (const auto it = table.find(amount); it != table.end())
    {
        out.insert(out.end(), it->second.begin(), it->second.end());
        return true;
    }
    const auto it = table.find(reference);
    if (it == table.end())
        FENRO_INTERNAL_ERROR("delta_iter != m_flop_skew_std_delta.end()");
    const auto scaled = [&](std::int32_t value) {
        // The product is formed in 64 bits and the division truncates toward zero: a delta of 45
        // at reference 100 becomes 90 for amount 200 and 22 for amount 50.
        return static_cast<std::int32_t>(static_cast<std::int64_t>(value) * amount / reference);
    };
    for (const FENRO_4_DELAYS& d : it->second)
        out.push_back({scaled(d.max_rise), scaled(d.min_rise), scaled(d.max_fall), scaled(d.min_fall)});
    return true;
}

bool FENRO_SKEW_DELAYS::IsSlackBelowSkewDelta(int slack, unsigned step, bool setup, int setup_skew_delta,
                                              int hold_skew_delta) const
{
    const auto it = m_flop_skew_std_delta.find(static_cast<std::int32_t>(step));
    // With no recorded deltas the step itself is the yardstick: for step 100 and hold_skew_delta
    // 20, a setup slack under 50 or a hold slack under 120 counts as below.
    if (it == m_flop_skew_std_delta.end())
        return setup ? slack < static_cast<int>(step / 2) : slack - hold_skew_delta - static_cast<int>(step) < 0;
    int d = setup ? SKEW_NO_MINIMUM : SKEW_NO_MAXIMUM;
    // Setup takes the smallest corner value and hold the largest. With corners at 30 and 45 and a
    // setup_skew_delta of 10, the setup limit is 20 and the hold limit 45; hold_skew_delta plays
    // no part in this branch.
    for (const FENRO_4_DELAYS& corner : it->second)
        d = setup ? std::min(d, skew_delta_nearest_to_zero(corner)) : std::max(d, skew_delta_nearest_to_zero(corner));
    if (setup)
        d -= setup_skew_delta;
    return slack < d;
}

void FENRO_SKEW_DELAYS::Clear()
{
    m_flop_clk_delay_cache.clear();
    m_flop_skew_std_delta.clear();
    m_dsp_skew_std_delta.clear();
    m_std_skew_amount = 0;
    m_dsp_std_skew_amount = 0;
}
