#pragma once
// The clock-delay steps a skew run may give a clock input, in picoseconds, by kind of input: the register
// steps (three, or four on a device with the four-step trait), the row-clock steps of blocks and routing
// registers, and the fine steps of the ideal clock-edge flow. A step's position in its table is its skew
// index. The tables also map a skew value back to its index, and split a cascaded value (a register step
// plus a row-clock step) into its two indexes.

#include "fitter/fenro/h/fenro_cell_mode.h"
#include "kcore/h/ktl_hash_lite_sys.h"

#include <cstdint>
#include <utility>
#include <vector>

// What decides which tables a skew core loads; taken once, when the core is built.
struct FENRO_SKEW_TABLE_CHOICE
{
    int strategy = 0;                // the phase's strategy (1024: skew-based RACAD)
    bool four_skew_device = false;   // the base device has device trait 58
    bool ideal_flow = false;         // the ideal clock-edge flow is on at construction
    bool ideal_positive_only = true; // fenro_idea_skew_positive_only
    bool cascade = false;            // fenro_call_cascade_skew_opt on a four-step device
};

// The two forms of the value-to-index maps.
enum class FENRO_SKEW_MAP_FORM
{
    DISCRETE, // the register and row-clock steps
    IDEAL,    // the fine steps of the ideal flow, both directions
};

// The cascaded values a run can reach.
enum class FENRO_CASCADE_FORM
{
    NONE,
    STANDARD_DELTA, // global skew outside the incremental mode
    CASCADE,        // register step plus row-clock step on a four-step device
};

using FENRO_SKEW_INDEX_MAP = KTL_HASH_LITE<std::int32_t, std::uint8_t>;

class FENRO_SKEW_TABLES
{
public:
    explicit FENRO_SKEW_TABLES(const FENRO_SKEW_TABLE_CHOICE& choice);

    // The cell modes whose registers have four steps on a four-step device (mask 0x8B6 over the mode).
    static bool is_four_skew_kind(int mode) { return mode > 0 && mode < 32 && ((0x8B6U >> mode) & 1U) != 0; }
    // A 4-skew kind on a four-step device.
    bool is_four_skew(int mode) const { return m_four_skew_device && is_four_skew_kind(mode); }

    // Rebuilds the three value-to-index maps; an insertion keeps the first position of a repeated value.
    void BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM form);
    // Adds the pairs of a cascade form, each only when its value is absent.
    void FillCascadeValueMap(FENRO_CASCADE_FORM form);
    void ClearCascadeValueMap() { m_cascade_value_index_map.clear(); }

    // The index of a value: the row-clock map for a non-register (or a DIM_FF register), else the 4-skew
    // map in the ideal flow or for a 4-skew register, else the 3-skew map. A missing value is an internal
    // error.
    std::uint8_t GetSkewIndex(std::int32_t value, bool is_register, bool is_4skew, bool ideal_flow) const;
    // Splits a cascaded value into {register index, row-clock index} while `cascading` (local cascading is
    // active or the standard-delta form is on); a value that is not cascaded, or an empty cascade map, leaves
    // the pair untouched. The row-clock remainder must be a row-clock step.
    void SplitCascadeValue(std::pair<std::uint8_t, std::uint8_t>& split, std::int32_t value, bool is_4skew,
                           bool cascading) const;
    // The ideal step of an index in the increasing direction: 0 for mode 0 or above DIM_FF; the block
    // steps for blocks and DIM_FF; the fine register steps for a 4-skew register; else the 3-step list.
    std::int32_t GetSkewStepValue(unsigned index, int mode) const;
    // The device setting a modelled skew of `value` ps is committed as: the largest setting whose delay does not
    // exceed it, among the row-clock steps (blocks and DIM_FF registers) or the register's own four-step or
    // three-step settings. Rounding down keeps every committed clock no later than the analysis saw it.
    static std::uint8_t CommittedSetting(std::int32_t value, bool row_clock, bool is_4skew);
    // The nominal delay of a device setting (row-clock step, or a four-step or three-step register setting),
    // whatever step lists the tables hold.
    static std::int32_t DeviceSettingDelay(unsigned setting, bool row_clock, bool is_4skew);
    // The delay of a register's own step (0 for index 0): the four-step list for a 4-skew register, else
    // the three-step list. An index beyond the list is an internal error.
    std::int32_t register_step_delay(unsigned index, bool is_4skew) const;
    // The delay of a row-clock step (0 for index 0).
    std::int32_t row_clock_step_delay(unsigned index) const;

    const std::vector<std::int32_t>& flop_3skew_values() const { return m_flop_3skew_values; }
    const std::vector<std::int32_t>& flop_4skew_values() const { return m_flop_4skew_values; }
    const std::vector<std::int32_t>& dsp_skew_values() const { return m_dsp_skew_values; }
    const std::vector<std::int32_t>& dsp_4skew_values() const { return m_dsp_4skew_values; }
    const std::vector<std::int32_t>& ideal_flop_inc_values() const { return m_ideal_flop_inc_values; }
    const std::vector<std::int32_t>& ideal_dsp_inc_values() const { return m_ideal_dsp_inc_values; }
    const std::vector<std::int32_t>& ideal_flop_dec_values() const { return m_ideal_flop_dec_values; }
    const std::vector<std::int32_t>& ideal_dsp_dec_values() const { return m_ideal_dsp_dec_values; }
    const FENRO_SKEW_INDEX_MAP& flop_3skew_value_index_map() const { return m_flop_3skew_value_index_map; }
    const FENRO_SKEW_INDEX_MAP& flop_4skew_value_index_map() const { return m_flop_4skew_value_index_map; }
    const FENRO_SKEW_INDEX_MAP& dsp_skew_value_index_map() const { return m_dsp_skew_value_index_map; }
    const FENRO_SKEW_INDEX_MAP& cascade_value_index_map() const { return m_cascade_value_index_map; }
    // The row-clock steps of this device.
    const std::vector<std::int32_t>& row_clock_values() const
    {
        return m_four_skew_device ? m_dsp_4skew_values : m_dsp_skew_values;
    }
    // Slots per location the loaded tables ask for: 15 for the fine RACAD steps, else 1.
    int num_skew_slots() const { return m_num_skew_slots; }
    bool four_skew_device() const { return m_four_skew_device; }

private:
    bool m_four_skew_device;
    int m_num_skew_slots = 1;
    std::vector<std::int32_t> m_flop_3skew_values;
    std::vector<std::int32_t> m_flop_4skew_values;
    std::vector<std::int32_t> m_dsp_skew_values;
    std::vector<std::int32_t> m_dsp_4skew_values;
    std::vector<std::int32_t> m_ideal_flop_inc_values;
    std::vector<std::int32_t> m_ideal_dsp_inc_values;
    std::vector<std::int32_t> m_ideal_flop_dec_values;
    std::vector<std::int32_t> m_ideal_dsp_dec_values;
    FENRO_SKEW_INDEX_MAP m_flop_3skew_value_index_map;
    FENRO_SKEW_INDEX_MAP m_flop_4skew_value_index_map;
    FENRO_SKEW_INDEX_MAP m_dsp_skew_value_index_map;
    FENRO_SKEW_INDEX_MAP m_cascade_value_index_map;
};
