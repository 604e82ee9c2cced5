/*
 * Builds the in-memory fabric of a device from its description: route elements, the edges between
 * them, and placement blocks. FABRIC_BUILDER first gives each tile one of a few shared layouts,
 * then numbers route elements tile by tile; the edge step computes ids as a tile's first id plus a
 * group offset, so layouts, route records and edges must be built in that order. The memory
 * estimate uses the layout step alone, so an oversized grid is refused before the large arrays are
 * allocated. DEVICE_GENERATOR::build runs the checks and hands the fabric and its die info to the
 * new device.
 */
#include "host/dygr/h/device_generator.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <unistd.h>

#include "host/core/h/cfg.h"

#include "host/device/h/dev_block_ports.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/kelo_util.h"

// Generation, deterministic throughout: tiles in x then y order; inside a tile the layout's groups
// (wires in device-file order, then the tile kind's local elements, then clock elements); edges are
// emitted by one function that runs twice, first counting fanouts and fanins, then filling the CSR
// arrays, so edge order is emission order and no edge list is ever held.

namespace
{

constexpr int IO_PADS_PER_TILE = 4;
constexpr int LAB_OUT_RES_52 = 4;
constexpr int PASSING_WIRES_PER_PORT_LEIM = 2;

// Marks both a group that a layout lacks and a wire that does not exist, so an offset or id must
// be compared with it before it is used in arithmetic.
constexpr uint32_t NONE = UINT32_MAX;

struct WIRE_GROUP
{
    DEVICE_WIRE_DESCRIPTION description;
    int slots = 1;                             // directions
    std::array<DEV_DIRECTION, 2> directions{}; // per slot
    uint32_t offset = 0;                       // inside every tile (wires lead every layout)
    bool is_long = false;

    // Elements are ordered by slot, then track: with 4 tracks and 2 slots the group has 8
    // elements, and index 6 is slot 1, track 2.
    uint32_t size() const { return static_cast<uint32_t>(slots * description.tracks); }
};

// Offsets of the local groups of one layout (NONE when the layout has no such group).
struct LAYOUT_OFFSETS
{
    // lab_line, io_datain and block_port double as tests of the tile kind in the edge functions;
    // leim cannot, since LAB, IO and block tiles all have it.
    uint32_t lab_line = NONE, leim = NONE, leim_wb = NONE, lab_re = NONE, lab_out_re = NONE;
    uint32_t io_datain = NONE, vio_to_core = NONE, block_port = NONE;
    uint32_t row_clock = NONE, spine_tap = NONE, spine = NONE, clock_buffer = NONE;
};

struct TILE_ROLE
{
    DEVICE_COLUMN_KIND kind;
    bool region_head;
    bool sector_corner;
};

// Gives each role its own key, four per column kind: kind value 2 at a region head that is no
// sector corner gives 2 * 4 + 2 = 10. The table in build_layouts has 20 places, so a further kind
// would need a larger one.
int layout_key(const TILE_ROLE& role)
{
    return static_cast<int>(role.kind) * 4 + (role.region_head ? 2 : 0) + (role.sector_corner ? 1 : 0);
}

// Coordinate helpers along one axis of a wire (n = columns or rows).
int driver_of(int c, int length, DEV_DIRECTION direction, int n)
{
    int l = std::max(length, 1);
    // `c` is the low end of the wire. For length 4 and c = 2 on a wide grid, a left wire starts at
    // 5, right and up wires at 1 and a down wire at 6, so only the left wire starts inside its own
    // span of 2 to 5. At the edges the driver is clamped into the grid.
    switch (direction)
    {
    case DEV_DIRECTION_LEFT: return std::min(c + l - 1, n - 1);
    case DEV_DIRECTION_RIGHT:
    case DEV_DIRECTION_UP: return std::max(c - 1, 0);
    case DEV_DIRECTION_DOWN: return std::min(c + l, n - 1);
    default: return c;
    }
}

// Tile `steps` along the signal's way from the driver (clamped to the grid).
int along(int driver, int steps, DEV_DIRECTION direction, int n)
{
    // Left and down wires run towards lower coordinates: a left wire of length 4 driven at 5 ends
    // at 1, an up wire driven at 1 ends at 5.
    bool towards_low = direction == DEV_DIRECTION_LEFT || direction == DEV_DIRECTION_DOWN;
    return std::clamp(towards_low ? driver - steps : driver + steps, 0, n - 1);
}

// Low-end coordinate of the wire of this direction whose driver is tile t, or -1.
int driven_record(int t, int length, DEV_DIRECTION direction, int n)
{
    // Undoes driver_of away from the edges: for length 4, tile 5 gives low end 2 for left, tile 1
    // gives 2 for right and up, and tile 6 gives 2 for down.
    switch (direction)
    {
    case DEV_DIRECTION_LEFT:
        // A left wire that would begin below 0 exists only for the last tile, where it takes low
        // end 0: on a grid of 3 columns, length 4 and t = 2 give 0, while t = 1 gives -1.
        if (t - length + 1 >= 0)
            return t - length + 1;
        return t == n - 1 ? 0 : -1;
    case DEV_DIRECTION_RIGHT:
    case DEV_DIRECTION_UP:
        if (t + 1 <= n - 1)
            return t + 1;
        return t == 0 ? 0 : -1;
    case DEV_DIRECTION_DOWN:
        if (t - length >= 0)
            return t - length;
        return t == n - 1 ? 0 : -1;
    default: return t;
    }
}

// Used once per fabric, through either count_route_elements or build. It keeps references to the
// description and the fabric, so both must outlive it. The base family must have a LAB geometry,
// because the constructor dereferences the result of dev_lab_geometry.
class FABRIC_BUILDER
{
public:
    FABRIC_BUILDER(const DEVICE_DESCRIPTION& description, DEVICE_FABRIC& fabric)
        : m_description(description), m_geometry(*dev_lab_geometry(description.base_family)), m_fabric(fabric)
    {
        uint32_t offset = 0;
        for (const auto& wire : description.wires)
        {
            WIRE_GROUP group;
            group.description = wire;
            group.offset = offset;
            group.is_long = dev_is_long_wire(description.base_family, wire.element);
            if (wire.axis == DEVICE_WIRE_AXIS::H)
                group.directions = {DEV_DIRECTION_LEFT, DEV_DIRECTION_RIGHT};
            else if (wire.axis == DEVICE_WIRE_AXIS::V)
                group.directions = {DEV_DIRECTION_UP, DEV_DIRECTION_DOWN};
            group.slots = wire.axis == DEVICE_WIRE_AXIS::NONE ? 1 : 2;
            // Wire offsets are summed in device-file order, the same order in which add_layout
            // places the wires, so one offset per group holds in each layout.
            offset += group.size();
            m_wires.push_back(group);
            if (wire.element == DEV_ELEMENT_H0)
                m_h0_group = static_cast<int>(m_wires.size()) - 1;
        }
    }

    // Route elements of the whole grid, from the tile layouts alone (no per-element array is made).
    uint64_t count_route_elements()
    {
        m_fabric.nx = m_description.nx;
        m_fabric.ny = m_description.ny;
        build_layouts();
        uint64_t total = 0;
        for (uint8_t layout : m_fabric.tile_route_layout)
            total += m_fabric.route_layouts[layout].size;
        return total;
    }

    void build()
    {
        m_fabric.nx = m_description.nx;
        m_fabric.ny = m_description.ny;
        m_fabric.base_family = m_description.base_family;
        build_layouts();
        build_route_records();
        build_edges();
        build_place_blocks();
    }

private:
    // ---------------- layouts ----------------

    TILE_ROLE role_of(int x, int y) const
    {
        int s = m_description.sector_size;
        // Regions restart at each sector because y is reduced by the sector size first: with
        // sector size 10 and region height 4, heads lie at y = 0, 4, 8, then 10, 14, 18. A sector
        // corner is therefore also a region head.
        bool region_head = x % s == 0 && (y % s) % m_description.row_region_height == 0;
        return {m_description.column_kind(x), region_head, x % s == 0 && y % s == 0};
    }

    // Creates a layout the first time its role turns up, so many tiles share few layouts. The
    // index is stored in one byte per tile, which is enough for the 20 possible keys. m_offsets
    // grows in step with route_layouts, so one index serves both.
    void build_layouts()
    {
        m_layout_of_key.assign(20, -1);
        size_t tiles = static_cast<size_t>(m_description.nx) * m_description.ny;
        m_fabric.tile_route_layout.resize(tiles);
        for (int x = 0; x < m_description.nx; ++x)
            for (int y = 0; y < m_description.ny; ++y)
            {
                TILE_ROLE role = role_of(x, y);
                int& layout = m_layout_of_key[static_cast<size_t>(layout_key(role))];
                if (layout < 0)
                {
                    layout = static_cast<int>(m_fabric.route_layouts.size());
                    add_layout(role);
                }
                m_fabric.tile_route_layout[m_fabric.tile_of(x, y)] = static_cast<uint8_t>(layout);
            }
    }

    void add_layout(const TILE_ROLE& role)
    {
        DEVICE_TILE_LAYOUT layout;
        LAYOUT_OFFSETS offsets;
        auto add = [&](DEV_ELEMENT_ENUM element, int count) {
            uint32_t offset = layout.size;
            layout.groups.push_back({element, 0, offset, static_cast<uint32_t>(count)});
            layout.size += static_cast<uint32_t>(count);
            return offset;
        };
        // Wires come first in each layout: WIRE_GROUP offsets count from the tile's start, and
        // build_route_records takes groups with an index below m_wires.size() to be wires.
        for (const auto& wire : m_wires)
            add(wire.description.element, static_cast<int>(wire.size()));
        switch (role.kind)
        {
        case DEVICE_COLUMN_KIND::LAB:
        case DEVICE_COLUMN_KIND::MLAB:
            offsets.lab_line = add(DEV_ELEMENT_LAB_LINE, m_description.lab_lines);
            offsets.leim = add(DEV_ELEMENT_LEIM, m_geometry.num_alm_inputs);
            if (m_description.base_family == DEV_FAMILY_JW && m_h0_group >= 0)
                offsets.leim_wb = add(DEV_ELEMENT_LEIM_WB, m_wires[static_cast<size_t>(m_h0_group)].description.tracks);
            offsets.lab_re = add(DEV_ELEMENT_LAB_RE, m_geometry.num_lab_res());
            if (m_description.base_family == DEV_FAMILY_JEXOR)
                offsets.lab_out_re = add(DEV_ELEMENT_LAB_OUT_RE, LAB_OUT_RES_52);
            break;
        case DEVICE_COLUMN_KIND::IO:
            offsets.leim = add(DEV_ELEMENT_LEIM, IO_PADS_PER_TILE);
            offsets.io_datain = add(DEV_ELEMENT_IO_DATAIN, IO_PADS_PER_TILE);
            offsets.vio_to_core = add(DEV_ELEMENT_VIO_TO_CORE, IO_PADS_PER_TILE);
            break;
        case DEVICE_COLUMN_KIND::RAM:
        case DEVICE_COLUMN_KIND::DSP:
            offsets.leim = add(DEV_ELEMENT_LEIM, DEV_BLOCK_INPUT_PORTS);
            offsets.block_port =
                add(role.kind == DEVICE_COLUMN_KIND::RAM ? DEV_ELEMENT_MEDIUM_EAB_RE : DEV_ELEMENT_MAC_RE,
                    DEV_BLOCK_INPUT_PORTS + DEV_BLOCK_OUTPUT_PORTS);
            break;
        }
        if (role.region_head)
        {
            offsets.row_clock = add(DEV_ELEMENT_ROW_CLOCK, m_description.row_clocks);
            offsets.spine_tap = add(DEV_ELEMENT_SPINE_TAP, 1);
        }
        if (role.sector_corner)
        {
            offsets.spine = add(DEV_ELEMENT_SPINE, 1);
            offsets.clock_buffer = add(DEV_ELEMENT_CLOCK_BUFFER, 1);
        }
        m_fabric.route_layouts.push_back(std::move(layout));
        m_offsets.push_back(offsets);
    }

    const LAYOUT_OFFSETS& offsets_of(size_t tile) const { return m_offsets[m_fabric.tile_route_layout[tile]]; }

    // ---------------- route records ----------------

    void build_route_records()
    {
        size_t tiles = static_cast<size_t>(m_description.nx) * m_description.ny;
        auto& f = m_fabric;
        f.tile_first_route.resize(tiles + 1);
        uint64_t total = 0;
        for (size_t t = 0; t < tiles; ++t)
        {
            f.tile_first_route[t] = static_cast<uint32_t>(total);
            total += f.route_layouts[f.tile_route_layout[t]].size;
        }
        // An id must fit the index bits of a routing gid. The sum is kept in 64 bits so that it
        // does not wrap before this test.
        if (total >= DEV_ROUTING_INDEX_MASK)
            throw DEVICE_FILE_ERROR(
                fmt::format("device {}: {} route elements do not fit routing gids", m_description.name, total));
        f.tile_first_route[tiles] = static_cast<uint32_t>(total);
        for (auto* v : {&f.route_element, &f.route_x, &f.route_y, &f.route_index})
            v->resize(total);
        for (auto* v : {&f.route_n, &f.route_length, &f.route_direction, &f.route_flags})
            v->resize(total);

        // Concerns LEIM and LEIM_WB elements only and needs both the file's switch and a base
        // family with core registers; wires follow their own kelo_every.
        bool leim_kelo = m_description.leim_kelo && KELO::is_core_kelo_support_family(m_description.base_family);
        for (int x = 0; x < m_description.nx; ++x)
            for (int y = 0; y < m_description.ny; ++y)
            {
                size_t t = f.tile_of(x, y);
                const auto& layout = f.route_layouts[f.tile_route_layout[t]];
                uint32_t id = f.tile_first_route[t];
                for (size_t g = 0; g < layout.groups.size(); ++g)
                {
                    const auto& group = layout.groups[g];
                    const WIRE_GROUP* wire = g < m_wires.size() ? &m_wires[g] : nullptr;
                    for (uint32_t i = 0; i < group.count; ++i, ++id)
                    {
                        f.route_element[id] = static_cast<uint16_t>(group.element);
                        f.route_x[id] = static_cast<uint16_t>(x);
                        f.route_y[id] = static_cast<uint16_t>(y);
                        f.route_index[id] = static_cast<uint16_t>(i);
                        if (wire)
                        {
                            int slot = static_cast<int>(i) / wire->description.tracks;
                            int track = static_cast<int>(i) % wire->description.tracks;
                            f.route_length[id] = static_cast<uint8_t>(wire->description.length);
                            f.route_direction[id] = wire->directions[static_cast<size_t>(slot)];
                            int k = wire->description.kelo_every;
                            // Shifts the marked tracks by one from tile to tile: with k = 4, tile
                            // (2, 1) marks tracks 1, 5 and so on, and tile (2, 2) marks 0, 4 and
                            // so on. Odd tracks also get the flavour flag, and k = 0 marks none.
                            if (k > 0 && (x + y + track) % k == 0)
                                f.route_flags[id] =
                                    DEVICE_ROUTE_FLAG_KELO | (track % 2 ? DEVICE_ROUTE_FLAG_KELO_FLAVOUR : 0);
                        }
                        else if (leim_kelo &&
                                 (group.element == DEV_ELEMENT_LEIM || group.element == DEV_ELEMENT_LEIM_WB))
                        {
                            f.route_flags[id] = DEVICE_ROUTE_FLAG_KELO;
                        }
                    }
                }
            }
    }

    // ---------------- edges ----------------

    uint32_t first_of(int x, int y) const { return m_fabric.tile_first_route[m_fabric.tile_of(x, y)]; }

    uint32_t wire_id(const WIRE_GROUP& wire, int x, int y, int slot, int track) const
    {
        return first_of(x, y) + wire.offset + static_cast<uint32_t>(slot * wire.description.tracks + track);
    }

    // The wire of (group, slot) driven from tile (x, y), track `track`; NONE when no such wire
    // starts there (at the grid edge).
    uint32_t wire_driven_at(const WIRE_GROUP& wire, int slot, int x, int y, int track) const
    {
        DEV_DIRECTION direction = wire.directions[static_cast<size_t>(slot)];
        if (wire.description.axis == DEVICE_WIRE_AXIS::H)
            x = driven_record(x, wire.description.length, direction, m_description.nx);
        else if (wire.description.axis == DEVICE_WIRE_AXIS::V)
            y = driven_record(y, wire.description.length, direction, m_description.ny);
        // driven_record gives -1 at the grid edge, which must be caught before wire_id uses it as
        // a tile coordinate.
        if (x < 0 || y < 0)
            return NONE;
        return wire_id(wire, x, y, slot, track % wire.description.tracks);
    }

    // The wire of (group, slot, track) whose span covers tile (x, y), `offset` tiles from its low end
    // where the grid allows.
    uint32_t wire_passing(const WIRE_GROUP& wire, int slot, int x, int y, int track, int offset) const
    {
        // Moves back from the tile by less than one length, so the span still covers it: x = 10,
        // length 4 and offset 6 give low end 8, spanning 8 to 11. Near the low edge the result is
        // held at 0. The inner max avoids a remainder by zero for length 0.
        if (wire.description.axis == DEVICE_WIRE_AXIS::H)
            x = std::max(0, x - offset % std::max(wire.description.length, 1));
        else if (wire.description.axis == DEVICE_WIRE_AXIS::V)
            y = std::max(0, y - offset % std::max(wire.description.length, 1));
        return wire_id(wire, x, y, slot, track % wire.description.tracks);
    }

    // Emits `count` distinct wires passing tile (x, y) into dst, chosen by `salt`.
    template <class EMIT>
    void emit_passing_wires(EMIT& emit, int x, int y, uint32_t dst, int salt, int count) const
    {
        int groups = static_cast<int>(m_wires.size());
        // `count` must not exceed these 64 places, the same limit the parser sets for the lablines
        // fanin.
        std::array<uint32_t, 64> picked{};
        int num_picked = 0;
        for (int j = 0; j < count; ++j)
        {
            const auto& wire = m_wires[static_cast<size_t>((salt + j) % groups)];
            int slot = (salt / groups + j) % wire.slots;
            uint32_t src = wire_passing(wire, slot, x, y, salt * 7 + j * 3, salt + 2 * j);
            // A wire picked before is skipped, not replaced, so the destination may get fewer than
            // `count` sources but no parallel edges from this call.
            if (std::find(picked.begin(), picked.begin() + num_picked, src) != picked.begin() + num_picked)
                continue;
            picked[static_cast<size_t>(num_picked++)] = src;
            emit(src, dst);
        }
    }

    // Emits src into wires driven from tile (x, y): one track of every (group, slot) that `take`
    // accepts; when none is accepted or exists, one of the first that exists.
    template <class EMIT, class TAKE>
    void emit_driven_wires(EMIT& emit, int x, int y, uint32_t src, int salt, TAKE&& take) const
    {
        // The fallback keeps a source from ending with no fanout when `take` refuses each
        // candidate. It ignores `take`, so a refused group can still be driven this way. Nothing
        // is emitted if no other wire starts at the tile.
        uint32_t fallback = NONE;
        bool emitted = false;
        for (size_t g = 0; g < m_wires.size(); ++g)
            for (int slot = 0; slot < m_wires[g].slots; ++slot)
            {
                uint32_t dst = wire_driven_at(m_wires[g], slot, x, y, salt * 3 + static_cast<int>(g));
                if (dst == NONE || dst == src)
                    continue;
                if (fallback == NONE)
                    fallback = dst;
                if (take(g, slot))
                {
                    emit(src, dst);
                    emitted = true;
                }
            }
        if (!emitted && fallback != NONE)
            emit(src, fallback);
    }

    // Each wire drives others at its far end, and a wire of length 4 or more can also do so at its
    // middle. For a right wire with low end 5 and length 4, the driver is tile 4, the middle tap 6
    // and the end 8. A wire without axis keeps both points at its own tile.
    template <class EMIT>
    void emit_wire_fanouts(EMIT& emit, int x, int y) const
    {
        for (const auto& wire : m_wires)
            for (int slot = 0; slot < wire.slots; ++slot)
                for (int track = 0; track < wire.description.tracks; ++track)
                {
                    uint32_t src = wire_id(wire, x, y, slot, track);
                    DEV_DIRECTION direction = wire.directions[static_cast<size_t>(slot)];
                    int length = wire.description.length;
                    int dx = x, dy = y, mx = x, my = y;
                    if (wire.description.axis == DEVICE_WIRE_AXIS::H)
                    {
                        int driver = driver_of(x, length, direction, m_description.nx);
                        dx = along(driver, length, direction, m_description.nx);
                        mx = along(driver, length / 2, direction, m_description.nx);
                    }
                    else if (wire.description.axis == DEVICE_WIRE_AXIS::V)
                    {
                        int driver = driver_of(y, length, direction, m_description.ny);
                        dy = along(driver, length, direction, m_description.ny);
                        my = along(driver, length / 2, direction, m_description.ny);
                    }
                    emit_driven_wires(emit, dx, dy, src, track * 7 + 3, [](size_t, int) { return true; });
                    // The middle tap prefers wires of the other axis, so a route can turn there.
                    // It is dropped when clamping puts it on the end tile, where the call above
                    // has already added fanouts.
                    if (length >= 4 && (mx != dx || my != dy))
                        emit_driven_wires(emit, mx, my, src, track * 5 + 1, [&](size_t g, int) {
                            auto axis = m_wires[g].description.axis;
                            return axis != DEVICE_WIRE_AXIS::NONE && axis != wire.description.axis;
                        });
                }
    }

    // Wires feed LAB lines, LAB lines feed LEIMs, and each LEIM feeds one LAB_RE. LAB_RE indexes
    // split in three: below num_alm_inputs they are fed by LEIMs, from there to num_alm_input_res
    // directly by LAB lines, and the rest up to last_lab_re_index are sources that drive wires and
    // return to LAB lines.
    template <class EMIT>
    void emit_lab_edges(EMIT& emit, int x, int y, const LAYOUT_OFFSETS& o) const
    {
        uint32_t first = first_of(x, y);
        int lab_lines = m_description.lab_lines;
        auto lab_line = [&](int l) { return first + o.lab_line + static_cast<uint32_t>(l % lab_lines); };
        auto lab_re = [&](int i) { return first + o.lab_re + static_cast<uint32_t>(i); };

        for (int l = 0; l < lab_lines; ++l)
            emit_passing_wires(emit, x, y, lab_line(l), l, m_description.lab_line_fanin);

        auto emit_lab_line_fanins = [&](uint32_t dst, int salt, int count) {
            count = std::min(count, lab_lines);
            // Spreads the picks evenly: 60 lines and count 8 give stride 7, so the offsets run
            // from 0 in steps of 7 to 49. Capping count at lab_lines keeps the stride at 1 or more
            // and the lines distinct. `count` must not be zero.
            int stride = lab_lines / count;
            for (int j = 0; j < count; ++j)
                emit(lab_line(salt * 5 + j * stride), dst);
        };
        for (int i = 0; i < m_geometry.num_alm_inputs; ++i)
        {
            uint32_t leim = first + o.leim + static_cast<uint32_t>(i);
            emit_lab_line_fanins(leim, i, m_description.leim_fanin);
            emit(leim, lab_re(i));
        }
        if (o.leim_wb != NONE)
        {
            const auto& h0 = m_wires[static_cast<size_t>(m_h0_group)];
            for (int w = 0; w < h0.description.tracks; ++w)
            {
                uint32_t leim_wb = first + o.leim_wb + static_cast<uint32_t>(w);
                emit_lab_line_fanins(leim_wb, w * 3 + 1, m_description.leim_fanin);
                emit(leim_wb, wire_id(h0, x, y, 0, w));
            }
        }
        for (int i = m_geometry.num_alm_inputs; i < m_geometry.num_alm_input_res; ++i)
            emit_lab_line_fanins(lab_re(i), i * 3, 2);

        bool via_lab_out_re = o.lab_out_re != NONE;
        for (int k = m_geometry.num_alm_input_res; k <= m_geometry.last_lab_re_index; ++k)
        {
            emit(lab_re(k), lab_line(k * 7 + 2));
            // The parity test takes about every other group and slot: k = 10 takes group 0 slot 0
            // and group 1 slot 1. With LAB_OUT_RE elements present, the test refuses long wires,
            // which those elements drive instead.
            emit_driven_wires(emit, x, y, lab_re(k), k, [&](size_t g, int slot) {
                return (k + static_cast<int>(g) + slot) % 2 == 0 && !(via_lab_out_re && m_wires[g].is_long);
            });
            if (via_lab_out_re)
                emit(lab_re(k), first + o.lab_out_re + static_cast<uint32_t>(k % LAB_OUT_RES_52));
        }
        if (via_lab_out_re)
            for (int r = 0; r < LAB_OUT_RES_52; ++r)
                emit_driven_wires(emit, x, y, first + o.lab_out_re + static_cast<uint32_t>(r), r,
                                  [&](size_t g, int) { return m_wires[g].is_long; });

        // Clock inputs: the first two LAB-wide inputs take every row clock of the region.
        int s = m_description.sector_size;
        // Finds the region head with the same arithmetic as role_of: sector size 16, region height
        // 8 and tile (21, 29) give head (16, 24). A head's layout has a row clock group, so its
        // offset needs no NONE test.
        int head_x = x - x % s;
        int head_y = y - (y % s) % m_description.row_region_height;
        const LAYOUT_OFFSETS& head = offsets_of(m_fabric.tile_of(head_x, head_y));
        uint32_t head_first = first_of(head_x, head_y);
        for (int r = 0; r < m_description.row_clocks; ++r)
            for (int c = 0; c < 2; ++c)
                emit(head_first + head.row_clock + static_cast<uint32_t>(r), lab_re(m_geometry.num_alm_inputs + c));
    }

    // Handles IO, RAM and DSP tiles, and does nothing in a LAB tile, whose two tested offsets are
    // NONE. Inputs run from passing wires through a LEIM to the port; outputs drive wires that
    // start at the tile.
    template <class EMIT>
    void emit_port_edges(EMIT& emit, int x, int y, const LAYOUT_OFFSETS& o) const
    {
        uint32_t first = first_of(x, y);
        if (o.io_datain != NONE)
        {
            for (int p = 0; p < IO_PADS_PER_TILE; ++p)
            {
                uint32_t leim = first + o.leim + static_cast<uint32_t>(p);
                emit_passing_wires(emit, x, y, leim, p * 7 + 1, PASSING_WIRES_PER_PORT_LEIM);
                emit(leim, first + o.io_datain + static_cast<uint32_t>(p));
                emit_driven_wires(emit, x, y, first + o.vio_to_core + static_cast<uint32_t>(p), p,
                                  [&](size_t g, int slot) { return (p + static_cast<int>(g) + slot) % 2 == 0; });
            }
        }
        if (o.block_port != NONE)
        {
            for (int i = 0; i < DEV_BLOCK_INPUT_PORTS; ++i)
            {
                uint32_t leim = first + o.leim + static_cast<uint32_t>(i);
                emit_passing_wires(emit, x, y, leim, i * 7 + 1, PASSING_WIRES_PER_PORT_LEIM);
                emit(leim, first + o.block_port + static_cast<uint32_t>(i));
            }
            for (int k = DEV_BLOCK_INPUT_PORTS; k < DEV_BLOCK_INPUT_PORTS + DEV_BLOCK_OUTPUT_PORTS; ++k)
                emit_driven_wires(emit, x, y, first + o.block_port + static_cast<uint32_t>(k), k,
                                  [&](size_t g, int slot) { return (k + static_cast<int>(g) + slot) % 2 == 0; });
        }
    }

    // The clock path runs from buffer to spine, to one tap per region of the sector, to the row
    // clocks; emit_lab_edges adds the last step into the LAB.
    template <class EMIT>
    void emit_clock_edges(EMIT& emit, int x, int y, const LAYOUT_OFFSETS& o) const
    {
        uint32_t first = first_of(x, y);
        if (o.spine != NONE)
        {
            uint32_t spine = first + o.spine;
            emit(first + o.clock_buffer, spine);
            int s = m_description.sector_size;
            // Visits the region heads of the sector, clipped at the top of the grid: corner y = 16
            // with sector size 16 and region height 8 gives 16 and 24. The step must match
            // role_of, or the offset of a tile without a tap would be used.
            for (int ry = y; ry < std::min(y + s, m_description.ny); ry += m_description.row_region_height)
                emit(spine, first_of(x, ry) + offsets_of(m_fabric.tile_of(x, ry)).spine_tap);
        }
        if (o.spine_tap != NONE)
            for (int r = 0; r < m_description.row_clocks; ++r)
                emit(first + o.spine_tap, first + o.row_clock + static_cast<uint32_t>(r));
    }

    // Must emit the same edges in the same order on each call, because build_edges sizes the
    // arrays with one pass and fills them with the next.
    template <class EMIT>
    void emit_all_edges(EMIT&& emit) const
    {
        for (int x = 0; x < m_description.nx; ++x)
            for (int y = 0; y < m_description.ny; ++y)
            {
                const LAYOUT_OFFSETS& o = offsets_of(m_fabric.tile_of(x, y));
                emit_wire_fanouts(emit, x, y);
                if (o.lab_line != NONE)
                    emit_lab_edges(emit, x, y, o);
                emit_port_edges(emit, x, y, o);
                emit_clock_edges(emit, x, y, o);
            }
    }

    void build_edges()
    {
        auto& f = m_fabric;
        uint32_t n = f.num_route_elements();
        f.fanout_begin.assign(n + 1, 0);
        f.fanin_begin.assign(n + 1, 0);
        uint64_t edges = 0;
        emit_all_edges([&](uint32_t src, uint32_t dst) {
            // Counts are stored one place up, at id + 1, so the running sum turns them into start
            // positions: fanouts 2, 0 and 3 give 0, 2, 2, 5, and element i owns the places from
            // entry i up to, not including, entry i + 1.
            ++f.fanout_begin[src + 1];
            ++f.fanin_begin[dst + 1];
            ++edges;
        });
        // Tested before the running sums, whose 32-bit entries would wrap for more edges.
        if (edges >= UINT32_MAX)
            throw DEVICE_FILE_ERROR(fmt::format("device {}: {} edges are too many", m_description.name, edges));
        for (uint32_t i = 0; i < n; ++i)
        {
            f.fanout_begin[i + 1] += f.fanout_begin[i];
            f.fanin_begin[i + 1] += f.fanin_begin[i];
        }
        f.fanout_target.resize(edges);
        f.fanin_source.resize(edges);
        std::vector<uint32_t> out_cursor(f.fanout_begin.begin(), f.fanout_begin.end() - 1);
        std::vector<uint32_t> in_cursor(f.fanin_begin.begin(), f.fanin_begin.end() - 1);
        emit_all_edges([&](uint32_t src, uint32_t dst) {
            f.fanout_target[out_cursor[src]++] = dst;
            f.fanin_source[in_cursor[dst]++] = src;
        });
    }

    // ---------------- place blocks ----------------

    void build_place_blocks()
    {
        auto& f = m_fabric;
        size_t tiles = static_cast<size_t>(m_description.nx) * m_description.ny;
        f.tile_first_place.resize(tiles + 1);
        int alms = m_geometry.alms_per_lab;
        auto add = [&](DEV_ELEMENT_ENUM element, int x, int y, int z, bool lab_kelo) {
            f.place_element.push_back(static_cast<uint16_t>(element));
            f.place_x.push_back(static_cast<uint16_t>(x));
            f.place_y.push_back(static_cast<uint16_t>(y));
            f.place_z.push_back(static_cast<uint16_t>(z));
            f.place_is_lab_kelo.push_back(lab_kelo ? 1 : 0);
        };
        // Blocks are appended as tiles are visited, so this loop order must match the numbering of
        // tile_of for each tile's blocks to end where the next entry begins.
        for (int x = 0; x < m_description.nx; ++x)
            for (int y = 0; y < m_description.ny; ++y)
            {
                f.tile_first_place[f.tile_of(x, y)] = f.num_place_blocks();
                switch (m_description.column_kind(x))
                {
                case DEVICE_COLUMN_KIND::LAB:
                case DEVICE_COLUMN_KIND::MLAB: {
                    DEV_ELEMENT_ENUM cell = m_description.column_kind(x) == DEVICE_COLUMN_KIND::LAB
                                                ? DEV_ELEMENT_LABCELL
                                                : DEV_ELEMENT_MLABCELL;
                    add(DEV_ELEMENT_LAB, x, y, 0, false);
                    // With 10 ALMs per LAB, z 0 to 59 holds a cell at each multiple of 3 and two
                    // FF sites after it, 60 to 119 the LAB kelo sites, and 120 to 129 the AIC
                    // sites if enabled. The LAB block shares z 0 with the first cell, so z alone
                    // does not identify a block.
                    for (int z = 0; z < 6 * alms; ++z)
                        add(z % 3 == 0 ? cell : DEV_ELEMENT_FF_SITE, x, y, z, false);
                    for (int z = 6 * alms; z < 12 * alms; ++z)
                        add(DEV_ELEMENT_FF_SITE, x, y, z, true);
                    if (m_description.aic_sites && m_description.column_kind(x) == DEVICE_COLUMN_KIND::LAB)
                        for (int z = 12 * alms; z < 13 * alms; ++z)
                            add(DEV_ELEMENT_AIC_SITE, x, y, z, false);
                    break;
                }
                case DEVICE_COLUMN_KIND::IO:
                    for (int z = 0; z < IO_PADS_PER_TILE; ++z)
                        add(DEV_ELEMENT_IO_BLOCK, x, y, z, false);
                    break;
                case DEVICE_COLUMN_KIND::RAM: add(DEV_ELEMENT_RAM_SITE, x, y, 0, false); break;
                case DEVICE_COLUMN_KIND::DSP: add(DEV_ELEMENT_DSP_SITE, x, y, 0, false); break;
                }
            }
        f.tile_first_place[tiles] = f.num_place_blocks();
    }

    const DEVICE_DESCRIPTION& m_description;
    const DEV_LAB_GEOMETRY& m_geometry;
    DEVICE_FABRIC& m_fabric;
    std::vector<WIRE_GROUP> m_wires;
    int m_h0_group = -1;
    std::vector<int> m_layout_of_key;
    std::vector<LAYOUT_OFFSETS> m_offsets;
};

// Runs after the build, since it needs the number of route elements in the finished fabric; the
// parser checks no more than the numeric range of a gid.
void check_routing_gids(const DEVICE_DESCRIPTION& description, const DEVICE_FABRIC& fabric)
{
    auto check = [&](int gid, const char* what) {
        if (dev_routing_index_of_gid(gid) >= fabric.num_route_elements())
            throw DEVICE_FILE_ERROR(fmt::format("device {}: {} gid {} names no route element of the {} built",
                                                description.name, what, gid, fabric.num_route_elements()));
    };
    for (int gid : description.blacklisted_gids)
        check(gid, "blacklisted");
    for (const auto& victim : description.crosstalk_victims)
    {
        check(victim.victim_gid, "victim");
        check(victim.aggressor_gid, "aggressor");
    }
}

} // namespace

uint64_t DEVICE_GENERATOR::estimated_bytes(const DEVICE_DESCRIPTION& description)
{
    // Measured on the example devices: the fabric's records and edge lists plus the build's working
    // arrays peak near 104 bytes per route element, whatever the grid size.
    constexpr uint64_t BYTES_PER_ROUTE_ELEMENT = 104;
    DEVICE_FABRIC layouts_only;
    return FABRIC_BUILDER(description, layouts_only).count_route_elements() * BYTES_PER_ROUTE_ELEMENT;
}

// A positive setting, in MB, replaces the machine's memory even when it is larger. If the setting
// is not positive and sysconf reports nothing usable, the result is UINT64_MAX, which means no
// limit.
uint64_t DEVICE_GENERATOR::memory_limit_bytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // Multiplication binds tighter than the shift: 4,194,304 pages of 4096 bytes give 16,384 MB.
    const uint64_t machine_mb =
        pages > 0 && page_size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) >> 20 : 0;
    const int setting = cfg_get_int_value(DEVICE_MEMORY_LIMIT_KEY, 0);
    const uint64_t limit_mb = setting > 0 ? static_cast<uint64_t>(setting) : machine_mb;
    return limit_mb == 0 ? UINT64_MAX : limit_mb << 20;
}

// Returns an empty string when the estimate fits, equality included. It runs the layout step of
// FABRIC_BUILDER, so both callers here test device_description_problem first.
std::string device_memory_problem(const DEVICE_DESCRIPTION& description)
{
    const uint64_t estimate = DEVICE_GENERATOR::estimated_bytes(description);
    const uint64_t limit = DEVICE_GENERATOR::memory_limit_bytes();
    if (estimate <= limit)
        return {};
    return fmt::format(
        "grid {} x {} needs an estimated {} MB, more than the {} MB allowed ({} or the machine's memory)",
        description.nx, description.ny, estimate >> 20, limit >> 20, DEVICE_MEMORY_LIMIT_KEY);
}

// Repeats the checks that the parser makes, so a description filled in by other means is held to
// the same rules. The gid check needs the finished fabric and so comes after it.
std::unique_ptr<DEV_DEVICE> DEVICE_GENERATOR::build(const DEVICE_DESCRIPTION& description)
{
    if (auto problem = device_description_problem(description); !problem.empty())
        throw DEVICE_FILE_ERROR(fmt::format("device {}: {}", description.name, problem));
    if (auto problem = device_memory_problem(description); !problem.empty())
        throw DEVICE_FILE_ERROR(fmt::format("device {}: {}", description.name, problem));
    auto fabric = std::make_unique<DEVICE_FABRIC>();
    FABRIC_BUILDER(description, *fabric).build();
    check_routing_gids(description, *fabric);
    // Takes the raw pointer before ownership of the fabric passes to the device; moving a
    // unique_ptr does not move the object, so the address stays valid.
    auto die_info = std::make_unique<DYGR_DIE_INFO>(fabric.get(), description);
    return std::make_unique<DEV_DEVICE>(description, std::move(fabric), std::move(die_info));
}
