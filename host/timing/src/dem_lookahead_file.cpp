/*
 * Builds the router and placer lookahead tables from a device description and serializes them as a
 * little-endian binary image. dem_lookahead_content first prices the wire types and sizes the
 * distance box, then reduces the wires to cheapest per-tile rates, and finally fills one map per
 * class from those rates. Work stays in double picoseconds until to_seconds narrows it to float
 * seconds for the content structure. encode_dem_lookahead_file then lays that structure out in a
 * fixed order, with zero bytes for the blocks that carry no data here, and
 * write_dem_lookahead_file stores the result.
 */
#include "host/timing/h/dem_lookahead_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "host/core/h/host_input_error.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/dsym.h"
#include "host/timing/h/pti_routing_annotator.h"
#include "host/timing/h/wire_delay_table.h"

namespace
{

constexpr double DEM_SECONDS_PER_PS = 1e-12;
constexpr int TAPOFF_RECORD_BYTES = 65;
constexpr int MAP_ENTRY_PADDING_BYTES = 4;

// Four picosecond values {min rise, min fall, max rise, max fall}.
using PS4 = std::array<double, 4>;

// Derives the four values from the slow max rise alone: with fall 0.9 and min 0.5, 100 ps becomes
// {50, 45, 100, 90}, so the min fall carries both factors.
PS4 scaled(double max_rise_ps, const DEVICE_CORNER_SCALES& scales)
{
    const double max_fall = max_rise_ps * scales.fall;
    return {max_rise_ps * scales.min, max_fall * scales.min, max_rise_ps, max_fall};
}

PS4 operator+(PS4 a, const PS4& b)
{
    for (size_t i = 0; i < 4; ++i)
        a[i] += b[i];
    return a;
}

PS4 times(PS4 a, double k)
{
    for (double& v : a)
        v *= k;
    return a;
}

DEM_FILE_DELAY to_seconds(const PS4& ps)
{
    DEM_FILE_DELAY d{};
    for (size_t i = 0; i < 4; ++i)
        d[i] = static_cast<float>(ps[i] * DEM_SECONDS_PER_PS);
    return d;
}

struct WIRE_TYPE_DELAYS
{
    DEV_ELEMENT_ENUM element = 0;
    int length = 0;
    DEVICE_WIRE_AXIS axis = DEVICE_WIRE_AXIS::NONE;
    bool is_long = false;
    PS4 driver{};
    PS4 full{};
};

// Cheapest delay per tile along one axis for each map class (0 short wires only, 1 every wire), per field.
struct TILE_RATES
{
    std::array<PS4, 2> x{};
    std::array<PS4, 2> y{};
};

TILE_RATES cheapest_tile_rates(const std::vector<WIRE_TYPE_DELAYS>& types)
{
    // Marks a rate no wire has lowered yet. The exact comparison further down works because
    // std::min either keeps this very value or replaces it, and no arithmetic touches it in
    // between.
    constexpr double none = 1e300;
    TILE_RATES rates;
    for (auto* axis : {&rates.x, &rates.y})
        for (PS4& r : *axis)
            r.fill(none);
    for (const WIRE_TYPE_DELAYS& t : types)
    {
        if (t.axis == DEVICE_WIRE_AXIS::NONE || t.length <= 0)
            continue;
        std::array<PS4, 2>& axis = t.axis == DEVICE_WIRE_AXIS::H ? rates.x : rates.y;
        // A short wire lowers both classes, a long one only class 1. A short wire of length 4
        // costing 200 ps offers 50 per tile to both, while a long one of length 16 costing 400 ps
        // offers 25 to class 1 alone.
        for (int c = t.is_long ? 1 : 0; c < 2; ++c)
            for (size_t f = 0; f < 4; ++f)
                axis[c][f] = std::min(axis[c][f], t.full[f] / t.length);
    }
    // An axis no wire covers contributes nothing: the bound stays a bound.
    for (auto* axis : {&rates.x, &rates.y})
        for (PS4& r : *axis)
            for (double& v : r)
                if (v == none)
                    v = 0.0;
    return rates;
}

// Tiles a wire of this type still leaves to cover towards offset (dx, dy) from its driver tile.
std::pair<int, int> tiles_left(const WIRE_TYPE_DELAYS* wire, const char* direction, int dx, int dy)
{
    // Only a wire heading towards the target earns credit, and overshoot is clamped to zero. For a
    // RIGHT wire of length 4, dx 10 leaves 6, dx 2 leaves 0 and dx -3 still leaves 3. Positive dy
    // counts as UP.
    int rx = std::abs(dx), ry = std::abs(dy);
    if (wire == nullptr)
        return {rx, ry};
    const std::string dir = direction;
    if ((dir == "RIGHT" && dx > 0) || (dir == "LEFT" && dx < 0))
        rx = std::max(0, rx - wire->length);
    if ((dir == "UP" && dy > 0) || (dir == "DOWN" && dy < 0))
        ry = std::max(0, ry - wire->length);
    return {rx, ry};
}

// Fills the map row by row with dx running fastest, so offset (dx, dy) sits at (dy + box_qh) * (2
// * box_qw + 1) + dx + box_qw. With a box of 1 by 1 the centre is entry 4 of 9. The box in content
// must already be final, since it fixes both the size and this indexing.
std::vector<DEM_FILE_DELAY> make_map(const DEM_FILE_CONTENT& content, const TILE_RATES& rates, int map_class,
                                     const WIRE_TYPE_DELAYS* wire, const char* direction, const PS4& offset)
{
    std::vector<DEM_FILE_DELAY> map;
    map.reserve(static_cast<size_t>((2 * content.box_qw + 1) * (2 * content.box_qh + 1)));
    for (int dy = -content.box_qh; dy <= content.box_qh; ++dy)
    {
        for (int dx = -content.box_qw; dx <= content.box_qw; ++dx)
        {
            const auto [rx, ry] = tiles_left(wire, direction, dx, dy);
            map.push_back(to_seconds(times(rates.x[map_class], rx) + times(rates.y[map_class], ry) + offset));
        }
    }
    return map;
}

template <class T>
void put(std::string& out, T value)
{
    static_assert(std::endian::native == std::endian::little, "the file is little-endian");
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_delay(std::string& out, const DEM_FILE_DELAY& d)
{
    for (float v : d)
        put(out, v);
}

// Longer text is cut and shorter text is zero-padded, so a name of 16 or more characters fills the
// field with no terminating zero.
void put_text16(std::string& out, const std::string& text)
{
    std::string field = text.substr(0, 16);
    field.resize(16, '\0');
    out += field;
}

// Writes exactly the requested number of entries, filling with zero delays where the map is
// shorter. Each entry takes 20 bytes, four floats plus the padding.
void put_map(std::string& out, const std::vector<DEM_FILE_DELAY>& map, size_t entries)
{
    for (size_t k = 0; k < entries; ++k)
    {
        put_delay(out, k < map.size() ? map[k] : DEM_FILE_DELAY{});
        out.append(MAP_ENTRY_PADDING_BYTES, '\0');
    }
}

} // namespace

DEM_FILE_CONTENT dem_lookahead_content(const DEV_DEVICE& device)
{
    const DEVICE_DESCRIPTION& description = device.get_description();
    const WIRE_DELAY_TABLE table(description.element_delays, description.corner_scales);
    const DEVICE_CORNER_SCALES& scales = description.corner_scales;
    const PS4 switch_delay = scaled(PTI_ROUTING_ANNOTATOR::SWITCH_DELAY_PS, scales);
    // The table yields only the slow max rise, so the other three values are derived here with the
    // device's own scales.
    const auto element_delay = [&](DEV_ELEMENT_ENUM element, int length) {
        return scaled(table.get_delay_ps(element, length), scales);
    };

    DEM_FILE_CONTENT content;
    content.nx = description.nx;
    content.ny = description.ny;
    // A step into an element is its switch plus its own delay; the file's averages follow that rule.
    const PS4 delta_average_driver = switch_delay + element_delay(DEV_ELEMENT_LAB_RE, 0);
    const PS4 average_labline = switch_delay + element_delay(DEV_ELEMENT_LAB_LINE, 0);
    content.delta_average_driver_delay = to_seconds(delta_average_driver);
    content.average_labline_delay = to_seconds(average_labline);

    std::vector<WIRE_TYPE_DELAYS> types;
    for (const DEVICE_WIRE_DESCRIPTION& wire : description.wires)
    {
        WIRE_TYPE_DELAYS t;
        t.element = wire.element;
        t.length = wire.length;
        t.axis = wire.axis;
        t.is_long = dev_is_long_wire(description.base_family, wire.element);
        // Length 0 keeps just the intrinsic part. A default short wire of length 4 has 60 ps here
        // and 180 ps for the full length, each plus the switch delay.
        t.driver = switch_delay + element_delay(wire.element, 0);
        t.full = switch_delay + element_delay(wire.element, wire.length);
        types.push_back(t);
        // The box grows to the longest wire on each axis. This has to finish for the whole wire
        // list before the first make_map call, which is why the maps are built in a separate loop.
        if (wire.axis == DEVICE_WIRE_AXIS::H)
            content.box_qw = std::max(content.box_qw, wire.length);
        if (wire.axis == DEVICE_WIRE_AXIS::V)
            content.box_qh = std::max(content.box_qh, wire.length);
    }
    const TILE_RATES rates = cheapest_tile_rates(types);

    // With no wire and a zero offset, a placer map holds the plain distance cost from the centre
    // tile.
    for (int c = 0; c < 2; ++c)
        content.placer_maps[c] = make_map(content, rates, c, nullptr, "", PS4{});
    for (const WIRE_TYPE_DELAYS& t : types)
    {
        static constexpr const char* horizontal[] = {"LEFT", "RIGHT"};
        static constexpr const char* vertical[] = {"UP", "DOWN"};
        static constexpr const char* none[] = {"NONE"};
        const auto directions = t.axis == DEVICE_WIRE_AXIS::H   ? std::span<const char* const>(horizontal)
                                : t.axis == DEVICE_WIRE_AXIS::V ? std::span<const char* const>(vertical)
                                                                : std::span<const char* const>(none);
        // Horizontal and vertical wires produce two records, one per direction. A wire without an
        // axis gives a single NONE record, whose maps credit no tiles because tiles_left matches
        // no direction.
        for (const char* direction : directions)
        {
            DEM_FILE_WIRE_TYPE record;
            record.dev_enum = dsym_enum_to_string(t.element);
            record.dir_enum = direction;
            record.length = t.length;
            record.is_long = t.is_long;
            record.driver_delay = to_seconds(t.driver);
            record.full_length_delay = to_seconds(t.full);
            // The reader adds the full length and subtracts the driver average, then the LAB-line average;
            // what remains is the wires beyond this one (the rest of this wire is paid by the step out of it).
            const PS4 offset = times(t.driver, -1.0) + delta_average_driver + average_labline;
            // Entries can be negative: once this wire covers the whole distance only the offset
            // remains, and that drops below zero when the driver delay exceeds the two averages
            // together.
            for (int c = 0; c < 2; ++c)
                record.router_maps[c] = make_map(content, rates, c, &t, direction, offset);
            content.wire_types.push_back(std::move(record));
        }
    }
    return content;
}

std::string encode_dem_lookahead_file(const DEM_FILE_CONTENT& content)
{
    std::string out;
    put(out, content.version);
    put(out, content.nx);
    put(out, content.ny);
    put_delay(out, content.delta_average_driver_delay);
    put_delay(out, content.average_labline_delay);
    put(out, std::int32_t{0});
    // These two zero blocks vary with the grid, so nx and ny must match the values written at the
    // start. For nx 10 and ny 8 they take 17 and 232 bytes. Clamping at zero keeps a negative
    // dimension from turning into a huge size_t.
    out.append(1 + 8 + static_cast<size_t>(std::max(content.ny, 0)), '\0');
    out.append(16 + 16 * static_cast<size_t>(std::max(content.nx, 0)) + 16 +
                   4 * static_cast<size_t>(std::max(content.nx, 0)),
               '\0');
    put(out, static_cast<std::int32_t>(content.wire_types.size()));
    for (const DEM_FILE_WIRE_TYPE& t : content.wire_types)
    {
        put_text16(out, t.dev_enum);
        put_text16(out, t.dir_enum);
        put(out, t.tapoffs);
        put_delay(out, t.driver_delay);
        put_delay(out, t.full_length_delay);
        put(out, t.length);
        out.append(2, '\0');
        put(out, static_cast<std::uint8_t>(t.is_long ? 1 : 0));
        // The block length follows the tap-off count written earlier in the record, so two
        // tap-offs take 130 bytes.
        out.append(static_cast<size_t>(std::max(t.tapoffs, 0)) * TAPOFF_RECORD_BYTES, '\0');
    }
    put(out, content.box_qw);
    put(out, content.box_qh);
    // A box of 4 by 2 gives 9 * 5 = 45 entries, or 900 bytes per map.
    const size_t entries = static_cast<size_t>((2 * content.box_qw + 1) * (2 * content.box_qh + 1));
    for (const auto& map : content.placer_maps)
        put_map(out, map, entries);
    // Router maps carry no key of their own, so they must follow the order of the wire records
    // above.
    for (const DEM_FILE_WIRE_TYPE& t : content.wire_types)
        for (const auto& map : t.router_maps)
            put_map(out, map, entries);
    return out;
}

void write_dem_lookahead_file(const DEM_FILE_CONTENT& content, const std::string& path)
{
    host_write_text_file(path, encode_dem_lookahead_file(content), "delay-model data file");
}
