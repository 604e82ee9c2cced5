#include <string>

#include <gtest/gtest.h>

#include "fitter/tarvon/fr/tarvon_udm_graph.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "graph_test_support.h"
#include "host/device/h/dev_device.h"
#include "host/place/h/lab_port_map.h"
#include "tests/support/scratch_dir.h"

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
    const std::int64_t count = graph.get_device_util().get_route_graph()->get_num_elements();
    int checked = 0;
    for (const NODE_ID node : node_ids(count)) {
        if (!graph.is_alm_input_lab_re(node) && !graph.is_alm_output_lab_re(node)) continue;
        const KSYM host_name = ports.get_lab_re_cell_port(graph.node_id_to_gid(node).value);
        ASSERT_FALSE(host_name.is_null()) << graph.get_node_name(node);
        ASSERT_EQ(std::string(graph.get_port_name(node).cname()), host_name.cname()) << graph.get_node_name(node);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// The device-model graph finds the ALM pins by the device's LAB layout on every family that carries the model
// and names the outputs as the host does, so a committed output pin is the one the router routed from. (Its
// input names are family 29's everywhere: base 44's host names differ, and without in-ALM pins the graph never
// moves an input.)
TEST_P(LabRePortNames, DeviceModelGraphNamesEveryAlmPinAsTheHost)
{
    const TEST_SUPPORT::SCRATCH_WORKING_DIR own_folder;
    TARVON_GRAPHS_TEST::DEVICE_SESSION session(TEST_SUPPORT::example_device_with_udm(GetParam()),
                                               {{"tarvon_fit_router_use_internal_dem_lookahead", "off"}});
    const TARVON::DYGR_GRAPH_WRAPPER wrapper(session.message_manager());
    const TARVON::TARVON_UDM_GRAPH udm(session.message_manager(), DMGR_UTILITY::get_current_device()->get_udm_db(),
                                       false);
    const std::int64_t count = wrapper.get_device_util().get_route_graph()->get_num_elements();
    int checked = 0;
    for (const NODE_ID node : node_ids(count)) {
        const bool input = wrapper.is_alm_input_lab_re(node);
        if (!input && !wrapper.is_alm_output_lab_re(node)) continue;
        const NODE_ID udm_node = udm.gid_to_node_id(wrapper.node_id_to_gid(node));
        ASSERT_EQ(udm.is_alm_input_lab_re(udm_node), input) << wrapper.get_node_name(node);
        if (!input) {
            ASSERT_EQ(std::string(udm.get_port_name(udm_node).cname()), wrapper.get_port_name(node).cname())
                << wrapper.get_node_name(node);
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
