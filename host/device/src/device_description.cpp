/*
 * Checks a device description and returns the first problem found as text, or an empty string if
 * there is none. The checks run from the grid through the family to the wires and clocks, and
 * later ones rely on earlier ones.
 */
#include "host/device/h/device_description.h"

#include <fmt/format.h>

std::string device_description_problem(const DEVICE_DESCRIPTION& description)
{
    if (description.nx < 1 || description.ny < 1 || description.nx > 1024 || description.ny > 1024)
        return fmt::format("grid {} x {} outside 1..1024", description.nx, description.ny);
    // The range check above has to come first: it ensures nx is positive before the cast to an
    // unsigned type.
    if (description.columns.size() != static_cast<size_t>(description.nx))
        return fmt::format("{} column kinds for {} columns", description.columns.size(), description.nx);
    // The comparison alone would accept a family with no base whose description also says invalid,
    // so that case is tested separately.
    if (dev_base_family_of(description.family) == DEV_FAMILY_INVALID ||
        dev_base_family_of(description.family) != description.base_family)
        return fmt::format("family {} with base {} cannot be generated", description.family, description.base_family);
    if (description.wires.empty())
        return "no wire types";
    for (const auto& wire : description.wires)
    {
        if (!dev_is_wire(description.base_family, wire.element))
            return fmt::format("element {} is not a wire of base family {}", wire.element, description.base_family);
        // A wire with an axis must span 1 to 64 tiles, while one without may only have length 0 or
        // 1.
        bool has_axis = wire.axis != DEVICE_WIRE_AXIS::NONE;
        if (wire.tracks < 1 || wire.tracks > 256 || wire.length < 0 || wire.length > 64 ||
            (has_axis ? wire.length < 1 : wire.length > 1) || wire.kelo_every < 0)
            return fmt::format("wire {}: length {} / tracks {} out of range", wire.element, wire.length, wire.tracks);
    }
    if (description.lab_lines < 1 || description.lab_lines > 1000 || description.lab_line_fanin < 1 ||
        description.lab_line_fanin > 64 || description.leim_fanin < 1 || description.leim_fanin > 64)
        return "LAB line or LEIM fanin out of range";
    if (description.sector_size < 1 || description.row_region_height < 1 || description.row_clocks < 0 ||
        description.row_clocks > 64)
        return "clock sector, region or row-clock count out of range";
    return {};
}
