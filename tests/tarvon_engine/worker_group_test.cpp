#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fitter/tarvon/h/tarvon_search_heap.h"
#include "fitter/tarvon/h/tarvon_worker_group.h"
#include "fitter/tarvon/h/tarvon_worker_pool.h"
#include "host/core/h/cfg.h"

using namespace TARVON;

namespace {

struct DEPTH_PAYLOAD {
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

void expand_on_test_graph(HEAP_ELEM* he, HEAP& heap, HEAP_ELEM_EXPANSION& expansion)
{
    expansion.children.clear();
    for (std::int64_t k = 1; k <= 3; ++k) {
        const std::int64_t node = (he->node_id.value * 7 + k * 13) % NUM_NODES;
        HEAP_ELEM* child = heap.allocator().allocate();
        child->parent = he;
        child->node_id = NODE_ID{node};
        child->cost = he->cost + COST(static_cast<std::uint64_t>((node * k) % 5));
        child->payload_as<DEPTH_PAYLOAD>().depth = he->payload_as<DEPTH_PAYLOAD>().depth + 1;
        expansion.children.push_back(child);
    }
    std::stable_sort(expansion.children.begin(), expansion.children.end(), HEAP_ELEM::COMPARATOR());
}

// Holds the first thread that passes it until the test opens it: a worker stalled in the middle of an
// expansion for as long as the test wants, whatever the scheduler does.
class GATE {
public:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        if (m_reached) {
            return;
        }
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void wait_until_reached()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_reached; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

HEAP_ELEM_EXPAND_FN counting_expansion(EXPANSION_COUNTS& counts, GATE* gate = nullptr)
{
    return [&counts, gate](HEAP_ELEM* he, HEAP& heap, HEAP_ELEM_EXPANSION& expansion) {
        counts.add(he);
        if (gate != nullptr) {
            gate->pass();
        }
        expand_on_test_graph(he, heap, expansion);
    };
}

struct SEARCH_RESULT {
    std::vector<std::int64_t> pop_order;
    std::vector<std::uint64_t> settled_costs;
    std::uint32_t cookie = 0;
    std::uint64_t pushed_elements = 0;
    std::uint64_t full_buffer_count = 0;
};

struct SEARCH_SETUP {
    std::uint64_t workers_asked = 0;
    // Unset: any number up to the workers asked for (the pool lends only threads that are back).
    std::optional<std::uint64_t> workers_expected = 0;
    // Like the router, the main thread expands a popped element itself when no worker has finished it
    // (take_or_claim); otherwise it waits for the workers (wait_for_expansion) whenever it handed it over.
    bool main_thread_claims = true;
    // Stalls the first expansion a worker starts from the first push until the search has popped everything.
    GATE* stalled_turn = nullptr;
};

// A best-first search like the router's: the main thread owns the heap and hands every pushed element to
// the workers, then expands popped elements itself when there is no worker or when it claims them.
SEARCH_RESULT run_search(const SEARCH_SETUP& setup, WORKER_POOL& pool = WORKER_POOL::process_pool())
{
    SEARCH_RESULT result;
    HEAP heap;
    heap.allocator().set_payload_size(sizeof(DEPTH_PAYLOAD));
    std::vector<HEAP_ELEM*> handed_over;
    std::vector<HEAP_ELEM*> expanded;
    EXPANSION_COUNTS by_workers;
    EXPANSION_COUNTS by_main;
    std::vector<bool> settled(NUM_NODES, false);
    result.settled_costs.assign(NUM_NODES, COST::UNDEF_VALUE);
    {
        WORKER_GROUP group(setup.workers_asked, counting_expansion(by_workers, setup.stalled_turn),
                           sizeof(DEPTH_PAYLOAD), pool);
        if (setup.workers_expected) {
            EXPECT_EQ(group.get_num_workers(), *setup.workers_expected);
        }
        EXPECT_LE(group.get_num_workers(), setup.workers_asked);
        const HEAP_ELEM_EXPAND_FN expand_here = counting_expansion(by_main);
        auto push = [&](HEAP_ELEM* he) {
            heap.push(he, group.push(he));
            handed_over.push_back(he);
        };
        HEAP_ELEM* root = heap.allocator().allocate();
        root->cost = COST(0);
        push(root);
        if (setup.stalled_turn != nullptr) {
            setup.stalled_turn->wait_until_reached();
        }
        std::uint64_t spins = 0;
        while (!heap.empty()) {
            HEAP_ELEM* current = heap.top();
            HAND_OVER* hand_over = heap.top_hand_over();
            heap.pop();
            result.pop_order.push_back(current->node_id.value);
            if (settled[current->node_id.index()]) {
                continue;
            }
            settled[current->node_id.index()] = true;
            result.settled_costs[current->node_id.index()] = current->cost.raw();
            HEAP_ELEM_EXPANSION* expansion = nullptr;
            if (group.get_num_workers() > 0) {
                expansion = setup.main_thread_claims ? group.take_or_claim(hand_over)
                                                     : group.wait_for_expansion(hand_over, spins);
            }
            HEAP_ELEM_EXPANSION own;
            if (expansion == nullptr) {
                expand_here(current, heap, own);
                expansion = &own;
            }
            expanded.push_back(current);
            for (HEAP_ELEM* child : expansion->children) {
                if (!settled[child->node_id.index()]) {
                    push(child);
                }
            }
        }
        if (setup.stalled_turn != nullptr) {
            setup.stalled_turn->open();  // only now: the search above never waited for the stalled worker
        }
        group.stop();
        // Elements popped after their node was settled may or may not have been expanded speculatively; a
        // worker's result may also have been dropped when the main thread took the element back.
        for (HEAP_ELEM* he : handed_over) {
            EXPECT_LE(by_workers.of(he), 1) << "node " << he->node_id;
            EXPECT_LE(by_main.of(he), 1) << "node " << he->node_id;
        }
        for (HEAP_ELEM* he : expanded) {
            EXPECT_GE(by_workers.of(he) + by_main.of(he), 1) << "node " << he->node_id;
        }
        result.pushed_elements = handed_over.size();
        result.full_buffer_count = group.get_full_buffer_count();
    }
    result.cookie = heap.get_cookie();
    return result;
}

// Threads go back to the pool shortly after their group stopped.
void wait_until_all_parked(const WORKER_POOL& pool)
{
    while (pool.get_num_parked() != pool.get_num_threads()) {
        std::this_thread::yield();
    }
}

class WorkerGroupTest : public ::testing::Test {
protected:
    void SetUp() override { cfg_set_value("tarvon_heap_cookie", "on"); }
    void TearDown() override { cfg_clear_overrides(); }
};

}  // namespace

TEST_F(WorkerGroupTest, SearchGivesTheSameResultWithAnyNumberOfWorkers)
{
    const SEARCH_RESULT single = run_search({});
    EXPECT_GT(single.pushed_elements, 1000u);
    const std::uint64_t oversubscribed = 4 * std::max(1u, std::thread::hardware_concurrency());
    for (const bool claims : {true, false}) {
        for (std::uint64_t workers : {std::uint64_t{1}, std::uint64_t{7}, oversubscribed}) {
            wait_until_all_parked(WORKER_POOL::process_pool());  // every worker asked for can be lent
            const SEARCH_RESULT parallel = run_search({workers, workers, claims});
            EXPECT_EQ(parallel.pop_order, single.pop_order) << workers << " workers, claims " << claims;
            EXPECT_EQ(parallel.settled_costs, single.settled_costs) << workers << " workers, claims " << claims;
            EXPECT_EQ(parallel.cookie, single.cookie) << workers << " workers, claims " << claims;
        }
    }
}

TEST_F(WorkerGroupTest, PooledThreadsServeOneGroupAfterAnother)
{
    WORKER_POOL pool;
    const SEARCH_RESULT single = run_search({});
    for (int search = 0; search < 5; ++search) {
        const SEARCH_RESULT parallel = run_search({3, 3}, pool);
        EXPECT_EQ(parallel.pop_order, single.pop_order);
        wait_until_all_parked(pool);
        EXPECT_EQ(pool.get_num_threads(), 3u) << "the next group takes the parked threads instead of new ones";
    }
}

// Threads that went to sleep between loans are woken for the next ones: every loan starts.
TEST_F(WorkerGroupTest, EveryLoanToSleepingThreadsStarts)
{
    constexpr std::ptrdiff_t THREADS = 7;
    std::deque<std::latch> all_started;  // outlives the pool's threads, which may still be leaving a latch
    WORKER_POOL pool;
    for (int round = 0; round < 20; ++round) {
        wait_until_all_parked(pool);
        if (round % 2 == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past their spinning: asleep
        }
        std::latch& started = all_started.emplace_back(THREADS);
        for (std::ptrdiff_t i = 0; i < THREADS; ++i) {
            ASSERT_TRUE(pool.lend([&started] { started.arrive_and_wait(); }));
        }
        started.wait();
        pool.end_loans(THREADS);
        EXPECT_EQ(pool.get_num_threads(), static_cast<std::uint64_t>(THREADS)) << "round " << round;
    }
}

// Back-to-back groups: a group may start before the previous group's threads have parked again. It runs
// with the threads that are back instead of waiting for the others or starting threads of its own, so the
// pool never grows past one group's workers.
TEST_F(WorkerGroupTest, GroupsInQuickSuccessionNeverGrowThePoolPastOneGroup)
{
    WORKER_POOL pool;
    const SEARCH_RESULT single = run_search({});
    for (int search = 0; search < 50; ++search) {
        const SEARCH_RESULT parallel = run_search({.workers_asked = 3, .workers_expected = std::nullopt}, pool);
        EXPECT_EQ(parallel.cookie, single.cookie) << "search " << search;
        ASSERT_LE(pool.get_num_threads(), 3u) << "search " << search;
    }
}

// The only worker is held in its first expansion from the start to the end of the search, so the ring fills
// up behind it: the main thread takes that element back, keeps what finds the ring full, and finishes the
// search alone with the same result.
TEST_F(WorkerGroupTest, SearchFinishesAloneWhileItsWorkerIsStalledInATurn)
{
    const SEARCH_RESULT single = run_search({});
    GATE gate;
    const SEARCH_RESULT stalled = run_search({.workers_asked = 1, .workers_expected = 1, .stalled_turn = &gate});
    EXPECT_EQ(stalled.pop_order, single.pop_order);
    EXPECT_EQ(stalled.settled_costs, single.settled_costs);
    EXPECT_EQ(stalled.cookie, single.cookie);
    EXPECT_GT(stalled.full_buffer_count, 0u) << "pushes met the full ring";
    EXPECT_LT(stalled.full_buffer_count, stalled.pushed_elements) << "the ring took elements before it filled";
}

// A thread whose loan has ended but whose job has not yet returned is not lent again: the group runs without
// it rather than wait, and takes it once it is back.
TEST_F(WorkerGroupTest, GroupDoesNotWaitForAThreadStillFinishingAnEndedLoan)
{
    WORKER_POOL pool;
    GATE gate;
    ASSERT_TRUE(pool.lend([&gate] { gate.pass(); }));
    gate.wait_until_reached();
    pool.end_loans(1);
    const SEARCH_RESULT single = run_search({});
    EXPECT_EQ(run_search({.workers_asked = 2, .workers_expected = 0}, pool).cookie, single.cookie);
    EXPECT_EQ(pool.get_num_threads(), 1u);
    gate.open();
    wait_until_all_parked(pool);
    EXPECT_EQ(run_search({.workers_asked = 2, .workers_expected = 2}, pool).cookie, single.cookie);
}

TEST_F(WorkerGroupTest, SearchFinishesWithTheThreadsThePoolCanGive)
{
    const SEARCH_RESULT single = run_search({});
    for (const std::uint64_t max_threads : {0u, 1u, 2u}) {
        WORKER_POOL pool(max_threads);
        const SEARCH_RESULT parallel = run_search({3, max_threads}, pool);
        EXPECT_EQ(parallel.pop_order, single.pop_order) << max_threads << " threads";
        EXPECT_EQ(parallel.cookie, single.cookie) << max_threads << " threads";
    }
}

TEST_F(WorkerGroupTest, ConcurrentSearchesBorrowDistinctThreadsOfOnePool)
{
    WORKER_POOL pool;
    const SEARCH_RESULT single = run_search({});
    std::vector<SEARCH_RESULT> results(3);
    {
        std::vector<std::thread> searches;
        for (SEARCH_RESULT& result : results) {
            searches.emplace_back([&result, &pool] { result = run_search({2, std::nullopt}, pool); });
        }
        for (std::thread& search : searches) {
            search.join();
        }
    }
    for (const SEARCH_RESULT& result : results) {
        EXPECT_EQ(result.pop_order, single.pop_order);
        EXPECT_EQ(result.cookie, single.cookie);
    }
}

// The only worker is held inside the expansion of elems[0] while the main thread claims the others.
TEST_F(WorkerGroupTest, MainThreadClaimsWhatNoWorkerFinished)
{
    HEAP heap;
    heap.allocator().set_payload_size(sizeof(DEPTH_PAYLOAD));
    std::mutex gate;
    std::atomic<bool> first_started{false};
    EXPANSION_COUNTS counts;
    std::unique_lock closed(gate);
    WORKER_GROUP group(
        1,
        [&](HEAP_ELEM* he, HEAP& h, HEAP_ELEM_EXPANSION& expansion) {
            counts.add(he);
            first_started = true;
            std::lock_guard wait_at_gate(gate);
            expand_on_test_graph(he, h, expansion);
        },
        sizeof(DEPTH_PAYLOAD));
    std::vector<HEAP_ELEM*> elems;
    for (int i = 0; i < 3; ++i) {
        HEAP_ELEM* he = heap.allocator().allocate();
        he->node_id = NODE_ID{i};
        he->cost = COST(static_cast<std::uint64_t>(i));
        elems.push_back(he);
    }
    HAND_OVER* first = group.push(elems[0]);
    while (!first_started) {
        std::this_thread::yield();
    }
    HAND_OVER* second = group.push(elems[1]);
    EXPECT_EQ(group.take_or_claim(second), nullptr) << "not started: claimed";
    EXPECT_EQ(group.take_or_claim(nullptr), nullptr) << "never handed over";
    EXPECT_EQ(group.take_or_claim(first), nullptr) << "its worker has not finished: taken back";
    EXPECT_EQ(group.get_taken_back_count(), 1u);
    closed.unlock();
    group.stop();
    EXPECT_EQ(counts.of(elems[0]), 1);
    EXPECT_EQ(counts.of(elems[1]), 0);
}

TEST_F(WorkerGroupTest, MainThreadTakesAFinishedExpansionFromItsWorker)
{
    HEAP heap;
    heap.allocator().set_payload_size(sizeof(DEPTH_PAYLOAD));
    WORKER_GROUP group(1, expand_on_test_graph, sizeof(DEPTH_PAYLOAD));
    HEAP_ELEM* he = heap.allocator().allocate();
    HAND_OVER* hand_over = group.push(he);
    std::uint64_t spins = 0;
    HEAP_ELEM_EXPANSION* finished = group.wait_for_expansion(hand_over, spins);
    HEAP_ELEM_EXPANSION* expansion = group.take_or_claim(hand_over);
    ASSERT_NE(expansion, nullptr);
    EXPECT_EQ(expansion, finished);
    EXPECT_EQ(expansion->children.front()->parent, he);
    group.stop();
}

TEST_F(WorkerGroupTest, EveryHandedOverElementIsExpandedExactlyOnce)
{
    HEAP main_heap;
    main_heap.allocator().set_payload_size(sizeof(DEPTH_PAYLOAD));
    std::vector<HEAP_ELEM*> elems;
    std::vector<HAND_OVER*> hand_overs;
    EXPANSION_COUNTS counts;
    WORKER_GROUP group(8, counting_expansion(counts), sizeof(DEPTH_PAYLOAD));
    // More than the hand-over ring holds: unless the workers keep up, the main thread keeps some elements.
    for (int i = 0; i < 5000; ++i) {
        HEAP_ELEM* he = main_heap.allocator().allocate();
        he->node_id = NODE_ID{i % NUM_NODES};
        he->cost = COST(static_cast<std::uint64_t>(i % 17));
        hand_overs.push_back(group.push(he));
        elems.push_back(he);
    }
    std::uint64_t spins = 0;
    std::vector<bool> kept;
    for (std::size_t i = 0; i < elems.size(); ++i) {
        HEAP_ELEM_EXPANSION* expansion = group.wait_for_expansion(hand_overs[i], spins);
        kept.push_back(expansion == nullptr);
        if (expansion != nullptr) {
            EXPECT_EQ(expansion->children.size(), 3u);
            EXPECT_EQ(expansion->children.front()->parent, elems[i]);
        }
    }
    group.stop();
    group.stop();  // a second stop waits for nothing
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(kept.begin(), kept.end(), true)), group.get_full_buffer_count());
    for (std::size_t i = 0; i < elems.size(); ++i) {
        ASSERT_EQ(counts.of(elems[i]), kept[i] ? 0 : 1) << i;
    }
}

TEST_F(WorkerGroupTest, WithoutWorkersPushAndStopDoNothing)
{
    std::atomic<int> calls{0};
    WORKER_GROUP group(
        0, [&](HEAP_ELEM*, HEAP&, HEAP_ELEM_EXPANSION&) { ++calls; }, 8);
    HEAP heap;
    HEAP_ELEM* he = heap.allocator().allocate();
    EXPECT_EQ(group.push(he), nullptr);
    group.stop();
    EXPECT_EQ(group.get_num_workers(), 0u);
    EXPECT_EQ(group.get_full_buffer_count(), 0u);
    EXPECT_EQ(group.get_starvation_total(), 0u);
    EXPECT_EQ(group.get_stop_spins(), 0u);
    EXPECT_EQ(calls.load(), 0);
}

// Stopping waits for a worker in the middle of an expansion and counts its spins.
TEST_F(WorkerGroupTest, StopCountsItsSpinsWaitingForAnExpansion)
{
    HEAP heap;
    heap.allocator().set_payload_size(sizeof(DEPTH_PAYLOAD));
    EXPANSION_COUNTS counts;
    GATE gate;
    WORKER_GROUP held(1, counting_expansion(counts, &gate), sizeof(DEPTH_PAYLOAD));
    HEAP_ELEM* he = heap.allocator().allocate();
    held.push(he);
    gate.wait_until_reached();
    // The gate opens only once the stop is seen waiting, however late the scheduler lets it start.
    std::thread opener([&gate, &held] {
        while (held.get_stop_spins() == 0) {
            std::this_thread::yield();
        }
        gate.open();
    });
    held.stop();
    opener.join();
    EXPECT_GT(held.get_stop_spins(), 0u);
    EXPECT_EQ(counts.of(he), 1);
}

TEST_F(WorkerGroupTest, IdleWorkersCountStarvation)
{
    // After its one expansion the worker looks for more and finds nothing, unless the stop overtakes it:
    // searches are repeated until one worker got that far, however the scheduler runs the threads.
    std::uint64_t starvation = 0;
    while (starvation == 0) {
        HEAP heap;
        heap.allocator().set_payload_size(sizeof(DEPTH_PAYLOAD));
        WORKER_GROUP group(1, expand_on_test_graph, sizeof(DEPTH_PAYLOAD));
        HEAP_ELEM* he = heap.allocator().allocate();
        HAND_OVER* hand_over = group.push(he);
        std::uint64_t spins = 0;
        group.wait_for_expansion(hand_over, spins);
        std::this_thread::yield();
        group.stop();
        starvation = group.get_starvation_total();
    }
    EXPECT_GT(starvation, 0u);
}

TEST_F(WorkerGroupTest, FailureOfAnExpansionReachesTheMainThread)
{
    HEAP heap;
    heap.allocator().set_payload_size(sizeof(DEPTH_PAYLOAD));
    WORKER_GROUP group(
        3,
        [](HEAP_ELEM* he, HEAP& h, HEAP_ELEM_EXPANSION& expansion) {
            if (he->node_id == NODE_ID{13}) {
                throw std::runtime_error("expansion failed");
            }
            expand_on_test_graph(he, h, expansion);
        },
        sizeof(DEPTH_PAYLOAD));
    std::vector<HAND_OVER*> hand_overs;
    for (int i = 0; i < 20; ++i) {
        HEAP_ELEM* he = heap.allocator().allocate();
        he->node_id = NODE_ID{i};
        he->cost = COST(static_cast<std::uint64_t>(i));
        hand_overs.push_back(group.push(he));
    }
    std::uint64_t spins = 0;
    EXPECT_THROW(
        {
            for (HAND_OVER* hand_over : hand_overs) {
                group.wait_for_expansion(hand_over, spins);
            }
        },
        std::runtime_error);
    group.stop();  // the failure was reported once; the group is down
}

TEST(ConcurrentHeapTest, RingHoldsAThousandTwentyFourAndADrainMakesRoom)
{
    HEAP heap;
    std::deque<HAND_OVER> hand_overs;
    for (int i = 0; i < 1025; ++i) {
        HEAP_ELEM* he = heap.allocator().allocate();
        he->node_id = NODE_ID{i};
        he->cost = COST(static_cast<std::uint64_t>(1024 - i));
        hand_overs.emplace_back(he, i);
    }
    CONCURRENT_HEAP pending;
    for (int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(pending.has_room()) << i;
        pending.push(&hand_overs[i]);
    }
    EXPECT_FALSE(pending.has_room());
    EXPECT_EQ(pending.try_pop(), nullptr) << "nothing is pending before a drain";
    pending.drain_ring();
    ASSERT_TRUE(pending.has_room());
    pending.push(&hand_overs[1024]);
    pending.drain_ring();

    // Drained elements come out cheapest first: the last pushed has cost 0.
    for (int i = 1024; i >= 0; --i) {
        HAND_OVER* hand_over = pending.try_pop();
        ASSERT_NE(hand_over, nullptr);
        ASSERT_EQ(hand_over->he->node_id, NODE_ID{i});
    }
    EXPECT_EQ(pending.try_pop(), nullptr);
}
