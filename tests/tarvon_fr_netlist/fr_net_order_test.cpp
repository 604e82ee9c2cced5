/*
 * Asks a real fit engine for its net order in three successive iterations and compares the
 * sequences for different values of tarvon_shuffle_nets. A small synthetic netlist gives net i the
 * id i, so an order can be read directly as a list of numbers. The option is configured before the
 * engine is built, and configuration overrides are cleared around each run so that runs do not
 * affect one another.
 */
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/fr/tarvon_fr_policy.h"
#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/cfg.h"
#include "tests/support/fake_device_graph.h"

namespace {

using NET_ORDER = std::vector<std::uint64_t>;
using FIT_ENGINE =
    TARVON::GENERIC_ROUTER<TEST_SUPPORT::FAKE_DEVICE_GRAPH, FIT_ROUTER::FR_NETLIST, FIT_ROUTER::FIT_ROUTER_POLICY>;

// A netlist of `num_nets` nets, net i driven by node i to a sink node of its own.
FIT_ROUTER::FR_NETLIST netlist_of(std::uint32_t num_nets, TARVON::ROUTER_SERVICES* messages)
{
    // Only sinks are entered; the nets have no source nodes, which is enough because ordering is
    // tested and nothing is routed.
    FIT_ROUTER::SIMPLE_PORTMAP portmap;
    std::vector<FIT_ROUTER::CONN_INFO> connections(num_nets);
    for (std::uint32_t i = 0; i < num_nets; ++i) {
        // Nets are numbered by the first appearance of their source, so a new source per
        // connection makes net i the one driven by node i.
        connections[i].source = FIT::make_oterm(i, 10, 0);
        connections[i].sink = FIT::make_iterm(100 + i, 12, 0);
        portmap.sinks[connections[i].sink] = TARVON::NODE_ID{100 + i};
    }
    return FIT_ROUTER::make_fr_netlist(connections, portmap, messages);
}

// The fit engine's order of the nets in iterations 0, 1 and 2 under `tarvon_shuffle_nets`.
std::vector<NET_ORDER> orders_of(const char* shuffle, std::uint32_t num_nets)
{
    cfg_clear_overrides();
    TARVON::ROUTER_SERVICES messages;
    messages.configure("fit", {{"tarvon_shuffle_nets", shuffle}});
    TARVON::register_detailed_router_ids(messages);
    const FIT_ROUTER::FR_NETLIST netlist = netlist_of(num_nets, &messages);
    const FIT_ENGINE engine(&messages);
    std::vector<NET_ORDER> orders;
    for (std::int32_t iteration = 0; iteration < 3; ++iteration) {
        NET_ORDER& order = orders.emplace_back();
        for (const TARVON::NET_ID net : engine.get_shuffled_net_order(netlist, iteration)) order.push_back(net.value);
    }
    cfg_clear_overrides();
    return orders;
}

TEST(FrNetOrder, ModesOfTheShuffleOption)
{
    const NET_ORDER forward{0, 1, 2, 3};
    const NET_ORDER backward{3, 2, 1, 0};
    struct CASE {
        const char* shuffle;
        std::vector<NET_ORDER> orders;
    };
    // 0 keeps the order, -1 reverses it, and -2 reverses it only in the middle one of these three
    // iterations. -3 leaves this netlist in forward order.
    for (const CASE& c : {CASE{"0", {forward, forward, forward}}, CASE{"-1", {backward, backward, backward}},
                          CASE{"-2", {forward, backward, forward}}, CASE{"-3", {forward, forward, forward}}}) {
        EXPECT_EQ(orders_of(c.shuffle, 4), c.orders) << c.shuffle;
        // An empty netlist must still give three orders, each of them empty.
        EXPECT_EQ(orders_of(c.shuffle, 0), std::vector<NET_ORDER>(3)) << c.shuffle << " on an empty netlist";
    }
}

TEST(FrNetOrder, PositiveSeedGivesOneFixedPermutationInEveryIteration)
{
    const std::vector<NET_ORDER> seeded = orders_of("1", 20);
    NET_ORDER identity(20);
    std::iota(identity.begin(), identity.end(), 0);
    // Twenty nets make it very unlikely that a shuffle returns the original order, so equality
    // would mean that no shuffle took place.
    EXPECT_NE(seeded[0], identity);
    EXPECT_EQ(seeded[1], seeded[0]);
    EXPECT_EQ(seeded[2], seeded[0]);
    EXPECT_EQ(orders_of("1", 20), seeded) << "every run of the seed";
    EXPECT_NE(orders_of("2", 20)[0], seeded[0]);
    // Sorting the shuffled order must give 0 to 19 again, which proves that no net was lost or
    // repeated.
    NET_ORDER sorted = seeded[0];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, identity);
}

}  // namespace
