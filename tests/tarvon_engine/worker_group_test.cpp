#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fitter/tarvon/h/tarvon_search_heap.h"
#include "fitter/tarvon/h/tarvon_worker_group.h"
#include "host/core/h/cfg.h"

using namespace TARVON;

namespace {

struct PAYLOAD {
    std::uint32_t depth;
    std::uint32_t unused;
};

// How often each element was expanded, kept beside the elements: the payload is read by the heap's cookie.
class EXPANSION_COUNTS {
public:
    void add(const HEAP_ELEM* he)
    {
        std::lock_guard lock(m_mutex);
        ++m_counts[he];
    }
    int of(const HEAP_ELEM* he)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_counts.find(he);
        return it == m_counts.end() ? 0 : it->second;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<const HEAP_ELEM*, int> m_counts;
};

// A deterministic graph of NUM_NODES nodes: each node drives three others, with costs that tie often.
constexpr std::int64_t NUM_NODES = 2500;

HEAP_ELEM_EXPANSION* expand_on_test_graph(HEAP_ELEM* he, HEAP& heap)
{
    auto* expansion = new HEAP_ELEM_EXPANSION;
    for (std::int64_t k = 1; k <= 3; ++k) {
        const std::int64_t node = (he->node_id * 7 + k * 13) % NUM_NODES;
        HEAP_ELEM* child = heap.allocator().allocate();
        child->parent = he;
        child->node_id = node;
        child->cost = he->cost + COST(static_cast<std::uint64_t>((node * k) % 5));
        child->payload_as<PAYLOAD>().depth = he->payload_as<PAYLOAD>().depth + 1;
        expansion->children.push_back(child);
    }
    std::stable_sort(expansion->children.begin(), expansion->children.end(), HEAP_ELEM::COMPARATOR());
    return expansion;
}

HEAP_ELEM_EXPAND_FN counting_expansion(EXPANSION_COUNTS& counts)
{
    return [&counts](HEAP_ELEM* he, HEAP& heap) {
        counts.add(he);
        return expand_on_test_graph(he, heap);
    };
}

struct SEARCH_RESULT {
    std::vector<std::int64_t> pop_order;
    std::vector<std::uint64_t> settled_costs;
    std::uint32_t cookie = 0;
    std::uint64_t pushed_elements = 0;
};

// A best-first search like the router's: the main thread owns the heap and hands every pushed element to
// the workers, then expands popped elements itself only when there is no worker.
SEARCH_RESULT run_search(std::uint64_t num_workers)
{
    SEARCH_RESULT result;
    HEAP heap;
    heap.allocator().set_payload_size(sizeof(PAYLOAD));
    std::vector<HEAP_ELEM*> handed_over;
    std::vector<HEAP_ELEM*> expanded;
    EXPANSION_COUNTS counts;
    std::vector<bool> settled(NUM_NODES, false);
    result.settled_costs.assign(NUM_NODES, COST::UNDEF_VALUE);
    {
        const HEAP_ELEM_EXPAND_FN expand = counting_expansion(counts);
        WORKER_GROUP group(num_workers, expand, sizeof(PAYLOAD));
        EXPECT_EQ(group.get_num_workers(), num_workers);
        auto push = [&](HEAP_ELEM* he) {
            group.push(he);
            heap.push(he);
            handed_over.push_back(he);
        };
        HEAP_ELEM* root = heap.allocator().allocate();
        root->cost = COST(0);
        push(root);
        std::uint64_t spins = 0;
        while (!heap.empty()) {
            HEAP_ELEM* current = heap.top();
            heap.pop();
            result.pop_order.push_back(current->node_id);
            if (settled[current->node_id]) {
                continue;
            }
            settled[current->node_id] = true;
            result.settled_costs[current->node_id] = current->cost.raw();
            HEAP_ELEM_EXPANSION* own = nullptr;
            HEAP_ELEM_EXPANSION* expansion = group.get_num_workers() == 0
                                                 ? (own = expand(current, heap))
                                                 : group.wait_for_expansion(current, spins);
            expanded.push_back(current);
            for (HEAP_ELEM* child : expansion->children) {
                if (!settled[child->node_id]) {
                    push(child);
                }
            }
            delete own;
        }
        group.stop();
        // Elements popped after their node was settled may or may not have been expanded speculatively.
        for (HEAP_ELEM* he : handed_over) {
            EXPECT_LE(counts.of(he), 1) << "node " << he->node_id;
        }
        for (HEAP_ELEM* he : expanded) {
            EXPECT_EQ(counts.of(he), 1) << "node " << he->node_id;
        }
        result.pushed_elements = handed_over.size();
    }
    result.cookie = heap.get_cookie();
    return result;
}

class WorkerGroupTest : public ::testing::Test {
protected:
    void SetUp() override { cfg_set_value("tarvon_heap_cookie", "on"); }
    void TearDown() override { cfg_clear_overrides(); }
};

}  // namespace

TEST_F(WorkerGroupTest, SearchGivesTheSameResultWithAnyNumberOfWorkers)
{
    const SEARCH_RESULT single = run_search(0);
    EXPECT_GT(single.pushed_elements, 1000u);
    const std::uint64_t oversubscribed = 4 * std::max(1u, std::thread::hardware_concurrency());
    for (std::uint64_t workers : {std::uint64_t{1}, std::uint64_t{7}, oversubscribed}) {
        const SEARCH_RESULT parallel = run_search(workers);
        EXPECT_EQ(parallel.pop_order, single.pop_order) << workers << " workers";
        EXPECT_EQ(parallel.settled_costs, single.settled_costs) << workers << " workers";
        EXPECT_EQ(parallel.cookie, single.cookie) << workers << " workers";
    }
}

TEST_F(WorkerGroupTest, EveryHandedOverElementIsExpandedExactlyOnce)
{
    HEAP main_heap;
    main_heap.allocator().set_payload_size(sizeof(PAYLOAD));
    std::vector<HEAP_ELEM*> elems;
    EXPANSION_COUNTS counts;
    WORKER_GROUP group(8, counting_expansion(counts), sizeof(PAYLOAD));
    // More than the hand-over ring holds, so the main thread also meets a full ring.
    for (int i = 0; i < 5000; ++i) {
        HEAP_ELEM* he = main_heap.allocator().allocate();
        he->node_id = i % NUM_NODES;
        he->cost = COST(static_cast<std::uint64_t>(i % 17));
        group.push(he);
        elems.push_back(he);
    }
    std::uint64_t spins = 0;
    for (HEAP_ELEM* he : elems) {
        HEAP_ELEM_EXPANSION* expansion = group.wait_for_expansion(he, spins);
        ASSERT_NE(expansion, nullptr);
        EXPECT_EQ(expansion->children.size(), 3u);
        EXPECT_EQ(expansion->children.front()->parent, he);
    }
    group.stop();
    group.stop(); // a second stop waits for nothing
    for (HEAP_ELEM* he : elems) {
        ASSERT_EQ(counts.of(he), 1);
    }
}

TEST_F(WorkerGroupTest, WithoutWorkersPushAndStopDoNothing)
{
    std::atomic<int> calls{0};
    WORKER_GROUP group(0, [&](HEAP_ELEM*, HEAP&) -> HEAP_ELEM_EXPANSION* { ++calls; return nullptr; }, 8);
    HEAP heap;
    HEAP_ELEM* he = heap.allocator().allocate();
    group.push(he);
    group.stop();
    EXPECT_EQ(group.get_num_workers(), 0u);
    EXPECT_EQ(group.get_full_buffer_count(), 0u);
    EXPECT_EQ(group.get_starvation_total(), 0u);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_FALSE(he->ready.load());
}

TEST_F(WorkerGroupTest, IdleWorkersCountStarvation)
{
    WORKER_GROUP group(2, expand_on_test_graph, sizeof(PAYLOAD));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    group.stop();
    EXPECT_GT(group.get_starvation_total(), 0u);
}

TEST_F(WorkerGroupTest, FailureOfAnExpansionReachesTheMainThread)
{
    HEAP heap;
    heap.allocator().set_payload_size(sizeof(PAYLOAD));
    WORKER_GROUP group(
        3,
        [](HEAP_ELEM* he, HEAP& h) -> HEAP_ELEM_EXPANSION* {
            if (he->node_id == 13) {
                throw std::runtime_error("expansion failed");
            }
            return expand_on_test_graph(he, h);
        },
        sizeof(PAYLOAD));
    std::vector<HEAP_ELEM*> elems;
    for (int i = 0; i < 20; ++i) {
        HEAP_ELEM* he = heap.allocator().allocate();
        he->node_id = i;
        he->cost = COST(static_cast<std::uint64_t>(i));
        group.push(he);
        elems.push_back(he);
    }
    std::uint64_t spins = 0;
    EXPECT_THROW(
        {
            for (HEAP_ELEM* he : elems) {
                group.wait_for_expansion(he, spins);
            }
        },
        std::runtime_error);
    group.stop(); // the failure was reported once; the group is down
}

TEST(ConcurrentHeapTest, RingHoldsAThousandTwentyFourAndThePushAfterWaitsForADrain)
{
    HEAP heap;
    std::vector<HEAP_ELEM*> elems;
    for (int i = 0; i < 1025; ++i) {
        HEAP_ELEM* he = heap.allocator().allocate();
        he->node_id = i;
        he->cost = COST(static_cast<std::uint64_t>(1024 - i));
        elems.push_back(he);
    }
    CONCURRENT_HEAP pending;
    for (int i = 0; i < 1024; ++i) {
        pending.push(elems[i]);
    }
    EXPECT_EQ(pending.get_full_count(), 0u);
    EXPECT_EQ(pending.try_pop(), nullptr) << "nothing is pending before a drain";

    std::atomic<bool> last_pushed{false};
    std::thread main_side([&] {
        pending.push(elems[1024]);
        last_pushed = true;
    });
    while (pending.get_full_count() == 0) {
        std::this_thread::yield(); // until the push has met the full ring
    }
    EXPECT_FALSE(last_pushed.load());
    pending.drain_ring();
    main_side.join();
    pending.drain_ring();

    // Drained elements come out cheapest first: the last pushed has cost 0.
    for (int i = 1024; i >= 0; --i) {
        HEAP_ELEM* he = pending.try_pop();
        ASSERT_NE(he, nullptr);
        ASSERT_EQ(he->node_id, i);
    }
    EXPECT_EQ(pending.try_pop(), nullptr);
}
