#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_shared_node_lists.h"

namespace TARVON_CONGESTION_TEST {
namespace {

using TARVON::NODE_ID;
using LISTS = TARVON::SHARED_NODE_LISTS<std::int64_t>;

// Node n's list: n % 7 items n * 10 + i, and for node 3 one of 20,000 items, larger than a writer's chunk.
std::vector<std::int64_t> expected_list(NODE_ID node)
{
    const std::int64_t count = node.value == 3 ? 20000 : (node.value % 7 + 7) % 7;
    std::vector<std::int64_t> items;
    for (std::int64_t i = 0; i < count; ++i) items.push_back(node.value * 10 + i);
    return items;
}

std::vector<std::int64_t> as_vector(std::span<const std::int64_t> items) { return {items.begin(), items.end()}; }

// A node of the bound is listed once for every writer; an id outside it (negative, at or past the bound) once
// per writer. Every list reads back whole, empty ones and one larger than a chunk among them, and stays valid
// while thousands more are made after it.
TEST(SharedNodeLists, ListEachNodeOnceForAllWritersAndKeepEveryListValid)
{
    constexpr std::int64_t BOUND = 5000;
    LISTS lists(BOUND);
    LISTS::WRITER first;
    LISTS::WRITER second;
    std::vector<int> listed(BOUND + 2, 0);
    const auto get = [&](LISTS::WRITER& writer, NODE_ID node) {
        return lists.get_or_list(node, writer, [&](std::vector<std::int64_t>& items) {
            ++listed[static_cast<std::size_t>(node.value < 0 ? BOUND + 1 : node.value)];
            items = expected_list(node);
        });
    };

    const std::span<const std::int64_t> early = get(first, NODE_ID{3});
    for (std::int64_t node = 0; node < BOUND; ++node) get(node % 2 == 0 ? first : second, NODE_ID{node});
    for (std::int64_t node = BOUND - 1; node >= 0; --node) {
        EXPECT_EQ(as_vector(get(node % 2 == 0 ? second : first, NODE_ID{node})), expected_list(NODE_ID{node})) << node;
        EXPECT_EQ(listed[static_cast<std::size_t>(node)], 1) << node;
    }
    EXPECT_EQ(as_vector(early), expected_list(NODE_ID{3}));

    for (const NODE_ID apart : {NODE_ID{BOUND}, NODE_ID{-9}}) {
        const std::size_t counter = apart.value < 0 ? BOUND + 1 : BOUND;
        for (LISTS::WRITER* writer : {&first, &first, &second}) {
            EXPECT_EQ(as_vector(get(*writer, apart)), expected_list(apart)) << apart;
        }
        EXPECT_EQ(listed[counter], 2) << apart;
    }
}

// Threads with a writer each ask for the same nodes in different orders: each reads every node's full list,
// whichever thread listed it, and a node is listed at most once per thread.
TEST(SharedNodeLists, ThreadsAskingAtOnceReadTheSameLists)
{
    constexpr std::int64_t BOUND = 3000;
    constexpr int THREADS = 4;
    LISTS lists(BOUND);
    std::vector<std::atomic<int>> listed(BOUND);
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            LISTS::WRITER writer;
            for (std::int64_t i = 0; i < BOUND; ++i) {
                const NODE_ID node{t % 2 == 0 ? i : BOUND - 1 - i};
                const std::span<const std::int64_t> items = lists.get_or_list(node, writer, [&](auto& out) {
                    listed[node.index()].fetch_add(1);
                    out = expected_list(node);
                });
                if (as_vector(items) != expected_list(node)) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(mismatches[t], 0) << t;
    for (std::int64_t node = 0; node < BOUND; ++node) {
        EXPECT_GE(listed[node].load(), 1) << node;
        EXPECT_LE(listed[node].load(), THREADS) << node;
    }
}

}  // namespace
}  // namespace TARVON_CONGESTION_TEST
