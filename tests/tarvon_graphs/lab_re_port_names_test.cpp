#include <string>

#include <gtest/gtest.h>

#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "graph_test_support.h"
#include "host/device/h/dev_device.h"
#include "host/session/h/lab_port_map.h"

namespace {

using TARVON::NODE_ID;

class LabRePortNames : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Devices, LabRePortNames, testing::Values("tiny29", "tiny44", "tiny52"));

// The router names an ALM's pins by its graph, the host by its port map; the commit hands the router's names to
// the cell mapping and reads the host's back, so both must name every ALM input and output pin alike.
TEST_P(LabRePortNames, RouterAndHostNameEveryAlmPinAlike)
{
    TARVON_GRAPHS_TEST::DEVICE_SESSION session(GetParam());
    const TARVON::DYGR_GRAPH_WRAPPER graph(session.message_manager());
    const LAB_PORT_MAP ports(*session.session().get_device());
    const NODE_ID count = graph.get_device_util().get_route_graph()->get_num_elements();
    int checked = 0;
    for (NODE_ID node = 0; node < count; ++node) {
        if (!graph.is_alm_input_lab_re(node) && !graph.is_alm_output_lab_re(node)) continue;
        const KSYM host_name = ports.get_lab_re_cell_port(graph.node_id_to_gid(node));
        ASSERT_FALSE(host_name.is_null()) << graph.get_node_name(node);
        ASSERT_EQ(std::string(graph.get_port_name(node).cname()), host_name.cname()) << graph.get_node_name(node);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
