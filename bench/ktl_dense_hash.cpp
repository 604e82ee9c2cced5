// Dense hash map against the standard and the flat open-addressing map of the boost library on
// one million 64-bit keys: packed routing-node ids (the routers' key pattern) and sequential ids.
#include <benchmark/benchmark.h>

#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "fitter/tarvon/fr/tarvon_compact_node64.h"
#include "kcore/h/ktl_dense_hash.h"

namespace {

// Every map type goes through the same three tests, insertion, lookups that hit and lookups that
// miss, on both key patterns, with the benchmark argument choosing the pattern. The key lists are
// built once in function-local statics and handed out by reference, so all maps see the same keys
// in the same order and generating them is not timed.
constexpr std::size_t KEY_COUNT = 1'000'000;

// The values double as benchmark arguments, so the argument named "sequential" reads 0 for node
// ids and 1 for sequential ones.
enum PATTERN { NODE_IDS = 0, SEQUENTIAL = 1 };

// Distinct packed node ids spread over a 200 x 200 device, a few sub-locations and wire types each.
std::vector<long long> make_node_ids()
{
    std::mt19937_64 random(12345);
    std::vector<long long> keys;
    keys.reserve(KEY_COUNT * 2);
    // Random draws can repeat, so twice the needed number is made. With 400 x 200 x 200 x 8 x 64,
    // about 8.2 billion, combinations, repeats are rare and well over a million distinct keys
    // remain.
    while (keys.size() < KEY_COUNT * 2)
        keys.push_back(static_cast<long long>(
            TARVON::COMPACT_NODE64::encode(random() % 400, random() % 200, random() % 200, random() % 8, random() % 64)
                .value()));
    // `unique` drops only adjacent duplicates, so the keys must be sorted first. Shuffling before
    // the cut removes the sorted order and keeps a random subset instead of the smallest ids.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::shuffle(keys.begin(), keys.end(), random);
    keys.resize(KEY_COUNT);
    return keys;
}

const std::vector<long long>& keys_of(PATTERN pattern)
{
    static const std::vector<long long> node_ids = make_node_ids();
    static const std::vector<long long> sequential = [] {
        std::vector<long long> keys(KEY_COUNT);
        for (std::size_t k = 0; k < KEY_COUNT; ++k) keys[k] = static_cast<long long>(k);
        return keys;
    }();
    return pattern == NODE_IDS ? node_ids : sequential;
}

// Lookup order differs from insertion order, as in a search revisiting nodes.
const std::vector<long long>& lookup_order_of(PATTERN pattern)
{
    // Shuffles a copy of the inserted keys, so each lookup finds its key.
    static const auto make = [](PATTERN p) {
        std::vector<long long> keys = keys_of(p);
        std::shuffle(keys.begin(), keys.end(), std::mt19937_64(777));
        return keys;
    };
    static const std::vector<long long> node_ids = make(NODE_IDS);
    static const std::vector<long long> sequential = make(SEQUENTIAL);
    return pattern == NODE_IDS ? node_ids : sequential;
}

// Uses `find` because `operator[]` would insert the missing keys and turn later misses into hits.
template <typename MAP>
bool contains(const MAP& map, long long key)
{
    return map.find(key) != map.end();
}

template <typename MAP>
void BM_Insert(benchmark::State& state)
{
    const auto& keys = keys_of(static_cast<PATTERN>(state.range(0)));
    for (auto _ : state) {
        // A new map per iteration with no reserve, so growth, rehashing and destruction are part
        // of the measured time.
        MAP map;
        for (long long key : keys) map[key] = 1;
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

template <typename MAP>
void BM_LookupHit(benchmark::State& state)
{
    const auto pattern = static_cast<PATTERN>(state.range(0));
    MAP map;
    for (long long key : keys_of(pattern)) map[key] = 1;
    const auto& lookups = lookup_order_of(pattern);
    for (auto _ : state) {
        std::size_t found = 0;
        // Adds one per hit, so the sum ends at KEY_COUNT; handing it to DoNotOptimize keeps the
        // lookups from being removed.
        for (long long key : lookups) found += contains(map, key);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lookups.size()));
}

template <typename MAP>
void BM_LookupMiss(benchmark::State& state)
{
    const auto pattern = static_cast<PATTERN>(state.range(0));
    MAP map;
    for (long long key : keys_of(pattern)) map[key] = 1;
    const auto& lookups = lookup_order_of(pattern);
    for (auto _ : state) {
        std::size_t found = 0;
        // The complement of k is -k - 1: sequential key 0 becomes -1 and 999999 becomes -1000000,
        // so neither is in the map.
        for (long long key : lookups) found += contains(map, ~key);  // negative: never a valid id
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lookups.size()));
}

using DENSE = KTL::DENSE_HASH<long long, int>;
using STD = std::unordered_map<long long, int>;
using FLAT = boost::unordered_flat_map<long long, int>;

// The last statement has no semicolon; the line that uses the macro supplies it.
#define OSTREL_DENSE_HASH_BENCH(FUNCTION) \
    BENCHMARK_TEMPLATE(FUNCTION, DENSE)   \
        ->ArgName("sequential")           \
        ->Arg(NODE_IDS)                   \
        ->Arg(SEQUENTIAL)                 \
        ->Unit(benchmark::kMillisecond);  \
    BENCHMARK_TEMPLATE(FUNCTION, STD)     \
        ->ArgName("sequential")           \
        ->Arg(NODE_IDS)                   \
        ->Arg(SEQUENTIAL)                 \
        ->Unit(benchmark::kMillisecond);  \
    BENCHMARK_TEMPLATE(FUNCTION, FLAT)    \
        ->ArgName("sequential")           \
        ->Arg(NODE_IDS)                   \
        ->Arg(SEQUENTIAL)                 \
        ->Unit(benchmark::kMillisecond)

// Three functions, three maps and two patterns make 18 benchmarks.
OSTREL_DENSE_HASH_BENCH(BM_Insert);
OSTREL_DENSE_HASH_BENCH(BM_LookupHit);
OSTREL_DENSE_HASH_BENCH(BM_LookupMiss);

}  // namespace
