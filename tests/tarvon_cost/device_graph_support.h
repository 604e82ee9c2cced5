#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cost_test_support.h"
#include "fitter/tarvon/common/tarvon_dem_file_reader.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/timing/h/dem_lookahead_file.h"

namespace TARVON_COST_TEST {

using TARVON::NODE_ID;

// A delay of the delay-model data file (four corners, in seconds) as the router's min/max delay.
inline TARVON::MINMAX_DELAY converted(const DEM_FILE_DELAY& d)
{
    const float seconds[4] = {d[0], d[1], d[2], d[3]};
    return TARVON::ic_delay_to_minmax(seconds);
}

using NODE_PREDICATE = std::function<bool(const TARVON::DYGR_GRAPH_WRAPPER&, NODE_ID)>;

// The first step parent -> child of the graph whose ends satisfy the predicates.
inline std::optional<std::pair<NODE_ID, NODE_ID>> find_step(const TARVON::DYGR_GRAPH_WRAPPER& graph,
                                                            const NODE_PREDICATE& parent_ok,
                                                            const NODE_PREDICATE& child_ok)
{
    const int num_nodes = graph.get_device_util().get_route_graph()->get_num_elements();
    std::vector<NODE_ID> fanouts;
    for (const NODE_ID parent : TARVON::node_ids(num_nodes)) {
        if (!parent_ok(graph, parent)) continue;
        graph.get_fanouts(parent, fanouts);
        for (const NODE_ID child : fanouts)
            if (child_ok(graph, child)) return std::make_pair(parent, child);
    }
    return std::nullopt;
}

inline NODE_PREDICATE element_is(int element)
{
    return [element](const TARVON::DYGR_GRAPH_WRAPPER& graph, NODE_ID node) {
        return !graph.is_virtual(node) && graph.get_dev_element_enum(node) == element;
    };
}

inline NODE_PREDICATE direction_is(DEV_DIRECTION direction)
{
    return [direction](const TARVON::DYGR_GRAPH_WRAPPER& graph, NODE_ID node) {
        return !graph.is_virtual(node) && graph.is_wire(node) && graph.get_dygr_direction(node) == direction;
    };
}

inline NODE_PREDICATE any_node()
{
    return [](const TARVON::DYGR_GRAPH_WRAPPER&, NODE_ID) { return true; };
}

// A parent element and a child element of it, for delay queries.
struct STEP_ELEMS {
    TARVON::HEAP_ELEM parent;
    TARVON::HEAP_ELEM child;

    STEP_ELEMS(NODE_ID parent_node, NODE_ID child_node)
    {
        parent.node_id = parent_node;
        child.node_id = child_node;
        child.parent = &parent;
    }
};

// A cost test on one of the example devices with a graph over it; options are set before the graph reads them.
class DEVICE_COST_TEST : public COST_TEST {
protected:
    void open_device(const std::string& device, const std::vector<std::pair<std::string, std::string>>& options)
    {
        configure(options);
        load_device(device);
        m_graph = std::make_unique<TARVON::DYGR_GRAPH_WRAPPER>(message_manager());
    }

    void TearDown() override
    {
        m_graph.reset();
        COST_TEST::TearDown();
    }

    TARVON::DYGR_GRAPH_WRAPPER& graph() { return *m_graph; }
    DYGR_CROSSTALK_INFO& crosstalk_info() { return *session().get_device()->get_dygr_die_info()->get_crosstalk_info(); }
    int gid(NODE_ID node) const { return m_graph->node_id_to_gid(node).value; }

private:
    std::unique_ptr<TARVON::DYGR_GRAPH_WRAPPER> m_graph;
};

}  // namespace TARVON_COST_TEST
