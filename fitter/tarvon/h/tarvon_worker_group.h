#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_search_heap.h"

namespace TARVON {

// Builds the expansion of one element; new children come from the given heap's allocator.
using HEAP_ELEM_EXPAND_FN = std::function<HEAP_ELEM_EXPANSION*(HEAP_ELEM*, HEAP&)>;

// The elements handed over by the main thread and not yet expanded. The main thread only ever writes to a
// single-producer ring; one worker at a time moves the whole backlog into the cost-ordered pending queue,
// from which every worker takes the cheapest element.
class CONCURRENT_HEAP {
public:
    static constexpr std::uint64_t RING_SLOTS = 1025; // one slot stays free: at most 1024 waiting elements

    // Main thread only. Naps 1 microsecond per attempt while the ring is full, counting each nap.
    void push(HEAP_ELEM* he);

    // Worker side: moves the ring's backlog into the pending queue unless another worker is doing so.
    void drain_ring();
    // The cheapest pending element, or null.
    HEAP_ELEM* try_pop();

    bool ring_empty() const;
    std::uint64_t get_full_count() const { return m_full_count.load(std::memory_order_relaxed); }

private:
    struct HIGHER_COST {
        bool operator()(const HEAP_ELEM* a, const HEAP_ELEM* b) const { return HEAP_ELEM::COMPARATOR()(b, a); }
    };

    std::mutex m_pending_mutex;
    std::priority_queue<HEAP_ELEM*, std::vector<HEAP_ELEM*>, HIGHER_COST> m_pending;

    std::array<HEAP_ELEM*, RING_SLOTS> m_ring{};
    alignas(64) std::atomic<std::uint64_t> m_write_index{0};
    alignas(64) std::atomic<std::uint64_t> m_read_index{0};
    alignas(64) std::mutex m_ring_mutex;
    std::atomic<std::uint64_t> m_full_count{0}; // written by the main thread only, read by anyone
};

// Worker threads that expand the elements the search hands over, cheapest first, while the main thread keeps
// the heap and every decision. A worker stores the expansion in the element and then sets its ready flag;
// the main thread reads the expansion only after it saw the flag (wait_for_expansion). Lives for one search.
//
// Each worker runs on a dedicated thread, so a group with more workers than cores still makes progress.
class WORKER_GROUP {
public:
    WORKER_GROUP(std::uint64_t num_workers, HEAP_ELEM_EXPAND_FN expand_fn, std::uint64_t payload_size);
    ~WORKER_GROUP();

    WORKER_GROUP(const WORKER_GROUP&) = delete;
    WORKER_GROUP& operator=(const WORKER_GROUP&) = delete;

    // Hands an element to the workers (main thread only); does nothing without a running worker.
    void push(HEAP_ELEM* he);

    // Spins until a worker has expanded `he` and returns its expansion (owned by the worker), counting spins.
    // A failure of the expansion on a worker is rethrown here.
    HEAP_ELEM_EXPANSION* wait_for_expansion(HEAP_ELEM* he, std::uint64_t& spins);

    // Stops and joins every worker and collects the counters; later calls do nothing. Rethrows the first
    // failure of an expansion on a worker, once.
    void stop();

    // Workers that run (fewer than asked only when the system refused a thread). With none, the caller
    // expands every element itself.
    std::uint64_t get_num_workers() const { return m_workers.size(); }
    std::uint64_t get_full_buffer_count() const { return m_full_buffer_count; }
    std::uint64_t get_starvation_total() const { return m_starvation_total; }

private:
    struct WORKER {
        HEAP heap; // only its allocator is used: the worker's new elements
        HEAP_ELEM_EXPAND_FN expand_fn;
        std::vector<HEAP_ELEM_EXPANSION*> made_expansions;
        std::atomic<bool> stop{false};
        std::uint64_t starvation_count = 0;
        std::thread thread;
    };

    void run_worker(WORKER& worker);
    void record_failure();
    void join_workers();
    void rethrow_failure();

    std::vector<std::unique_ptr<WORKER>> m_workers;
    bool m_started = false;
    std::uint64_t m_full_buffer_count = 0;
    std::uint64_t m_starvation_total = 0;
    CONCURRENT_HEAP m_concurrent_heap;

    std::mutex m_failure_mutex;
    std::exception_ptr m_failure;
    std::atomic<bool> m_failed{false};
};

}  // namespace TARVON
