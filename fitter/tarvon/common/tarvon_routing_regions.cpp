/*
 * Finds the region boxes that apply to a connection between two atom terminals, and tests routing
 * elements against them. The boxes come from the region manager, looked up by the instance names
 * of the two ends and of their lowest common ancestor in the hierarchy. The resulting list is what
 * the later functions take: they compare an element's driver location with it or print it. An
 * empty list means the connection is unrestricted.
 */
#include "fitter/tarvon/common/tarvon_routing_regions.h"

#include <algorithm>

#include "fitter/tarvon/common/tarvon_common_options.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_stream.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/hdb_instance_name.h"
#include "host/place/h/cut_dev_driver_location_util.h"

namespace TARVON {

namespace {

bool overlap(const REGION_BOX& a, const REGION_BOX& b)
{
    // Bounds are inclusive, so boxes that share just an edge overlap: x ranges 0..4 and 4..8 meet
    // at 4.
    return std::max(a.x_lo, b.x_lo) <= std::min(a.x_hi, b.x_hi) && std::max(a.y_lo, b.y_lo) <= std::min(a.y_hi, b.y_hi);
}

HDB_INSTANCE_NAME lowest_common_instance(HDB_INSTANCE_NAME a, HDB_INSTANCE_NAME b)
{
    while (a.get_hierarchy_depth(1) > b.get_hierarchy_depth(1)) a = a.get_parent_instance();
    while (b.get_hierarchy_depth(1) > a.get_hierarchy_depth(1)) b = b.get_parent_instance();
    // Both names are now equally deep, so climbing in step makes them meet at the first shared
    // ancestor. With depths 5 and 3, the first climbs two levels before this loop starts.
    while (!(a == b)) {
        a = a.get_parent_instance();
        b = b.get_parent_instance();
    }
    return a;
}

// Appends the boxes of an end's own region that overlap none already listed.
void add_end_region(const HDB_INSTANCE_NAME& end, LREGION::MANAGER::REGION_MAP::const_iterator common_region,
                    std::vector<REGION_BOX>& boxes)
{
    const LREGION::MANAGER& regions = LREGION::MANAGER::get();
    const auto region = regions.get_region_iter(end, false);
    if (region == regions.end_regions() || region == common_region) return;
    for (const REGION_BOX& box : region->second.boxes) {
        // The list grows during the loop, so a box is also tested against those just added. An
        // overlapping box is dropped whole, not clipped: with x 0..4 kept and equal y ranges, 3..9
        // is left out.
        if (std::none_of(boxes.begin(), boxes.end(), [&box](const REGION_BOX& kept) { return overlap(kept, box); }))
            boxes.push_back(box);
    }
}

}  // namespace

std::vector<REGION_BOX> get_connection_routing_regions(const CDB_ATOM_OTERM* source, const CDB_ATOM_ITERM* sink,
                                                       MESSAGE_STREAM& stream)
{
    // Read on the first call and kept for the rest of the run.
    static const bool sink_region_only = read_routing_region_dnc_vpins();
    std::vector<REGION_BOX> boxes;
    if (source == nullptr || sink == nullptr) return boxes;
    const HDB_INSTANCE_NAME& source_name = *source->get_my_node()->get_instance_name();
    const HDB_INSTANCE_NAME& sink_name = *sink->get_my_node()->get_instance_name();
    const LREGION::MANAGER& regions = LREGION::MANAGER::get();

    if (sink_region_only) {
        const auto region = regions.get_region_iter(sink_name, false);
        // This path returns without writing the trace below; a sink with no region falls through
        // to the common ancestor.
        if (region != regions.end_regions()) return region->second.boxes;
    }
    const HDB_INSTANCE_NAME common = lowest_common_instance(source_name, sink_name);
    const auto common_region = regions.get_region_iter(common, false);
    // The ends' own regions only extend the common one; without common boxes the list stays empty.
    if (common_region != regions.end_regions() && !common_region->second.boxes.empty()) {
        boxes = common_region->second.boxes;
        add_end_region(source_name, common_region, boxes);
        add_end_region(sink_name, common_region, boxes);
    }
    stream << "source iname: " << source_name.get_hpath_to_root() << "\n"
           << "dest iname: " << sink_name.get_hpath_to_root() << "\n"
           << "LCA iname: " << common.get_hpath_to_root() << "\n";
    if (boxes.empty())
        stream << "No regions found.\n";
    else
        stream << boxes.size() << " regions found.\n";
    return boxes;
}

bool is_driver_location_in_regions(const CUT_DEV_DRIVER_LOCATION_UTIL& driver_location,
                                   const std::vector<REGION_BOX>& regions, ROUTING_GID gid)
{
    if (gid == INVALID_ROUTING_GID || regions.empty()) return false;
    const auto [x, y] = driver_location.get_driver_location(gid.value);
    return std::any_of(regions.begin(), regions.end(), [x, y](const REGION_BOX& box) {
        return box.x_lo <= x && x <= box.x_hi && box.y_lo <= y && y <= box.y_hi;
    });
}

bool is_outside_routing_regions(const CUT_DEV_DRIVER_LOCATION_UTIL* driver_location,
                                const std::vector<REGION_BOX>& regions, ROUTING_GID gid)
{
    // No regions means nothing is outside, so this test must precede the negation below, and the
    // utility may then be null. With regions present, an invalid id counts as outside.
    if (regions.empty()) return false;
    if (driver_location == nullptr) TARVON_INTERNAL_ERROR("m_driver_location_util");
    return !is_driver_location_in_regions(*driver_location, regions, gid);
}

void print_routing_bounds(MESSAGE_STREAM& stream, const std::vector<REGION_BOX>& regions, const char* label)
{
    if (regions.empty()) return;
    stream << label;
    for (const REGION_BOX& box : regions)
        stream << "(" << box.x_lo << "," << box.y_lo << ") -> (" << box.x_hi << "," << box.y_hi << ")";
    stream << "\n";
}

}  // namespace TARVON
