/*
 * Serves cell and wire delays for one device, timing model and corner. The constructor fills a
 * table of cell delays once, taking the device's own values first and built-in defaults otherwise,
 * while wire delays are worked out on request from the wire delay table. get_timing_model shares
 * models through a cache that does not keep them alive. Wire lookups go in two steps:
 * get_wire_delay_index packs a routing element into an integer, and get_wire_delay_record unpacks
 * it again.
 */
#include "host/timing/h/fdi_timing_model.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <tuple>

namespace
{
constexpr float FDI_SECONDS_PER_PS = 1e-12f;

// First and last cell types of the routing-register setup/clock-to-output table.
constexpr int FIRST_KELO_CELL_TYPE = 134;
constexpr int LAST_KELO_CELL_TYPE = 204;
constexpr int KELO_TSU_PS = 50;
constexpr int KELO_TCO_PS = 60;

// Models handed out, so one (device, model, corner) gives one object while it is held.
struct MODEL_CACHE
{
    std::mutex mutex;
    // Weak pointers let a model die with its last holder; the expired slot stays in the map and is
    // refilled on the next request.
    std::map<std::tuple<const DEV_DEVICE*, DEV_TIMING_MODEL_ENUM, int>, std::weak_ptr<const FDI_TIMING_MODEL>> models;
};

MODEL_CACHE& model_cache()
{
    static MODEL_CACHE cache;
    return cache;
}
} // namespace

FDI_CELL_DELAY::FDI_CELL_DELAY(float slow_seconds, float fast_seconds)
{
    for (auto& edge : m_delay)
    {
        // Point 0 holds the fast value and point 1 the slow one, the reverse of the parameter
        // order.
        edge[0] = fast_seconds;
        edge[1] = slow_seconds;
    }
}

FDI_CELL_DELAY::FDI_CELL_DELAY(const std::array<std::array<float, 2>, 4>& edge_seconds)
{
    for (int edge = 0; edge < 4; ++edge)
    {
        m_delay[edge][0] = edge_seconds[edge][0];
        m_delay[edge][1] = edge_seconds[edge][1];
    }
}

float FDI_CELL_DELAY::get_delay(int edge, int point, int /*power_tile_setting*/) const
{
    // An edge outside 0 to 3 or a point outside 0 to 1 reads as zero delay instead of indexing
    // past the table.
    if (edge < 0 || edge > 3 || point < 0 || point > 1)
        return 0.0f;
    return m_delay[edge][point];
}

int FDI_TIMING_MODEL::default_cell_delay_ps(int id, bool four_skew_steps)
{
    const auto* const skew_first = std::begin(FDI_CELL_DELAY__FF__CLOCK_SKEW);
    if (const auto* step = std::find(skew_first, std::end(FDI_CELL_DELAY__FF__CLOCK_SKEW), id);
        step != std::end(FDI_CELL_DELAY__FF__CLOCK_SKEW))
    {
        // The position of id in the skew list selects the entry, so the third id gives 350 with
        // three steps and 150 with four. The three-step table has 0 in its unused fourth place.
        constexpr int three_steps[4] = {100, 225, 350, 0};
        constexpr int four_steps[4] = {60, 110, 150, 250};
        return (four_skew_steps ? four_steps : three_steps)[step - skew_first];
    }
    const auto* const rowclock_first = std::begin(FDI_CELL_DELAY__ROWCLOCK_DELAY);
    if (const auto* index = std::find(rowclock_first, std::end(FDI_CELL_DELAY__ROWCLOCK_DELAY), id);
        index != std::end(FDI_CELL_DELAY__ROWCLOCK_DELAY))
    {
        constexpr int rowclock_delays[4] = {100, 225, 350, 475};
        return rowclock_delays[index - rowclock_first];
    }
    switch (id)
    {
    case 42: return 240; // LEIM A to LUT
    case 43: return 200; // LEIM B
    case 120:
    case 121: return 160; // LEIM C0, C1
    case 122:
    case 123: return 120; // LEIM D0, D1
    case 124: return 80;  // LEIM E
    case 125: return 40;  // LEIM F
    case 98: return 0;    // wire-LUT to FF
    case FDI_CELL_DELAY__DATAIN__FF__TOP:
    case FDI_CELL_DELAY__LEIMA__LUT_BYPASS:
    case FDI_CELL_DELAY__LEIMB__LUT_BYPASS: return 30; // bypass delays (130 - 56, 131 - 56) are 0
    case 100:
    case 101: return 20; // FF to LABOUT 0/1
    case 103:
    case 104: return 80; // combout to LABOUT 0/1
    case 106:
    case 107: return 80; // sumout to LABOUT 0/1
    case 225:
    case 226: return 25; // to LUT6 / LUT5 out
    case FDI_CELL_DELAY__FF__TSU: return 50;
    case FDI_CELL_DELAY__FF__TH: return 20;
    case FDI_CELL_DELAY__FF__TCO: return 60;
    case FDI_CELL_DELAY__BLOCK__TCO: return 150;
    case FDI_CELL_DELAY__BLOCK__COMB: return 300;
    case FDI_CELL_DELAY__AIC4: return 90;
    case FDI_CELL_DELAY__AIC8: return 130;
    default: break;
    }
    // Ids not matched above repeat in groups of three from 134, and the middle one of each group
    // is the clock-to-output. So 134 and 136 give 50, while 135 and 204 give 60.
    if (id >= FIRST_KELO_CELL_TYPE && id <= LAST_KELO_CELL_TYPE)
        return (id - FIRST_KELO_CELL_TYPE) % 3 == 1 ? KELO_TCO_PS : KELO_TSU_PS;
    return 0;
}

FDI_TIMING_MODEL::FDI_TIMING_MODEL(const DEVICE_DESCRIPTION& description, DEV_TIMING_MODEL_ENUM model,
                                   FDI_CORNER corner)
    : m_model(model), m_corner(corner), m_wire_delays(description.element_delays, description.corner_scales)
{
    const DEVICE_CORNER_SCALES& scales = description.corner_scales;
    const double corner_scale = corner == FDI_CORNER_FAST ? scales.fast : 1.0;
    const bool four_skew_steps = description.traits.count(DEV_TRAIT_FOUR_STEP_SKEW) != 0;
    for (int id = 0; id < FDI_CELL_DELAY_MAX; ++id)
    {
        // A device entry wins even when it is 0; the default applies only where the id is absent.
        const auto it = description.cell_delays_ps.find(id);
        const int ps = it == description.cell_delays_ps.end() ? default_cell_delay_ps(id, four_skew_steps) : it->second;
        // The corner factor applies to both points and the min factor to the fast point only. A
        // 100 ps cell at a fast scale of 0.5 and a min scale of 0.8 stores 50 ps as slow and 40 ps
        // as fast.
        const double slow = ps * corner_scale;
        m_cells[id] = FDI_CELL_DELAY(static_cast<float>(slow) * FDI_SECONDS_PER_PS,
                                     static_cast<float>(slow * scales.min) * FDI_SECONDS_PER_PS);
    }
}

const FDI_CELL_DELAY* FDI_TIMING_MODEL::get_cell_delay(int cell_delay_id, int /*kind*/) const
{
    if (cell_delay_id < 0 || cell_delay_id >= FDI_CELL_DELAY_MAX)
        return nullptr;
    // The pointer refers into this model, so the caller must keep holding the model while using
    // it.
    return &m_cells[cell_delay_id];
}

const FDI_CELL_DELAY* FDI_TIMING_MODEL::get_lut_cell_delay(int lut_input, int /*output*/) const
{
    if (lut_input < 0 || lut_input >= static_cast<int>(std::size(FDI_CELL_DELAY__LUT_INPUT)))
        return nullptr;
    return get_cell_delay(FDI_CELL_DELAY__LUT_INPUT[lut_input]);
}

std::shared_ptr<const FDI_TIMING_MODEL> FDI_TIMING_MODEL::get_timing_model(DEV_DEVICE_ENUM device_enum,
                                                                           DEV_TIMING_MODEL_ENUM model, int corner,
                                                                           bool* is_real_model, bool* is_fully_sampled,
                                                                           bool, bool, bool)
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // A request for a device other than the current one is treated like having no device: it gets
    // a model built from an empty description, and is_real_model reports false.
    if (device != nullptr && device->get_basic_info()->get_device_enum() != device_enum)
        device = nullptr;
    if (is_real_model != nullptr)
        *is_real_model = device != nullptr;
    if (is_fully_sampled != nullptr)
        *is_fully_sampled = true;

    // Any corner value but the fast one becomes slow before it enters the key, so such requests
    // share one model.
    const auto fdi_corner = corner == FDI_CORNER_FAST ? FDI_CORNER_FAST : FDI_CORNER_SLOW;
    MODEL_CACHE& cache = model_cache();
    // The lock stays held while a model is built, so two threads asking for the same key cannot
    // create two objects.
    std::lock_guard lock(cache.mutex);
    auto& slot = cache.models[{device, model, fdi_corner}];
    if (auto held = slot.lock())
        return held;
    auto created = std::make_shared<const FDI_TIMING_MODEL>(
        device != nullptr ? device->get_description() : DEVICE_DESCRIPTION{}, model, fdi_corner);
    slot = created;
    return created;
}

int FDI_TIMING_MODEL::get_wire_delay_index(int gid) const
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr)
        return -1;
    const DYGR_ROUTE_ELEMENT* element = device->get_dygr_die_info()->get_route_info()->get_route_element(gid);
    if (element == nullptr)
        return -1;
    const DYGR_ROUTE_NODE node = element->get_route_node();
    const DEVICE_WIRE_DELAY entry = m_wire_delays.get_entry(static_cast<DEV_ELEMENT_ENUM>(node.element));
    // An element priced at zero gets the invalid index, while a missing device or unknown gid
    // gives -1.
    if (entry.base_ps == 0 && entry.per_tile_ps == 0)
        return INVALID_WIRE_DELAY_INDEX;
    // The low 256 values hold the length and the rest the element, so element 3 with length 4
    // becomes 772. Capping at 255 stops a longer wire from spilling into the element number.
    return node.element * 256 + std::min(node.length, 255);
}

FDI_WIRE_DELAY_RECORD FDI_TIMING_MODEL::get_wire_delay_record(int index) const
{
    // Reverses the packing and so expects an index that get_wire_delay_index built: 772 yields
    // element 3 and length 4.
    const auto element = static_cast<DEV_ELEMENT_ENUM>(index / 256);
    const std::array<std::int64_t, 4> delays = m_wire_delays.get_4_delays_ps(element, index % 256, m_corner);
    // Position 2 is the max rise, in picoseconds at this model's corner.
    return {index, static_cast<float>(delays[2])};
}

std::array<float, 4> FDI_TIMING_MODEL::get_scaling_ratios(const FDI_TIMING_MODEL& other, int, int, int) const
{
    // Transitions scale alike in every model; only the corner factor differs.
    const auto corner_factor = [](const FDI_TIMING_MODEL& model) {
        return model.m_corner == FDI_CORNER_FAST ? model.m_wire_delays.get_corner_scales().fast : 1.0;
    };
    // The factor converts this model's delays into the other's. From slow to fast with a fast
    // scale of 0.5 it is 0.5, and in the opposite direction 2.
    const auto ratio = static_cast<float>(corner_factor(other) / corner_factor(*this));
    return {ratio, ratio, ratio, ratio};
}
