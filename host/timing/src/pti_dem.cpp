/*
 * Estimates interconnect delay from tile distance, without needing a finished route. The
 * constructor turns the device's wire list into per-axis tables of the cheapest cost for each
 * distance, then tabulates the four scaled delays for the expected range of estimates. Queries
 * work in slow-corner picoseconds and convert to the model's corner, in seconds, as the last step.
 * Models are cached per device and corner and are shared by all callers of get_instance.
 */
#include "host/timing/h/pti_dem.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/cdb_atom_node.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

namespace
{
constexpr float PTI_SECONDS_PER_PS = 1e-12f;
// Per-tile cost on an axis the device gives no wire.
constexpr int NO_WIRE_TILE_PS = 100;

struct INSTANCES
{
    std::mutex mutex;
    // Models sit behind unique_ptr, so the raw pointers that get_instance hands out stay valid
    // when the vector grows.
    std::vector<std::pair<const DEV_DEVICE*, std::unique_ptr<PTI_DEM>>> models;
};

INSTANCES& instances()
{
    static INSTANCES all;
    return all;
}

// Cheapest cost of covering 0..max_distance tiles with the wires (length, cost), overshoot allowed.
std::vector<int> cover_costs(const std::vector<std::pair<int, int>>& wires, int max_distance)
{
    // best[0] stays 0 and each later entry builds on shorter distances. With wires (1, 30) and (4,
    // 60), distances 1 to 5 cost 30, 60, 60, 60 and 90: distance 3 is cheaper by overshooting with
    // the long wire than with three short ones, which cost 90.
    std::vector<int> best(static_cast<std::size_t>(max_distance) + 1, 0);
    for (int d = 1; d <= max_distance; ++d)
    {
        int cheapest = wires.empty() ? d * NO_WIRE_TILE_PS : INT_MAX;
        // Lengths must be positive, or the lookup would read the entry still being computed; the
        // constructor filters out the others.
        for (const auto& [length, cost] : wires)
            cheapest = std::min(cheapest, cost + best[static_cast<std::size_t>(std::max(0, d - length))]);
        best[static_cast<std::size_t>(d)] = cheapest;
    }
    return best;
}

// Tile position of a placed atom; false when unplaced.
bool atom_position(const DEV_DEVICE& device, const CDB_ATOM_NODE& atom, int& x, int& y)
{
    const int location = atom.get_location_index();
    // The sign of the location index selects the lookup: zero and above is a place block, while a
    // negative one must be a routing gid.
    if (location >= 0)
    {
        const DYGR_PLACE_BLOCK* block = device.get_dygr_die_info()->get_place_info()->get_place_block(location);
        if (block == nullptr)
            return false;
        x = block->get_x();
        y = block->get_y();
        return true;
    }
    if (!dev_is_routing_gid(location))
        return false;
    const DYGR_ROUTE_ELEMENT* element = device.get_dygr_die_info()->get_route_info()->get_route_element(location);
    if (element == nullptr)
        return false;
    x = element->get_x();
    y = element->get_y();
    return true;
}
} // namespace

// Like the other default callbacks below, this returns false to say it has no answer and leaves
// its output arguments untouched. A caller therefore has to test the return value before it reads
// the outputs.
bool PTI_DEM::CONNECTION_CALLBACKS::get_endpoints(std::int16_t&, std::int16_t&, std::int16_t&, std::int16_t&, int, int)
{
    return false;
}
bool PTI_DEM::CONNECTION_CALLBACKS::get_endpoints_xyz(std::int16_t&, std::int16_t&, std::int16_t&, std::int16_t&,
                                                      std::int16_t&, std::int16_t&, int, int)
{
    return false;
}
bool PTI_DEM::CONNECTION_CALLBACKS::get_source_location_index(int&)
{
    return false;
}
bool PTI_DEM::CONNECTION_CALLBACKS::is_dedicated(bool&)
{
    return false;
}
bool PTI_DEM::CONNECTION_CALLBACKS::is_global(bool&)
{
    return false;
}
bool PTI_DEM::CONNECTION_CALLBACKS::is_intra_lab(bool&)
{
    return false;
}
bool PTI_DEM::CONNECTION_CALLBACKS::get_source_port(int&)
{
    return false;
}
bool PTI_DEM::CONNECTION_CALLBACKS::is_packed_register(bool&)
{
    return false;
}
bool PTI_DEM::CONNECTION_CALLBACKS::get_fanout_count(int&)
{
    return false;
}
bool PTI_DEM::CONNECTION_CALLBACKS::get_sink_port(int&)
{
    return false;
}
bool PTI_DEM::CONNECTION_CALLBACKS::get_route_hint(int&)
{
    return false;
}
bool PTI_DEM::CONNECTION_CALLBACKS::get_delay_override(float&)
{
    return false;
}

PTI_DEM* PTI_DEM::get_instance(const CMP_FACADE*, int model)
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr)
        return nullptr;
    // A model number other than FDI_CORNER_FAST selects the slow corner.
    const FDI_CORNER corner = model == FDI_CORNER_FAST ? FDI_CORNER_FAST : FDI_CORNER_SLOW;
    INSTANCES& all = instances();
    std::lock_guard lock(all.mutex);
    const DEVICE_DESCRIPTION& description = device->get_description();
    // The device pointer alone is not enough for a match: name, family and grid size must agree
    // too, so a description that changed behind the same address gets a new model. The earlier
    // model stays in the list, which keeps pointers to it valid.
    for (auto& [owner, dem] : all.models)
        if (owner == device && dem->m_corner == corner && dem->m_device_name == description.name &&
            dem->m_base_family == description.base_family && dem->m_nx == description.nx && dem->m_ny == description.ny)
            return dem.get();
    all.models.emplace_back(device, std::make_unique<PTI_DEM>(*device, corner));
    return all.models.back().second.get();
}

PTI_DEM::PTI_DEM(const DEV_DEVICE& device, FDI_CORNER corner)
    : m_corner(corner), m_table(device.get_description().element_delays, device.get_description().corner_scales)
{
    const DEVICE_DESCRIPTION& description = device.get_description();
    m_device_name = description.name;
    m_base_family = description.base_family;
    m_nx = description.nx;
    m_ny = description.ny;
    m_lab_line_and_leim_ps = m_table.get_delay_ps(DEV_ELEMENT_LAB_LINE, 0) + m_table.get_delay_ps(DEV_ELEMENT_LEIM, 0);
    // At least 1, because get_global_connection_delay divides by it.
    m_row_region_height = std::max(description.row_region_height, 1);
    m_io_column.resize(static_cast<std::size_t>(m_nx), false);
    // Grid columns beyond the described ones keep the initial false, so they count as non-IO.
    for (int x = 0; x < m_nx && x < static_cast<int>(description.columns.size()); ++x)
        m_io_column[static_cast<std::size_t>(x)] = description.column_kind(x) == DEVICE_COLUMN_KIND::IO;

    // Tables are indexed by axis (0 horizontal, 1 vertical) and by whether long wires may be used;
    // index 0 of the second leaves them out.
    for (int axis = 0; axis < 2; ++axis)
        for (int long_wires = 0; long_wires < 2; ++long_wires)
        {
            std::vector<std::pair<int, int>> wires;
            for (const DEVICE_WIRE_DESCRIPTION& wire : description.wires)
            {
                const bool on_axis = wire.axis == (axis == 0 ? DEVICE_WIRE_AXIS::H : DEVICE_WIRE_AXIS::V);
                if (!on_axis || wire.length <= 0 ||
                    (long_wires == 0 && dev_is_long_wire(description.base_family, wire.element)))
                    continue;
                // Each wire used pays for the switch into it as well as for its own delay.
                wires.emplace_back(wire.length, SWITCH_PS + m_table.get_delay_ps(wire.element, wire.length));
            }
            // The table reaches the full grid size, one tile more than the largest distance
            // between two tiles on the grid.
            m_axis_ps[axis][long_wires] = cover_costs(wires, std::max(axis == 0 ? m_nx : m_ny, 1));
        }

    for (const DEVICE_WIRE_DESCRIPTION& wire : description.wires)
    {
        // Builds a length lookup indexed by element. Gaps hold 0, and when an element appears more
        // than once the last usable wire wins.
        if (wire.length <= 0 || wire.axis == DEVICE_WIRE_AXIS::NONE || wire.element < 0)
            continue;
        const std::size_t element = static_cast<std::size_t>(wire.element);
        if (element >= m_wire_length.size())
            m_wire_length.resize(element + 1, 0);
        m_wire_length[element] = static_cast<std::int16_t>(std::min(wire.length, int{INT16_MAX}));
    }

    // Every estimate lies between 0 and the dearest cover of both axes plus the LAB line and LEIM.
    int largest_estimate = m_lab_line_and_leim_ps;
    for (int axis = 0; axis < 2; ++axis)
    {
        int dearest = 0;
        for (const std::vector<int>& costs : m_axis_ps[axis])
            dearest = std::max(dearest, *std::max_element(costs.begin(), costs.end()));
        largest_estimate += dearest;
    }
    // The extra entry makes the largest estimate itself a valid index. The clamp bounds the memory
    // used; estimates beyond the table are scaled on demand by scaled_estimate.
    const int tabulated = std::clamp(largest_estimate + 1, 0, MAX_TABULATED_ESTIMATES);
    m_scaled_estimates.reserve(static_cast<std::size_t>(tabulated));
    for (int ps = 0; ps < tabulated; ++ps)
        m_scaled_estimates.push_back(scaled(ps));
}

// Reads the tabulated result when the estimate is within the table and computes it otherwise, so
// negative or very large values still get an answer, only more slowly.
PTI_DEM::IC_DELAY PTI_DEM::scaled_estimate(int slow_max_rise_ps) const
{
    return slow_max_rise_ps >= 0 && static_cast<std::size_t>(slow_max_rise_ps) < m_scaled_estimates.size()
               ? m_scaled_estimates[static_cast<std::size_t>(slow_max_rise_ps)]
               : scaled(slow_max_rise_ps);
}

// The table scales one slow maximum-rise value into four delays for this model's corner; they are
// whole picoseconds until converted to seconds here.
PTI_DEM::IC_DELAY PTI_DEM::scaled(double slow_max_rise_ps) const
{
    const std::array<std::int64_t, 4> ps = m_table.scale_ps(slow_max_rise_ps, m_corner);
    IC_DELAY delay;
    for (std::size_t i = 0; i < 4; ++i)
        delay.delays[i] = static_cast<float>(ps[i]) * PTI_SECONDS_PER_PS;
    return delay;
}

// Clamps the target onto the grid and picks its two cost tables once, so the result can be reused
// for many sources. The pointers refer to this model's own vectors, so a TARGET must not outlive
// the model.
PTI_DEM::TARGET PTI_DEM::resolve_target(int x2, int y2, bool use_long_wires) const
{
    const int long_index = use_long_wires ? 1 : 0;
    return {clamp_to_axis(x2, m_nx), clamp_to_axis(y2, m_ny), m_axis_ps[0][long_index].data(),
            m_axis_ps[1][long_index].data()};
}

int PTI_DEM::estimate_ps(int x1, int y1, int x2, int y2, bool use_long_wires, DEV_ELEMENT_ENUM element,
                         int direction) const
{
    return estimate_ps(resolve_target(x2, y2, use_long_wires), x1, y1, element, direction);
}

// Always fills in a delay, even for coordinates off the grid. The return value tells whether both
// points were inside, so a caller that ignores it gets an estimate for a clamped target.
bool PTI_DEM::get_xy_delay(IC_DELAY& delay, int x1, int y1, int x2, int y2, bool use_long_wires,
                           DEV_ELEMENT_ENUM element, int direction) const
{
    delay = scaled_estimate(estimate_ps(x1, y1, x2, y2, use_long_wires, element, direction));
    const auto inside = [](int value, int size) { return value >= 0 && value < size; };
    return inside(x1, m_nx) && inside(x2, m_nx) && inside(y1, m_ny) && inside(y2, m_ny);
}

void PTI_DEM::get_estimate_delay(IC_DELAY& delay, int slow_max_rise_ps) const
{
    delay = scaled_estimate(slow_max_rise_ps);
}

void PTI_DEM::get_avg_lab_line_and_leim_delay(IC_DELAY& delay) const
{
    delay = scaled_estimate(m_lab_line_and_leim_ps);
}

bool PTI_DEM::get_io_column_delay(IC_DELAY& delay, int x, int interface_x) const
{
    int columns = 0;
    // Counts the IO columns strictly between the two positions, in either direction. For x 2 and
    // interface_x 5 it looks at columns 3 and 4, so equal or adjacent positions give zero delay
    // and false.
    for (int column = std::min(x, interface_x) + 1; column < std::max(x, interface_x); ++column)
        if (column >= 0 && column < m_nx && m_io_column[static_cast<std::size_t>(column)])
            ++columns;
    delay = scaled_estimate(columns * IO_COLUMN_PS);
    return columns > 0;
}

// Only INTRA_LAB_DELAY_VALUE is answered, with the third of the four scaled delays; other indices
// give 0.
float PTI_DEM::get_delay_value(int index) const
{
    return index == INTRA_LAB_DELAY_VALUE ? scaled_estimate(m_lab_line_and_leim_ps).delays[2] : 0.0f;
}

// Returns 1 when a delay was determined and 0 when the endpoints are unknown, in which case the
// delay stays zero. Answers from the callbacks take precedence over the netlist and placement.
int PTI_DEM::get_connection_delay(IC_DELAY& delay, const CDB_ATOM_ITERM* iterm, CONNECTION_CALLBACKS* callbacks,
                                  int) const
{
    delay = IC_DELAY{};
    bool dedicated = false;
    // A dedicated connection succeeds with the zero delay set above.
    if (callbacks != nullptr && callbacks->is_dedicated(dedicated) && dedicated)
        return 1;

    std::int16_t x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    if (callbacks == nullptr || !callbacks->get_endpoints(x1, y1, x2, y2, 0, 0))
    {
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        const CDB_ATOM_OTERM* source = iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        int sx = -1, sy = -1, dx = -1, dy = -1;
        // A source can only come from a non-null iterm, so the last test may dereference iterm.
        if (device == nullptr || source == nullptr || !atom_position(*device, *source->get_my_node(), sx, sy) ||
            !atom_position(*device, *iterm->get_my_node(), dx, dy))
            return 0;
        x1 = static_cast<std::int16_t>(sx);
        y1 = static_cast<std::int16_t>(sy);
        x2 = static_cast<std::int16_t>(dx);
        y2 = static_cast<std::int16_t>(dy);
    }
    bool intra_lab = false;
    // Moving the sink onto the source makes the distance zero, leaving only the part of the
    // estimate that does not depend on distance.
    if (callbacks != nullptr && callbacks->is_intra_lab(intra_lab) && intra_lab)
        x2 = x1, y2 = y1;
    get_xy_delay(delay, x1, y1, x2, y2, true, DEV_ELEMENT_GENERIC, 9);
    return 1;
}

int PTI_DEM::get_global_connection_delay(IC_DELAY& delay, const CDB_ATOM_ITERM* iterm) const
{
    delay = IC_DELAY{};
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    int x = -1, y = -1;
    if (device == nullptr || iterm == nullptr || !atom_position(*device, *iterm->get_my_node(), x, y))
        return 0;
    // The integer division gives the row region, and each region adds one skew step. With a region
    // height of 10, y 25 lies in region 2 and costs the base plus two steps.
    delay = scaled(ROW_CLOCK_BASE_PS + ROW_CLOCK_SKEW_PS * (y / m_row_region_height));
    return 1;
}
