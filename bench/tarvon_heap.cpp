// Throughput of the search heap and of the worker hand-over.
//
// HeapPushPop: pushes N elements with tying costs, then pops them all (items = push + pop operations).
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
