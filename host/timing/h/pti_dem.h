#pragma once
// Delay estimation model: the interconnect delay a connection will have once routed, from placed
// coordinates alone. Each axis is covered by the cheapest mix of the device's wires of that axis (every
// wire costs a switch plus its own delay from the wire-delay table, overshoot allowed), and a connection
// ends through a LAB line and a LEIM. Both ends in one LAB cost the intra-LAB delay (a LAB line and a LEIM).

#include "host/device/h/dev_constants.h"
#include "host/timing/h/wire_delay_table.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CDB_ATOM_ITERM;
class CMP_FACADE;
class DEV_DEVICE;

class PTI_DEM
{
public:
    // Four delays in seconds: min rise, min fall, max rise, max fall.
    struct IC_DELAY
    {
        std::array<float, 4> delays{};
    };

    // Facts a caller knows better than the model. Each query answers through its out-arguments and
    // returns true when it answered; false (the base answer) lets the model work the fact out itself.
    class CONNECTION_CALLBACKS
    {
    public:
        virtual ~CONNECTION_CALLBACKS() = default;
        virtual bool get_endpoints(std::int16_t& x1, std::int16_t& y1, std::int16_t& x2, std::int16_t& y2, int, int);
        virtual bool get_endpoints_xyz(std::int16_t& x1, std::int16_t& y1, std::int16_t& z1, std::int16_t& x2,
                                       std::int16_t& y2, std::int16_t& z2, int, int);
        virtual bool get_source_location_index(int& location);
        virtual bool is_dedicated(bool& dedicated);
        virtual bool is_global(bool& global);
        virtual bool is_intra_lab(bool& intra_lab);
        virtual bool get_source_port(int& port_type);
        virtual bool is_packed_register(bool& packed);
        virtual bool get_fanout_count(int& fanouts);
        virtual bool get_sink_port(int& port_type);
        virtual bool get_route_hint(int& hint);
        virtual bool get_delay_override(float& seconds);
    };

    // Delay value number of the intra-LAB delay (get_delay_value).
    static constexpr int INTRA_LAB_DELAY_VALUE = 22;
    // Slow-corner max-rise picoseconds of a switch between two wires, and of crossing an I/O column.
    static constexpr int SWITCH_PS = 10;
    static constexpr int IO_COLUMN_PS = 30;

    // The model of the current device at a timing model's corner (0 slow, 1 fast; others read as slow);
    // null without a current device. The instance lives until the process ends. The facade is not
    // consulted.
    static PTI_DEM* get_instance(const CMP_FACADE* cmp, int model);

    PTI_DEM(const DEV_DEVICE& device, FDI_CORNER corner);

    // Estimate from (x1, y1) to (x2, y2), the final LAB line and LEIM included. False (and the estimate
    // of the clamped coordinates) when a coordinate is outside the grid. With `use_long_wires` off the
    // device's long wires are left out. When `element` is one of the device's wires and `direction` a
    // DEV_DIRECTION it drives in, (x1, y1) is its driver tile and the distance is counted from the nearest
    // tile the wire reaches (driver to driver + length that way): the wire drops into the LAB lines of
    // every tile it passes and turns only inside its reach, so that stretch is already paid for.
    bool get_xy_delay(IC_DELAY& delay, int x1, int y1, int x2, int y2, bool use_long_wires, DEV_ELEMENT_ENUM element,
                      int direction) const;
    // The LAB line and LEIM part every estimate ends with.
    void get_avg_lab_line_and_leim_delay(IC_DELAY& delay) const;
    // IO_COLUMN_PS per I/O column strictly between the two x positions; false (zero) when none.
    bool get_io_column_delay(IC_DELAY& delay, int x, int interface_x) const;
    // Max-rise seconds of a delay value: INTRA_LAB_DELAY_VALUE gives the intra-LAB delay, others 0.
    float get_delay_value(int index) const;

    // Estimate of the connection into `iterm` from its driver's placement (callbacks may give the
    // endpoints, intra-LAB-ness and dedication; a dedicated connection costs 0). Returns 1 when estimated
    // from positions, 0 with zero delays when an end is unplaced or the terminal has no driver.
    int get_connection_delay(IC_DELAY& delay, const CDB_ATOM_ITERM* iterm, CONNECTION_CALLBACKS* callbacks, int) const;

    // Delay of a global (clock) connection into `iterm`: ROW_CLOCK_BASE_PS plus ROW_CLOCK_SKEW_PS per row-clock
    // region below the sink's row. 0 (and 0 returned) when the sink is unplaced.
    int get_global_connection_delay(IC_DELAY& delay, const CDB_ATOM_ITERM* iterm) const;
    static constexpr int ROW_CLOCK_BASE_PS = 150;
    static constexpr int ROW_CLOCK_SKEW_PS = 6;

    // Slow-corner max-rise picoseconds of an estimate (what get_xy_delay scales to the corner), from the
    // reach of `element` driving in `direction` when it is a wire (see get_xy_delay).
    int estimate_ps(int x1, int y1, int x2, int y2, bool use_long_wires, DEV_ELEMENT_ENUM element = DEV_ELEMENT_GENERIC,
                    int direction = DEV_DIRECTION_INVALID) const;

    // What estimate_ps reads of its target and of the long-wire choice, worked out once for the many estimates a
    // caller asks toward one target. Valid while the model lives.
    struct TARGET
    {
        int x = 0; // the target's tile, clamped to the grid
        int y = 0;
        const int* axis_x_ps = nullptr; // m_axis_ps of each axis for the long-wire choice
        const int* axis_y_ps = nullptr;
    };
    TARGET resolve_target(int x2, int y2, bool use_long_wires) const;
    // estimate_ps toward a resolved target, the same number. Inline: a caller estimating many nodes toward one
    // target asks it for each, and called through the library's PLT, the call and the spills around it cost more
    // than a tenth of the estimate.
    [[gnu::always_inline]] int estimate_ps(const TARGET& target, int x1, int y1,
                                           DEV_ELEMENT_ENUM element = DEV_ELEMENT_GENERIC,
                                           int direction = DEV_DIRECTION_INVALID) const
    {
        // Distance along one axis from the stretch between `from` and `from + reach` to the clamped target.
        // std::max's list form kept the operands on the stack on every estimate.
        const auto distance = [](int from, int reach, int to, int size) {
            const int a = clamp_to_axis(from, size);
            const int b = clamp_to_axis(from + reach, size);
            return std::max(std::max(std::min(a, b) - to, to - std::max(a, b)), 0);
        };
        const int length = element >= 0 && static_cast<std::size_t>(element) < m_wire_length.size()
                               ? m_wire_length[static_cast<std::size_t>(element)]
                               : 0;
        int reach_x = 0, reach_y = 0;
        switch (direction)
        {
        case DEV_DIRECTION_LEFT: reach_x = -length; break;
        case DEV_DIRECTION_RIGHT: reach_x = length; break;
        case DEV_DIRECTION_UP: reach_y = length; break;
        case DEV_DIRECTION_DOWN: reach_y = -length; break;
        default: break;
        }
        const int dx = distance(x1, reach_x, target.x, m_nx);
        const int dy = distance(y1, reach_y, target.y, m_ny);
        return target.axis_x_ps[dx] + target.axis_y_ps[dy] + m_lab_line_and_leim_ps;
    }

    // The delay get_xy_delay gives for an estimate of `slow_max_rise_ps` (see estimate_ps).
    void get_estimate_delay(IC_DELAY& delay, int slow_max_rise_ps) const;

    FDI_CORNER get_corner() const { return m_corner; }

private:
    // The value's nearest position on an axis of `size` tiles (the only one, 0, for none). Plain comparisons:
    // std::clamp's reference result kept the operands on the stack on every estimate.
    static int clamp_to_axis(int value, int size)
    {
        const int last = size > 0 ? size - 1 : 0;
        return value < 0 ? 0 : (value > last ? last : value);
    }
    IC_DELAY scaled(double slow_max_rise_ps) const;
    // scaled() of a whole number of picoseconds, read from m_scaled_estimates where tabulated.
    IC_DELAY scaled_estimate(int slow_max_rise_ps) const;

    // scaled() of every estimate the model can give (0 .. the dearest), capped at this many entries, so a
    // query does no rounding.
    static constexpr int MAX_TABULATED_ESTIMATES = 1 << 16;

    FDI_CORNER m_corner;
    // What the model was built from: a later device at the same address is told apart by its description.
    std::string m_device_name;
    DEV_FAMILY_ENUM m_base_family = DEV_FAMILY_INVALID;
    int m_nx = 0;
    int m_ny = 0;
    int m_lab_line_and_leim_ps = 0;
    int m_row_region_height = 1;
    std::vector<bool> m_io_column;
    WIRE_DELAY_TABLE m_table;
    // Cheapest slow max-rise cost of covering d tiles, [axis 0 h / 1 v][long wires 0 / 1][d].
    std::array<std::array<std::vector<int>, 2>, 2> m_axis_ps;
    // Length in tiles of each wire element, by element enum (0 for elements that are no wire).
    std::vector<std::int16_t> m_wire_length;
    std::vector<IC_DELAY> m_scaled_estimates;
};
