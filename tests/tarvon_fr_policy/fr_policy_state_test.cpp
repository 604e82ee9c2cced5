/*
 * Checks how the policy state is set up from options, what survives when it is moved, and how
 * deferred writes are handed back net by net. The option tests build a state through the fixture
 * and read its option record, with and without values given. The move test fills the state's
 * working tables, moves them out and back, and uses the source again in between. The
 * deferred-writes test needs no fixture and works on the container alone.
 */
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fr_policy_fixture.h"

namespace FR_POLICY_TEST {

namespace {

using STATE_TEST = FR_POLICY_FIXTURE;

TEST_F(STATE_TEST, WithoutOptionsHoldsTheDefaults)
{
    make_state();
    const FIT_ROUTER::FR_POLICY_STATE& ps = *m_state;
    EXPECT_EQ(ps.m_options.max_heap_ops, 500000);
    EXPECT_EQ(ps.m_options.max_num_iterations, 100);
    EXPECT_FALSE(ps.m_options.min_delay_mode);
    EXPECT_TRUE(ps.m_options.enable_congestion_rebate);
    EXPECT_TRUE(ps.m_options.enable_congestion_lookahead);
    EXPECT_TRUE(ps.m_options.forward_pruning);
    // The option and the pruning manager are checked separately, because the manager holds its own
    // active flag, which has to follow the option.
    EXPECT_TRUE(ps.m_pruning_manager.is_forward_pruning_active());
    EXPECT_EQ(ps.m_options.forward_pruning_sp_threshold, 50);
    EXPECT_TRUE(ps.m_options.fanout_limit);
    EXPECT_FALSE(ps.m_options.print_route_simplified);
    EXPECT_EQ(ps.m_options.max_wave_front_size, 1000);
    EXPECT_FALSE(ps.m_options.redtax_mode);
    EXPECT_TRUE(ps.m_options.xtalk_during_routing);
    // The managers come from the graph; a graph without red-tax delays has no red-tax model.
    EXPECT_EQ(ps.m_delay_manager, m_graph.get_delay_manager());
    EXPECT_EQ(ps.m_lookahead_manager, m_graph.get_lookahead_manager());
    EXPECT_EQ(ps.m_reverse_explorer, nullptr);
    EXPECT_EQ(ps.m_pti_delay_manager, nullptr);
    // The working tables start empty and no iteration has been counted, so nothing is carried into
    // the first net.
    EXPECT_EQ(ps.m_route_hashes.iterations(), 0);
    EXPECT_TRUE(ps.best_on_node().empty());
    EXPECT_TRUE(ps.m_wave_front.empty());
    EXPECT_FALSE(ps.m_reroute_net);
}

TEST_F(STATE_TEST, ReadsEveryOption)
{
    // Every value differs from the default checked in the test above, so an option that is not
    // read shows up as a failure. The switches use \"off\", \"false\" and \"0\" in turn, which
    // must all turn a feature off.
    make_state({{"tarvon_default_max_heap_ops", "77"},
                {"tarvon_max_num_iterations", "5"},
                {"tarvon_min_delay_mode", "on"},
                {"tarvon_enable_congestion_rebate_manager", "off"},
                {"tarvon_enable_congestion_lookahead", "false"},
                {"tarvon_forward_pruning", "0"},
                {"tarvon_forward_pruning_sp_threshold", "9"},
                {"tarvon_fanout_limit", "off"},
                {"tarvon_print_route_simplified_in_fit_router", "on"},
                {"tarvon_fr_max_wave_front_size", "12"},
                {"tarvon_redtax_mode", "3"},
                {"tarvon_fit_router_xtalk_during_routing", "off"}});
    const FIT_ROUTER::FR_POLICY_STATE& ps = *m_state;
    EXPECT_EQ(ps.m_options.max_heap_ops, 77);
    EXPECT_EQ(ps.m_options.max_num_iterations, 5);
    EXPECT_TRUE(ps.m_options.min_delay_mode);
    EXPECT_FALSE(ps.m_options.enable_congestion_rebate);
    EXPECT_FALSE(ps.m_options.enable_congestion_lookahead);
    EXPECT_FALSE(ps.m_options.forward_pruning);
    EXPECT_FALSE(ps.m_pruning_manager.is_forward_pruning_active());
    EXPECT_EQ(ps.m_options.forward_pruning_sp_threshold, 9);
    EXPECT_FALSE(ps.m_options.fanout_limit);
    EXPECT_TRUE(ps.m_options.print_route_simplified);
    EXPECT_EQ(ps.m_options.max_wave_front_size, 12);
    // The value 3 is a number, not a switch word: the mode is on because it is greater than zero.
    EXPECT_TRUE(ps.m_options.redtax_mode);
    EXPECT_FALSE(ps.m_options.xtalk_during_routing);
}

TEST_F(STATE_TEST, RedTaxModeIsOnForPositiveValuesOnly)
{
    // The value -2 separates a test for positive from a test for non-zero, which would turn the
    // mode on.
    for (const auto& [value, on] :
         std::vector<std::pair<std::string, bool>>{{"-2", false}, {"0", false}, {"1", true}}) {
        make_state({{"tarvon_redtax_mode", value}});
        EXPECT_EQ(m_state->m_options.redtax_mode, on) << value;
    }
}

TEST_F(STATE_TEST, AMovedFromStateKeepsEmptyUsableTables)
{
    make_state({{"tarvon_max_num_iterations", "7"}});
    FIT_ROUTER::FR_POLICY_STATE& source = *m_state;
    const TARVON::CONNECTION_ID connection{TARVON::NET_ID{1}, 2};
    // An iteration is opened before the hash is recorded. Together with the two lines below, each
    // of the three tables then holds one entry whose move can be followed.
    source.m_route_hashes.start_iteration();
    source.m_route_hashes.record(connection, 3);
    source.best_on_node().try_emplace(NODE_ID{4}, FIT_ROUTER::FR_BEST_ON_NODE{TARVON::COST(5), nullptr});
    source.m_wave_front.admit(6, 1000);

    FIT_ROUTER::FR_POLICY_STATE moved(std::move(source));
    EXPECT_EQ(moved.m_options.max_num_iterations, 7);
    EXPECT_EQ(moved.m_route_hashes.latest(connection), 3u);
    EXPECT_EQ(moved.best_on_node().size(), 1u);
    EXPECT_EQ(moved.m_wave_front.size(), 1u);
    // A moved-from standard container is in general only valid, with unspecified content. The
    // state promises more: its tables are empty after the move and can be filled again, as the
    // next lines do.
    EXPECT_FALSE(source.m_route_hashes.latest(connection).has_value());
    EXPECT_TRUE(source.best_on_node().empty());
    EXPECT_TRUE(source.m_wave_front.empty());
    source.best_on_node().try_emplace(NODE_ID{8}, FIT_ROUTER::FR_BEST_ON_NODE{});
    source.m_wave_front.admit(9, 1000);
    EXPECT_EQ(source.best_on_node().size(), 1u);

    // Assignment back: the target's own tables are replaced.
    moved = std::move(source);
    // One entry, for node 8, shows replacement: had the tables been merged, node 4 from the first
    // move would still be there and the size would be 2.
    EXPECT_EQ(moved.best_on_node().size(), 1u);
    EXPECT_TRUE(moved.best_on_node().contains(NODE_ID{8}));
    EXPECT_EQ(moved.m_wave_front.size(), 1u);
    // The entry admitted after the first move is the one that arrived; the 6 held before is gone
    // with the replaced table.
    EXPECT_EQ(moved.m_wave_front.worst(), 9);
}

// A turn visits its net's deferred writes only, each list in the order written, also when the net wrote again
// after another net.
TEST(DeferredWritesTest, ANetsWritesAreVisitedInTheOrderWrittenAndNoOtherNets)
{
    using FIT_ROUTER::FR_DEFERRED_WRITES;
    const auto delays = [](std::uint64_t net, std::int32_t sink) {
        return FR_DEFERRED_WRITES::ROUTE_DELAYS{TARVON::NET_ID{net}, sink, {}, {}, {}};
    };
    const auto hash = [](std::uint64_t net, std::uint32_t value) {
        return FR_DEFERRED_WRITES::ROUTE_HASH{TARVON::NET_ID{net}, {TARVON::NET_ID{net}, 0}, value};
    };
    FR_DEFERRED_WRITES deferred;
    // Net 1 writes, net 2 follows, and net 1 writes again, with delays and hashes mixed. A
    // container that kept only one unbroken run of writes per net would lose hash 11 and sink 2.
    deferred.add(delays(1, 0));
    deferred.add(hash(1, 10));
    deferred.add(delays(1, 1));
    deferred.add(hash(2, 20));
    deferred.add(delays(2, 0));
    deferred.add(hash(1, 11));
    deferred.add(delays(1, 2));

    const auto visited = [&](std::uint64_t net) {
        // Collected outside the callback, so the lists stay empty if it is never called and keep
        // the order in which the writes are visited.
        std::vector<std::int32_t> sinks;
        std::vector<std::uint32_t> hashes;
        deferred.visit_net_writes(TARVON::NET_ID{net}, [&](auto net_delays, auto net_hashes) {
            for (const auto& write : net_delays) {
                // The net is checked on each write because the values alone do not tell: nets 1
                // and 2 both write delays for sink 0.
                EXPECT_EQ(write.net, TARVON::NET_ID{net});
                sinks.push_back(write.sink_index);
            }
            for (const auto& write : net_hashes) {
                EXPECT_EQ(write.net, TARVON::NET_ID{net});
                hashes.push_back(write.hash);
            }
        });
        return std::pair(sinks, hashes);
    };
    EXPECT_EQ(visited(1), std::pair(std::vector<std::int32_t>{0, 1, 2}, std::vector<std::uint32_t>{10, 11}));
    EXPECT_EQ(visited(2), std::pair(std::vector<std::int32_t>{0}, std::vector<std::uint32_t>{20}));
    // A net that wrote nothing is a normal case and gives two empty lists.
    EXPECT_EQ(visited(3), std::pair(std::vector<std::int32_t>{}, std::vector<std::uint32_t>{}));
}

}  // namespace

}  // namespace FR_POLICY_TEST
