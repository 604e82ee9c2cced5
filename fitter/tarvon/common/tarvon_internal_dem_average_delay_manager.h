#pragma once

#include <string>

#include "fitter/tarvon/common/tarvon_dem_wire_type.h"
#include "fitter/tarvon/h/tarvon_delay_manager.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"

namespace TARVON {

class DEM_FILE_READER;

// Prices a search step from two average delays per wire type read from the delay-model data file: the
// step into a node costs the rest of the parent wire beyond its driver plus the driver delay of the node's
// own wire. Loaded completely by the constructor and read-only afterwards, so worker threads may price
// steps concurrently.
class INTERNAL_DEM_AVERAGE_DELAY_MANAGER : public DELAY_MANAGER {
public:
    // Loads DEM_DATA_FILE_NAME; a missing, foreign-grid, truncated or lying file ends the flow.
    explicit INTERNAL_DEM_AVERAGE_DELAY_MANAGER(DEVICE_GRAPH* graph);
    ~INTERNAL_DEM_AVERAGE_DELAY_MANAGER() override = default;

    DELAY_COMPONENTS get_step_components(const HEAP_ELEM* parent, NODE_ID node,
                                         const ROUTER_STATE& state) const override;

    // The node's own share of a step into it, and the parent's share of a step out of it (-1: none).
    MINMAX_DELAY get_node_delay(NODE_ID node) const;
    MINMAX_DELAY get_parent_delay(NODE_ID parent) const;

    const MINMAX_DELAY& get_delta_average_driver_delay() const { return delta_average_driver_delay; }
    const MINMAX_DELAY& get_average_labline_delay() const { return average_labline_delay; }
    const DEM_WIRE_TYPE* find_wire_type(std::int32_t direction, std::int32_t length) const;

private:
    void load_dem_wiretype_delays_jw(const std::string& file_name);
    const DEM_WIRE_TYPE* find_wire_type_of(NODE_ID node) const;

    DEVICE_GRAPH* m_rr_graph;
    DEM_WIRE_TYPE_TABLE<DEM_WIRE_TYPE> m_wire_types;
    MINMAX_DELAY delta_average_driver_delay;
    MINMAX_DELAY average_labline_delay;
};

// Reads `count` int32 values; a short read reports the average manager's load failure.
void read_or_fail(DEM_FILE_READER& reader, std::int32_t* values, int count, const char* what);

}  // namespace TARVON
