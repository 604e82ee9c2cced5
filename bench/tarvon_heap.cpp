// Throughput of the search heap and of the worker hand-over.
//
// HeapPushPop: pushes N elements with tying costs, then pops them all (items = push + pop operations).
// FitSearchPattern/in_runs:0|1: searches shaped like the fit router's (a few starting points, 18 pops, 11
// children offered per pop, most never popped), the children pushed one by one or offered as one run per pop
// (items = searches).
// Expansion/*: expands the same N elements with a fixed amount of work each, once on the calling thread and
// once handed over to a worker group, with the calling thread collecting every expansion in hand-over order
// as the search's main thread does (items = elements expanded).
// ShortSearches/*: many small searches in a row, one worker group each, the calling thread expanding itself
// what no worker has finished, as the router does once per connection (items = searches).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "fitter/tarvon/h/tarvon_search_heap.h"
#include "fitter/tarvon/h/tarvon_worker_group.h"

using namespace TARVON;

namespace {

constexpr std::uint64_t PAYLOAD_SIZE = 72;  // the incremental router's payload

void BM_HeapPushPop(benchmark::State& state)
{
    const auto n = static_cast<std::uint64_t>(state.range(0));
    HEAP heap;
    heap.allocator().set_payload_size(PAYLOAD_SIZE);
    std::vector<HEAP_ELEM*> elems;
    for (std::uint64_t i = 0; i < n; ++i) {
        HEAP_ELEM* he = heap.allocator().allocate();
        he->node_id = NODE_ID{static_cast<std::int64_t>(i)};
        he->cost = COST((i * 2654435761u) % 1000);
        elems.push_back(he);
    }
    for (auto _ : state) {
        for (HEAP_ELEM* he : elems) {
            heap.push(he);
        }
        while (!heap.empty()) {
            benchmark::DoNotOptimize(heap.top());
            heap.pop();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n * 2));
}
BENCHMARK(BM_HeapPushPop)->Arg(1 << 10)->Arg(1 << 16);

void BM_FitSearchPattern(benchmark::State& state)
{
    constexpr std::uint64_t STARTING_POINTS = 5;
    constexpr std::uint64_t POPS = 18;
    constexpr std::uint64_t CHILDREN = 11;
    constexpr std::uint64_t SEARCHES = 1000;
    const bool in_runs = state.range(0) != 0;
    HEAP heap;
    heap.allocator().set_payload_size(PAYLOAD_SIZE);
    // One search's elements, made once: each search offers the same ones again with costs above its pops.
    std::vector<HEAP_ELEM*> elems;
    for (std::uint64_t i = 0; i < STARTING_POINTS + POPS * CHILDREN; ++i) {
        HEAP_ELEM* he = heap.allocator().allocate();
        he->node_id = NODE_ID{static_cast<std::int64_t>(i)};
        elems.push_back(he);
    }
    std::uint64_t seed = 1;
    const auto next_cost = [&seed](std::uint64_t base) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return COST(base + (seed >> 33) % 300);
    };
    const auto offer = [&](HEAP_ELEM* he) { in_runs ? heap.offer_to_run(he) : heap.push(he); };
    for (auto _ : state) {
        for (std::uint64_t search = 0; search < SEARCHES; ++search) {
            heap.clear();
            std::size_t next = 0;
            for (; next < STARTING_POINTS; ++next) {
                elems[next]->cost = next_cost(0);
                offer(elems[next]);
            }
            heap.close_run();
            for (std::uint64_t pop = 0; pop < POPS && !heap.empty(); ++pop) {
                const std::uint64_t base = static_cast<std::uint64_t>(heap.top()->cost.raw());
                heap.pop();
                for (std::uint64_t child = 0; child < CHILDREN; ++child, ++next) {
                    elems[next]->cost = next_cost(base);
                    offer(elems[next]);
                }
                heap.close_run();
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * SEARCHES));
    state.counters["heap_ops_per_search"] =
        static_cast<double>(heap.get_heap_ops()) / static_cast<double>(state.iterations() * SEARCHES);
}
BENCHMARK(BM_FitSearchPattern)->ArgName("in_runs")->Arg(0)->Arg(1);

// Stands in for the policy's pricing: a few hundred arithmetic steps per child.
void expand_with_work(HEAP_ELEM* he, HEAP& heap, HEAP_ELEM_EXPANSION& expansion)
{
    expansion.children.clear();
    for (std::int64_t k = 1; k <= 4; ++k) {
        std::uint64_t h = static_cast<std::uint64_t>(he->node_id.value * 31 + k);
        for (int step = 0; step < 500; ++step) {
            h = h * 6364136223846793005ULL + 1442695040888963407ULL;
        }
        HEAP_ELEM* child = heap.allocator().allocate();
        child->parent = he;
        child->node_id = NODE_ID{static_cast<std::int64_t>(h % 100000)};
        child->cost = he->cost + COST(h % 97);
        expansion.children.push_back(child);
    }
    std::stable_sort(expansion.children.begin(), expansion.children.end(), HEAP_ELEM::COMPARATOR());
}

// The main thread's own expansion of `he`, in storage reused from one element to the next.
const HEAP_ELEM* first_child_expanded_here(HEAP_ELEM* he, HEAP& heap)
{
    thread_local HEAP_ELEM_EXPANSION expansion;
    expand_with_work(he, heap, expansion);
    return expansion.children.front();
}

std::vector<HEAP_ELEM*> make_elements(HEAP& heap, std::uint64_t n)
{
    std::vector<HEAP_ELEM*> elems;
    for (std::uint64_t i = 0; i < n; ++i) {
        HEAP_ELEM* he = heap.allocator().allocate();
        he->node_id = NODE_ID{static_cast<std::int64_t>(i)};
        he->cost = COST(i);
        elems.push_back(he);
    }
    return elems;
}

void BM_ExpansionSingleThread(benchmark::State& state)
{
    const auto n = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        HEAP heap;
        heap.allocator().set_payload_size(PAYLOAD_SIZE);
        const std::vector<HEAP_ELEM*> elems = make_elements(heap, n);
        state.ResumeTiming();
        for (HEAP_ELEM* he : elems) {
            benchmark::DoNotOptimize(first_child_expanded_here(he, heap));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ExpansionSingleThread)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExpansionWorkerGroup(benchmark::State& state)
{
    const auto n = static_cast<std::uint64_t>(state.range(0));
    const auto workers = static_cast<std::uint64_t>(state.range(1));
    std::uint64_t spins = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HEAP heap;
        heap.allocator().set_payload_size(PAYLOAD_SIZE);
        const std::vector<HEAP_ELEM*> elems = make_elements(heap, n);
        std::vector<HAND_OVER*> hand_overs(elems.size());
        state.ResumeTiming();
        WORKER_GROUP group(workers, expand_with_work, PAYLOAD_SIZE);
        for (std::size_t i = 0; i < elems.size(); ++i) {
            hand_overs[i] = group.push(elems[i]);
        }
        for (std::size_t i = 0; i < elems.size(); ++i) {
            HEAP_ELEM* he = elems[i];
            // An element that found the hand-over ring full is the main thread's to expand.
            const HEAP_ELEM_EXPANSION* expansion = group.wait_for_expansion(hand_overs[i], spins);
            if (expansion == nullptr) {
                benchmark::DoNotOptimize(first_child_expanded_here(he, heap));
            } else {
                benchmark::DoNotOptimize(expansion->children.front());
            }
        }
        group.stop();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    state.counters["main_spins_per_elem"] = static_cast<double>(spins) / static_cast<double>(state.iterations() * n);
}
BENCHMARK(BM_ExpansionWorkerGroup)
    ->Args({20000, 1})
    ->Args({20000, 3})
    ->Args({20000, 7})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ShortSearches(benchmark::State& state)
{
    constexpr std::uint64_t ELEMENTS_PER_SEARCH = 32;
    constexpr std::uint64_t SEARCHES = 200;
    const auto workers = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        for (std::uint64_t search = 0; search < SEARCHES; ++search) {
            HEAP heap;
            heap.allocator().set_payload_size(PAYLOAD_SIZE);
            const std::vector<HEAP_ELEM*> elems = make_elements(heap, ELEMENTS_PER_SEARCH);
            WORKER_GROUP group(workers, expand_with_work, PAYLOAD_SIZE);
            std::array<HAND_OVER*, ELEMENTS_PER_SEARCH> hand_overs{};
            for (std::size_t i = 0; i < elems.size(); ++i) {
                hand_overs[i] = group.push(elems[i]);
            }
            for (std::size_t i = 0; i < elems.size(); ++i) {
                HEAP_ELEM* he = elems[i];
                const HEAP_ELEM_EXPANSION* expansion = group.take_or_claim(hand_overs[i]);
                if (expansion == nullptr) {
                    benchmark::DoNotOptimize(first_child_expanded_here(he, heap));
                } else {
                    benchmark::DoNotOptimize(expansion->children.front());
                }
            }
            group.stop();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * SEARCHES));
}
BENCHMARK(BM_ShortSearches)->Arg(0)->Arg(1)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
