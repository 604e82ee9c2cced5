/*
 * Translates between clock delays and the small indexes that select them, for registers and for
 * row clocks. The constructor picks the step lists from the strategy and flow, BuildSkewIndexMaps
 * then derives the reverse maps from those lists, and FillCascadeValueMap adds the delays that
 * need a register step plus a row-clock step. GetSkewIndex and SplitCascadeValue depend on those
 * maps being built first. DeviceSettingDelay and CommittedSetting read the fixed lists directly
 * and need no maps.
 */
#include "fitter/fenro/h/fenro_skew_tables.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_strategy.h"

#include <string>

namespace
{
// A value's position in its list is its skew index, and each list starts with 0 so that index 0
// adds no delay. Reordering a list would change what stored indexes mean.
const std::vector<std::int32_t> FLOP_3SKEW_STEPS{0, 100, 225, 350};
const std::vector<std::int32_t> FLOP_4SKEW_STEPS{0, 60, 110, 150, 250};
// The four-step list extended by the values a register step plus a row-clock step reach.
const std::vector<std::int32_t> FLOP_4SKEW_CASCADE_STEPS{0, 60, 110, 150, 250, 310, 350, 450, 560};
const std::vector<std::int32_t> ROW_CLOCK_STEPS{0, 100, 200, 500};
const std::vector<std::int32_t> RACAD_FINE_STEPS{0, 25, 50, 75, 110, 150, 200, 250, 300, 350, 410, 500, 600, 750, 900};
const std::vector<std::int32_t> RACAD_IDEAL_STEPS{0,   25,  50,  75,  110, 150, 200, 250, 300,
                                                  350, 400, 510, 580, 660, 750, 850, 950, 1100};
const std::vector<std::int32_t> IDEAL_FLOP_STEPS{0,   30,  60,  75,  110, 150, 200, 250, 330,
                                                 380, 420, 500, 550, 600, 650, 700, 800, 900};
const std::vector<std::int32_t> IDEAL_DSP_STEPS{0, 50, 100, 200, 300, 400, 500, 700};
// Matches the 15 entries of RACAD_FINE_STEPS. The constructor uses the same slot count with the
// 18-entry RACAD_IDEAL_STEPS.
constexpr int FINE_STEP_SLOTS = 15;

std::vector<std::int32_t> negated_steps(const std::vector<std::int32_t>& steps)
{
    std::vector<std::int32_t> result;
    result.reserve(steps.size());
    for (const std::int32_t step : steps)
        result.push_back(-step);
    return result;
}

void map_step_positions(FENRO_SKEW_INDEX_MAP& map, const std::vector<std::int32_t>& steps)
{
    // Positions are stored in eight bits, so a list can hold at most 256 steps before indexes
    // wrap.
    for (std::size_t i = 0; i < steps.size(); ++i)
        map.insert(steps[i], static_cast<std::uint8_t>(i));
}

// Needs an exact match: a delay between two steps is an internal error and is not rounded.
std::uint8_t lookup_skew_index(const FENRO_SKEW_INDEX_MAP& map, std::int32_t value, const char* assertion)
{
    const auto it = map.find(value);
    if (it == map.end())
        FENRO_INTERNAL_ERROR(assertion);
    return it->second;
}

std::int32_t skew_step_of(const std::vector<std::int32_t>& steps, unsigned index)
{
    if (index >= steps.size())
        FENRO_INTERNAL_ERROR("skew index " + std::to_string(index) + " beyond its step table of " +
                             std::to_string(steps.size()));
    return steps[index];
}
} // namespace

FENRO_SKEW_TABLES::FENRO_SKEW_TABLES(const FENRO_SKEW_TABLE_CHOICE& choice)
    : m_four_skew_device(choice.four_skew_device)
{
    const bool racad = choice.strategy == FENRO_STRATEGY_SKEW_RACAD;
    // The ideal lists are filled for the ideal positive-only flow and for racad, and the discrete
    // lists in the remaining case. Ideal flow without positive-only therefore falls to racad or to
    // the discrete lists.
    if (choice.ideal_flow && choice.ideal_positive_only)
    {
        m_ideal_flop_inc_values = racad ? RACAD_IDEAL_STEPS : IDEAL_FLOP_STEPS;
        m_ideal_dsp_inc_values = racad ? RACAD_IDEAL_STEPS : IDEAL_DSP_STEPS;
        if (racad)
            m_num_skew_slots = FINE_STEP_SLOTS;
    }
    else if (racad)
    {
        m_ideal_flop_inc_values = RACAD_FINE_STEPS;
        m_ideal_dsp_inc_values = RACAD_FINE_STEPS;
        m_num_skew_slots = FINE_STEP_SLOTS;
    }
    else
    {
        m_flop_3skew_values = FLOP_3SKEW_STEPS;
        // Both conditions are needed for the extended list, whose entries from index 5 up can't be
        // reached by a register step alone.
        m_flop_4skew_values = choice.cascade && choice.four_skew_device ? FLOP_4SKEW_CASCADE_STEPS : FLOP_4SKEW_STEPS;
        m_dsp_skew_values = ROW_CLOCK_STEPS;
        m_dsp_4skew_values = ROW_CLOCK_STEPS;
    }
    // Negating entry by entry keeps positions aligned, so one index stands for the same size of
    // step in either direction.
    m_ideal_flop_dec_values = negated_steps(m_ideal_flop_inc_values);
    m_ideal_dsp_dec_values = negated_steps(m_ideal_dsp_inc_values);
}

// Clears and refills the maps, so it must run again if the lists change. The cascade map is left
// alone.
void FENRO_SKEW_TABLES::BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM form)
{
    m_flop_3skew_value_index_map.clear();
    m_flop_4skew_value_index_map.clear();
    m_dsp_skew_value_index_map.clear();
    map_step_positions(m_flop_3skew_value_index_map, m_flop_3skew_values);
    if (form == FENRO_SKEW_MAP_FORM::DISCRETE)
    {
        if (m_four_skew_device)
            map_step_positions(m_flop_4skew_value_index_map, m_flop_4skew_values);
        map_step_positions(m_dsp_skew_value_index_map, row_clock_values());
        return;
    }
    // Both signs map to one index: in IDEAL_FLOP_STEPS, 150 and -150 both give 5. The sign is lost
    // here, so a caller that needs the direction has to keep it. Zero is inserted twice with the
    // same index 0.
    for (std::size_t i = 0; i < m_ideal_flop_inc_values.size(); ++i)
    {
        m_flop_4skew_value_index_map.insert(m_ideal_flop_dec_values[i], static_cast<std::uint8_t>(i));
        m_flop_4skew_value_index_map.insert(m_ideal_flop_inc_values[i], static_cast<std::uint8_t>(i));
    }
    for (std::size_t i = 0; i < m_ideal_dsp_inc_values.size(); ++i)
    {
        m_dsp_skew_value_index_map.insert(m_ideal_dsp_dec_values[i], static_cast<std::uint8_t>(i));
        m_dsp_skew_value_index_map.insert(m_ideal_dsp_inc_values[i], static_cast<std::uint8_t>(i));
    }
}

// Stores the register index for each cascaded delay; SplitCascadeValue works out the row-clock
// part. Existing entries are not cleared first, and a form other than these two adds nothing.
void FENRO_SKEW_TABLES::FillCascadeValueMap(FENRO_CASCADE_FORM form)
{
    static constexpr std::pair<std::int32_t, std::uint8_t> standard_delta[] = {{90, 0},  {130, 1}, {180, 2}, {200, 2},
                                                                               {220, 3}, {300, 4}, {320, 4}, {340, 4}};
    // 310 = 110 + 200, 350 = 150 + 200, 450 = 250 + 200, 560 = 60 + 500.
    static constexpr std::pair<std::int32_t, std::uint8_t> cascade[] = {{310, 2}, {350, 3}, {450, 4}, {560, 1}};
    if (form == FENRO_CASCADE_FORM::STANDARD_DELTA)
        for (const auto& [value, index] : standard_delta)
            m_cascade_value_index_map.insert(value, index);
    else if (form == FENRO_CASCADE_FORM::CASCADE)
        for (const auto& [value, index] : cascade)
            m_cascade_value_index_map.insert(value, index);
}

namespace
{
const std::vector<std::int32_t>& device_settings(bool row_clock, bool is_4skew)
{
    // The row clock is tested first, so is_4skew has no effect on it.
    return row_clock ? ROW_CLOCK_STEPS : is_4skew ? FLOP_4SKEW_STEPS : FLOP_3SKEW_STEPS;
}
} // namespace

// Uses the device's plain lists even when cascading is on, so four-skew setting 5 is out of range
// here although the extended list has an index 5.
std::int32_t FENRO_SKEW_TABLES::DeviceSettingDelay(unsigned setting, bool row_clock, bool is_4skew)
{
    return skew_step_of(device_settings(row_clock, is_4skew), setting);
}

std::uint8_t FENRO_SKEW_TABLES::CommittedSetting(std::int32_t value, bool row_clock, bool is_4skew)
{
    const std::vector<std::int32_t>& steps = device_settings(row_clock, is_4skew);
    std::uint8_t setting = 0;
    // Finds the largest step not above value, which relies on ascending lists: 240 with four skews
    // stops at 150 and gives setting 3. Anything below the first real step gives 0, and anything
    // above the last gives the last.
    for (std::size_t i = 1; i < steps.size() && steps[i] <= value; ++i)
        setting = static_cast<std::uint8_t>(i);
    return setting;
}

std::uint8_t FENRO_SKEW_TABLES::GetSkewIndex(std::int32_t value, bool is_register, bool is_4skew, bool ideal_flow) const
{
    if (!is_register)
        return lookup_skew_index(m_dsp_skew_value_index_map, value, "value_iter != m_dsp_skew_value_index_map.end()");
    // In the ideal flow the register steps live in the four-skew map whatever the device, because
    // BuildSkewIndexMaps puts them there.
    if (ideal_flow || is_4skew)
        return lookup_skew_index(m_flop_4skew_value_index_map, value,
                                 "value_iter != m_flop_4skew_value_index_map.end()");
    return lookup_skew_index(m_flop_3skew_value_index_map, value, "value_iter != m_flop_3skew_value_index_map.end()");
}

// Leaves split as the caller set it when cascading is off or the delay is no cascade value, so the
// caller must fill it beforehand.
void FENRO_SKEW_TABLES::SplitCascadeValue(std::pair<std::uint8_t, std::uint8_t>& split, std::int32_t value,
                                          bool is_4skew, bool cascading) const
{
    if (!cascading)
        return;
    const auto it = m_cascade_value_index_map.find(value);
    if (it == m_cascade_value_index_map.end())
        return;
    const std::uint8_t register_index = it->second;
    // The row clock supplies what the register step leaves over: 450 maps to register index 4
    // (250), the remaining 200 is row-clock index 2, and split becomes {4, 2}.
    const std::int32_t remainder = value - register_step_delay(register_index, is_4skew);
    split = {register_index, lookup_skew_index(m_dsp_skew_value_index_map, remainder,
                                               "value_iter != m_dsp_skew_value_index_map.end()")};
}

// Gives the positive step for an index, so a decrease has to be negated by the caller. Block modes
// read the DSP list and register modes a flop list; an index past the end is an internal error.
std::int32_t FENRO_SKEW_TABLES::GetSkewStepValue(unsigned index, int mode) const
{
    switch (mode)
    {
    case INVALID_FENRO_CELL_MODE: return 0;
    case VLT_LATRAM:
    case VLT_RAM:
    case VLT_DSP:
    case FP_MAC:
    case DIM_FF: return skew_step_of(m_ideal_dsp_inc_values, index);
    default: break;
    }
    // Modes numbered after DIM_FF have no step list, so this relies on the order of the mode
    // values.
    if (mode > DIM_FF)
        return 0;
    return skew_step_of(is_four_skew(mode) ? m_ideal_flop_inc_values : m_flop_3skew_values, index);
}

std::int32_t FENRO_SKEW_TABLES::register_step_delay(unsigned index, bool is_4skew) const
{
    // Index 0 is answered without the list, so it works even when the list is empty.
    return index == 0 ? 0 : skew_step_of(is_4skew ? m_flop_4skew_values : m_flop_3skew_values, index);
}

std::int32_t FENRO_SKEW_TABLES::row_clock_step_delay(unsigned index) const
{
    return index == 0 ? 0 : skew_step_of(row_clock_values(), index);
}
