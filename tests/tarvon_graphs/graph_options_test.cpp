/*
 * Checks how the ALM graph switches are resolved from textual overrides and a device family
 * number. Each read goes through one helper, which configures its own message manager and passes
 * that manager's configuration to the options reader. The tests then check the resulting switches,
 * or expect the read itself to throw.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_graph_options.h"
#include "kcore/h/ktl_internal_error.h"

namespace {

using OPTION_PAIRS = std::vector<std::pair<std::string, std::string>>;

TARVON::ALM_VIRTUAL_GRAPH_OPTIONS read_alm_options(const OPTION_PAIRS& overrides, int base_family)
{
    TARVON::ROUTER_SERVICES messages;
    messages.configure("graph_options_test", overrides);
    return TARVON::ALM_VIRTUAL_GRAPH_OPTIONS::read(messages.config_manager(), base_family);
}

}  // namespace

// A refining switch is read only while the switch it refines is on, so a bad value there stops only a graph
// that would use it.
TEST(AlmVirtualGraphOptions, RefiningSwitchesAreReadOnlyUnderTheSwitchTheyRefine)
{
    const OPTION_PAIRS bad_rotation{{"tarvon_input_rotation", "sometimes"}, {"tarvon_output_rotation_for_lut", "?"}};
    const TARVON::ALM_VIRTUAL_GRAPH_OPTIONS off = read_alm_options(bad_rotation, 29);
    EXPECT_FALSE(off.enable_virtual_nodes);
    EXPECT_FALSE(off.input_rotation);
    EXPECT_FALSE(off.output_rotation_for_lut);

    OPTION_PAIRS with_nodes = bad_rotation;
    // This switch is the only difference from the read above, so the throw shows that a bad value
    // is now parsed.
    with_nodes.emplace_back("tarvon_enable_virtual_nodes", "on");
    EXPECT_THROW(read_alm_options(with_nodes, 29), HOST_INTERNAL_ERROR);
}

TEST(AlmVirtualGraphOptions, FamiliesDecideVirtualNodesAndOutputRotation)
{
    const OPTION_PAIRS on{{"tarvon_enable_virtual_nodes", "on"}, {"tarvon_output_rotation", "on"}};
    const TARVON::ALM_VIRTUAL_GRAPH_OPTIONS family29 = read_alm_options(on, 29);
    EXPECT_TRUE(family29.enable_virtual_nodes);
    // No input rotation override is given: these three come on by default once virtual nodes are
    // on.
    EXPECT_TRUE(family29.input_rotation && family29.input_rotation_for_ff && family29.input_rotation_for_lut);
    EXPECT_TRUE(family29.output_rotation && family29.output_rotation_for_ff && family29.output_rotation_for_lut);
    EXPECT_FALSE(family29.sink_alm_optimization);

    const TARVON::ALM_VIRTUAL_GRAPH_OPTIONS family52 = read_alm_options(on, 52);
    EXPECT_TRUE(family52.enable_virtual_nodes);
    // Family 52 keeps virtual nodes but drops output rotation, even though the override asks for
    // it.
    EXPECT_FALSE(family52.output_rotation);

    // Family 43 turns the request down quietly, whereas the unknown family 7 below throws.
    const TARVON::ALM_VIRTUAL_GRAPH_OPTIONS family43 = read_alm_options(on, 43);
    EXPECT_FALSE(family43.enable_virtual_nodes);
    EXPECT_FALSE(family43.input_rotation);

    EXPECT_THROW(read_alm_options(on, 7), HOST_INTERNAL_ERROR);
}
