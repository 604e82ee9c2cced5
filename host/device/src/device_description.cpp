#include "host/device/h/device_description.h"

#include <fmt/format.h>

std::string device_description_problem(const DEVICE_DESCRIPTION& spec)
{
    if (spec.nx < 1 || spec.ny < 1 || spec.nx > 1024 || spec.ny > 1024)
        return fmt::format("grid {} x {} outside 1..1024", spec.nx, spec.ny);
    if (spec.columns.size() != static_cast<size_t>(spec.nx))
        return fmt::format("{} column kinds for {} columns", spec.columns.size(), spec.nx);
    if (dev_base_family_of(spec.family) == DEV_FAMILY_INVALID || dev_base_family_of(spec.family) != spec.base_family)
        return fmt::format("family {} with base {} cannot be generated", spec.family, spec.base_family);
    if (spec.wires.empty())
        return "no wire types";
    for (const auto& wire : spec.wires) {
        if (!dev_is_wire(spec.base_family, wire.element))
            return fmt::format("element {} is not a wire of base family {}", wire.element, spec.base_family);
        bool has_axis = wire.axis != DEVICE_WIRE_AXIS::NONE;
        if (wire.tracks < 1 || wire.tracks > 256 || wire.length < 0 || wire.length > 64 ||
            (has_axis ? wire.length < 1 : wire.length > 1) || wire.kelo_every < 0)
            return fmt::format("wire {}: length {} / tracks {} out of range", wire.element, wire.length, wire.tracks);
    }
    if (spec.lab_lines < 1 || spec.lab_lines > 1000 || spec.lab_line_fanin < 1 || spec.lab_line_fanin > 64 ||
        spec.leim_fanin < 1 || spec.leim_fanin > 64)
        return "LAB line or LEIM fanin out of range";
    if (spec.sector_size < 1 || spec.row_region_height < 1 || spec.row_clocks < 0 || spec.row_clocks > 64)
        return "clock sector, region or row-clock count out of range";
    return {};
}
