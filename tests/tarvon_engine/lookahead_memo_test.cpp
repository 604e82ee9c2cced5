#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "fitter/tarvon/h/tarvon_lookahead_memo.h"

using TARVON::LOOKAHEAD_MEMO;
using TARVON::MINMAX_DELAY;
using TARVON::NODE_ID;

namespace {

// Estimates node + 1000 * target and counts how often it was asked, and how often a target was resolved.
class COUNTING_LOOKAHEAD : public TARVON::LOOKAHEAD_MANAGER {
public:
    MINMAX_DELAY get_lookahead(NODE_ID node, NODE_ID target) const override
    {
        ++asked;
        return MINMAX_DELAY(node.value + 1000 * target.value);
    }
    TARVON::LOOKAHEAD_TARGET resolve_target(NODE_ID target) const override
    {
        ++resolved;
        return {target, nullptr};
    }
    // Odd nodes reach no target.
    bool is_reachable(NODE_ID node, NODE_ID /*target*/) const override
    {
        ++reach_asked;
        return node.value % 2 == 0;
    }
    bool is_resolved_reachable(NODE_ID node, const TARVON::LOOKAHEAD_TARGET& /*target*/) const override
    {
        ++resolved_reach_asked;
        return node.value % 2 == 0;
    }
    void prefetch_node(NODE_ID /*node*/, const TARVON::LOOKAHEAD_TARGET& /*target*/) const override
    {
        ++node_prefetches;
    }
    void prefetch_nodes(std::span<const std::uint32_t> nodes, const TARVON::LOOKAHEAD_TARGET& target) const override
    {
        ++list_prefetches;
        prefetched_nodes += static_cast<int>(nodes.size());
        last_prefetch_target = target.node;
    }

    mutable std::atomic<int> asked{0};
    mutable std::atomic<int> resolved{0};
    mutable std::atomic<int> reach_asked{0};
    mutable std::atomic<int> resolved_reach_asked{0};
    mutable std::atomic<int> node_prefetches{0};
    mutable std::atomic<int> list_prefetches{0};
    mutable std::atomic<int> prefetched_nodes{0};
    mutable NODE_ID last_prefetch_target;
};

}  // namespace

TEST(LookaheadMemo, EachNodeIsEstimatedOncePerSearchOnTheSearchThread)
{
    const COUNTING_LOOKAHEAD manager;
    LOOKAHEAD_MEMO memo;
    constexpr NODE_ID SINK{7};
    // Nodes 0 and 5 have a slot each; a virtual node and a node past the slots are kept apart.
    const std::vector<NODE_ID> nodes = {NODE_ID{0}, NODE_ID{-3}, NODE_ID{5}, NODE_ID{3000000}};
    memo.size_slots(100);
    memo.start_search(SINK, true);
    for (int round = 0; round < 3; ++round) {
        for (const NODE_ID node : nodes) {
            EXPECT_EQ(memo.get_lookahead(manager, node, SINK).max_delay(), node.value + 1000 * SINK.value);
        }
    }
    EXPECT_EQ(manager.asked, 4);
    EXPECT_EQ(manager.resolved, 1);
    for (const NODE_ID node : nodes) {
        ASSERT_NE(memo.find_kept(node, SINK), nullptr) << node;
        EXPECT_EQ(memo.find_kept(node, SINK)->max_delay(), node.value + 1000 * SINK.value);
    }
    EXPECT_EQ(memo.find_kept(NODE_ID{6}, SINK), nullptr);
    EXPECT_EQ(memo.find_kept(NODE_ID{5}, NODE_ID{8}), nullptr);
    std::thread([&] { EXPECT_EQ(memo.find_kept(NODE_ID{5}, SINK), nullptr); }).join();
    // keeps() tells where find_kept may answer from the kept estimates.
    EXPECT_TRUE(memo.keeps(SINK));
    EXPECT_FALSE(memo.keeps(NODE_ID{8}));
    std::thread([&] { EXPECT_FALSE(memo.keeps(SINK)); }).join();

    // Toward another sink, and on another thread, the manager answers every time.
    EXPECT_EQ(memo.get_lookahead(manager, NODE_ID{5}, NODE_ID{8}).max_delay(), 8005);
    EXPECT_EQ(memo.get_lookahead(manager, NODE_ID{5}, NODE_ID{8}).max_delay(), 8005);
    std::thread([&] { EXPECT_EQ(memo.get_lookahead(manager, NODE_ID{5}, SINK).max_delay(), 7005); }).join();
    EXPECT_EQ(manager.asked, 7);
    EXPECT_EQ(manager.resolved, 1);

    // A new search forgets the old estimates.
    memo.start_search(SINK, true);
    EXPECT_EQ(memo.get_lookahead(manager, NODE_ID{0}, SINK).max_delay(), 7000);
    EXPECT_EQ(manager.asked, 8);
    EXPECT_EQ(manager.resolved, 2);
}

TEST(LookaheadMemo, NothingIsKeptWhenTheSearchSaysSoOrHasEnded)
{
    const COUNTING_LOOKAHEAD manager;
    LOOKAHEAD_MEMO memo;
    memo.start_search(NODE_ID{7}, false);
    memo.get_lookahead(manager, NODE_ID{5}, NODE_ID{7});
    memo.get_lookahead(manager, NODE_ID{5}, NODE_ID{7});
    EXPECT_EQ(manager.asked, 2);

    memo.start_search(NODE_ID{7}, true);
    memo.get_lookahead(manager, NODE_ID{5}, NODE_ID{7});
    memo.end_search();
    EXPECT_FALSE(memo.keeps(NODE_ID{7}));
    memo.get_lookahead(manager, NODE_ID{5}, NODE_ID{7});
    EXPECT_EQ(manager.asked, 4);

    // Nor for a search toward no sink.
    memo.start_search(TARVON::INVALID_NODE_ID, true);
    memo.get_lookahead(manager, NODE_ID{5}, TARVON::INVALID_NODE_ID);
    memo.get_lookahead(manager, NODE_ID{5}, TARVON::INVALID_NODE_ID);
    EXPECT_EQ(manager.asked, 6);
    EXPECT_EQ(memo.find_kept(NODE_ID{5}, TARVON::INVALID_NODE_ID), nullptr);
    EXPECT_FALSE(memo.keeps(TARVON::INVALID_NODE_ID));
}

// Reachability toward the kept search's sink shares the target the estimates resolve; any other request asks the
// manager with the sink.
TEST(LookaheadMemo, ReachabilityUsesTheSearchsResolvedTarget)
{
    const COUNTING_LOOKAHEAD manager;
    LOOKAHEAD_MEMO memo;
    constexpr NODE_ID SINK{7};
    memo.size_slots(100);
    memo.start_search(SINK, true);
    EXPECT_TRUE(memo.is_reachable(manager, NODE_ID{4}, SINK));
    EXPECT_FALSE(memo.is_reachable(manager, NODE_ID{5}, SINK));
    memo.get_lookahead(manager, NODE_ID{4}, SINK);
    EXPECT_EQ(manager.resolved, 1);
    EXPECT_EQ(manager.resolved_reach_asked, 2);

    EXPECT_FALSE(memo.is_reachable(manager, NODE_ID{5}, NODE_ID{8}));
    std::thread([&] { EXPECT_TRUE(memo.is_reachable(manager, NODE_ID{4}, SINK)); }).join();
    memo.end_search();
    EXPECT_TRUE(memo.is_reachable(manager, NODE_ID{4}, SINK));
    EXPECT_EQ(manager.reach_asked, 3);
    EXPECT_EQ(manager.resolved_reach_asked, 2);
    EXPECT_EQ(manager.resolved, 1);
}

// A fanout list goes to the manager in one call, only on the thread whose search keeps estimates, and names the
// search's target once the first estimate resolved it; a list of NODE_IDs is handed over node by node.
TEST(LookaheadMemo, FanoutListsArePrefetchedInOneCallOnTheSearchThread)
{
    const COUNTING_LOOKAHEAD manager;
    LOOKAHEAD_MEMO memo;
    constexpr NODE_ID SINK{7};
    const std::vector<std::uint32_t> fanouts = {4, 5, 6};
    const std::vector<NODE_ID> copied = {NODE_ID{4}, NODE_ID{-3}};
    memo.size_slots(100);

    memo.start_search(SINK, false);
    memo.prefetch(manager, fanouts);
    EXPECT_EQ(manager.list_prefetches, 0);

    memo.start_search(SINK, true);
    memo.prefetch(manager, fanouts);
    EXPECT_EQ(manager.list_prefetches, 1);
    EXPECT_EQ(manager.prefetched_nodes, 3);
    EXPECT_EQ(manager.last_prefetch_target, TARVON::INVALID_NODE_ID);
    memo.get_lookahead(manager, NODE_ID{4}, SINK);
    memo.prefetch(manager, fanouts);
    EXPECT_EQ(manager.last_prefetch_target, SINK);
    memo.prefetch(manager, copied);
    EXPECT_EQ(manager.node_prefetches, 2);

    std::thread([&] {
        memo.prefetch(manager, fanouts);
        memo.prefetch(manager, copied);
    }).join();
    memo.end_search();
    memo.prefetch(manager, fanouts);
    EXPECT_EQ(manager.list_prefetches, 2);
    EXPECT_EQ(manager.node_prefetches, 2);
}

// A companion value shares its node's slot with the node's estimate, yet each is recorded, found and forgotten on
// its own: a node may hold either without the other, and clearing one lane leaves the other's values in place, for
// slotted nodes and for the ids kept apart alike.
TEST(LookaheadMemo, CompanionValuesShareTheSlotsButNotTheirLifetimes)
{
    const COUNTING_LOOKAHEAD manager;
    TARVON::BASIC_LOOKAHEAD_MEMO<int> memo;
    constexpr NODE_ID SINK{7};
    const NODE_ID both{4};
    const NODE_ID estimated{5};
    const NODE_ID companion_only{6};
    const NODE_ID kept_apart{-3};
    memo.size_slots(100);
    memo.start_search(SINK, true);
    for (const NODE_ID node : {both, estimated, kept_apart}) memo.get_lookahead(manager, node, SINK);
    for (const NODE_ID node : {both, companion_only, kept_apart})
        EXPECT_TRUE(memo.companion<0>().try_emplace(node, static_cast<int>(node.value * 10)).second);
    EXPECT_FALSE(memo.companion<0>().try_emplace(both, 1).second);

    EXPECT_EQ(memo.companion<0>().find(estimated), nullptr);
    EXPECT_EQ(memo.find_kept(companion_only, SINK), nullptr);
    for (const NODE_ID node : {both, companion_only, kept_apart}) {
        ASSERT_NE(memo.companion<0>().find(node), nullptr) << node;
        EXPECT_EQ(*memo.companion<0>().find(node), node.value * 10);
    }

    // The lane's clear forgets its values only; a value recorded afterwards is the new one.
    memo.companion<0>().clear();
    EXPECT_TRUE(memo.companion<0>().empty());
    EXPECT_EQ(memo.companion<0>().find(both), nullptr);
    for (const NODE_ID node : {both, estimated, kept_apart}) memo.get_lookahead(manager, node, SINK);
    EXPECT_EQ(manager.asked, 3);
    EXPECT_TRUE(memo.companion<0>().try_emplace(both, 2).second);
    EXPECT_EQ(*memo.companion<0>().find(both), 2);

    // A new search forgets the estimates and keeps the companion values; resizing the slots forgets both.
    memo.start_search(SINK, true);
    EXPECT_EQ(memo.find_kept(both, SINK), nullptr);
    EXPECT_EQ(*memo.companion<0>().find(both), 2);
    memo.get_lookahead(manager, both, SINK);
    EXPECT_EQ(manager.asked, 4);
    memo.size_slots(100);
    EXPECT_TRUE(memo.companion<0>().empty());
    EXPECT_EQ(memo.find_kept(both, SINK), nullptr);
}
