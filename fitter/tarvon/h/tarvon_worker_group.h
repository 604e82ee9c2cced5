#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_search_heap.h"
#include "fitter/tarvon/h/tarvon_worker_pool.h"

namespace TARVON {

// Fills the expansion (cleared first) of one element; new children come from the given heap's allocator.
using HEAP_ELEM_EXPAND_FN = std::function<void(HEAP_ELEM*, HEAP&, HEAP_ELEM_EXPANSION&)>;

// One element handed to the workers. Whoever moves `claim` away from UNCLAIMED expands the element: a worker,
// or the main thread when it pops the element before any worker started on it. The main thread may also take
// back an element from a worker that is slow to finish (BY_WORKER to BY_MAIN): that worker's result is then
// dropped. A worker that finishes first stores its expansion here and then moves BY_WORKER to DONE.
struct HAND_OVER {
    enum CLAIM : std::uint8_t { UNCLAIMED, BY_WORKER, BY_MAIN, DONE };

    // `order` numbers the hand-overs of a search: among equal costs the earlier goes first, as on the heap.
    HAND_OVER(HEAP_ELEM* element, std::uint64_t hand_over_order)
        : he(element), cost(element->cost.raw()), order(hand_over_order)
    {
    }

    bool try_move(CLAIM from, CLAIM to)
    {
        std::uint8_t expected = from;
        return claim.load(std::memory_order_relaxed) == from &&
               claim.compare_exchange_strong(expected, to, std::memory_order_acq_rel);
    }

    HEAP_ELEM* const he;
    const std::uint64_t cost;  // the element's cost when handed over, so that ordering reads no element
    const std::uint64_t order;
    std::atomic<std::uint8_t> claim{UNCLAIMED};
    HEAP_ELEM_EXPANSION* expansion = nullptr;  // the worker's result; read by the main thread once it saw DONE
};

// A lock for critical sections of a few dozen instructions: a waiting thread spins (yielding now and then,
// in case the holder lost its processor) instead of sleeping in the kernel.
class SPIN_LOCK {
public:
    void lock();
    bool try_lock()
    {
        return !m_locked.load(std::memory_order_relaxed) && !m_locked.exchange(true, std::memory_order_acquire);
    }
    void unlock() { m_locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_locked{false};
};

// The hand-overs of the main thread not yet taken by a worker. The main thread only ever writes to a
// single-producer ring; one worker at a time (holding the ring lock, taken with try-lock only) moves the whole
// backlog into the cost-ordered pending queue, from which every worker takes the cheapest element.
class CONCURRENT_HEAP {
public:
    static constexpr std::uint64_t RING_SLOTS = 1025;  // one slot stays free: at most 1024 waiting elements

    // Main thread only: whether the ring has a free slot. Only the main thread fills the ring, so a free slot
    // stays free until the main thread's next push.
    bool has_room();
    // Main thread only; the ring must have room.
    void push(HAND_OVER* hand_over);

    // Worker side: moves the ring's backlog into the pending queue unless another worker is doing so.
    void drain_ring();
    // The cheapest pending hand-over, or null.
    HAND_OVER* try_pop();

    bool ring_empty() const;
    bool pending_empty() const { return m_pending_count.load() == 0; }

private:
    struct PENDING {
        std::uint64_t cost;
        std::uint64_t order;
        HAND_OVER* hand_over;

        bool operator<(const PENDING& other) const  // lower priority: the costlier, then the later
        {
            return cost != other.cost ? cost > other.cost : order > other.order;
        }
    };

    SPIN_LOCK m_pending_lock;
    std::priority_queue<PENDING> m_pending;
    std::atomic<std::uint64_t> m_pending_count{0};  // the queue's size, readable without the lock

    std::array<HAND_OVER*, RING_SLOTS> m_ring{};
    alignas(64) std::atomic<std::uint64_t> m_write_index{0};
    alignas(64) std::atomic<std::uint64_t> m_read_index{0};
    // The read index as the main thread last loaded it: the ring has at least the room it showed, so the
    // main thread loads the index, written on another core, only when that room is used up.
    alignas(64) std::uint64_t m_read_index_seen = 0;
    alignas(64) SPIN_LOCK m_ring_lock;
};

// Worker threads that expand the elements the search hands over, cheapest first, while the main thread keeps
// the heap and every decision. Lives for one search. An expansion depends on its element only, so who makes
// it never changes the search: the same pop order, results and heap cookie with any number of workers.
//
// The main thread never waits for a worker during the search: an element that finds the hand-over ring full
// stays with the main thread (counted as a full buffer), and a popped element that no worker has finished is
// expanded by the main thread at once, taken back from its worker if one has started on it. Threads are
// borrowed from a WORKER_POOL without waiting: a search that finds the pool's threads still finishing an
// earlier search runs with fewer workers.
// A worker with nothing to do spins a little and then parks until the main thread hands over more.
//
// At the end of the search `stop` waits only for workers in the middle of an expansion: an expansion reads
// the search's elements and state (the policy's, the router's), which the main thread changes once the
// search is over, so its reads must end first. A worker between expansions (waiting, parked, draining the
// ring) holds nothing up: it sees the stop flag when it next runs, and returns its thread to the pool,
// keeping only the group's shared part alive until the last worker has left. A worker's output (its
// elements, its expansions, the hand-overs) lives in that shared part, never in the search's memory.
//
// Who writes what, memory order, failures:
//   ring slots, write index      main thread (push)             release on the write index; a draining worker
//                                                               acquires it
//   read index                   the worker holding the ring    release; the main thread acquires it before
//                                lock (drain)                   reusing a slot (has_room, when the room it
//                                                               last saw is used up)
//   pending queue and its size   workers, under the pending lock
//   HAND_OVER::claim             main: UNCLAIMED or BY_WORKER   acq_rel compare-exchange: exactly one thread
//                                to BY_MAIN; worker: UNCLAIMED  moves a claim away from each state
//                                to BY_WORKER, BY_WORKER to DONE
//   HAND_OVER::expansion and     the worker holding BY_WORKER,  the main thread reads them after acquiring
//   the children it names        before its move to DONE        DONE; they stay the worker's until the group
//                                                               is destroyed
//   an element's hand-over,      main thread (push)             main thread only: the element itself, which
//   kept with its heap key                                      a worker may have made, is never written
//   in_turn (per worker)         its worker, around each        seq_cst, paired with `stop`: either `stop`
//                                expansion                      sees the expansion or the worker sees `stop`
//   stop                         main thread (stop, ~group)     workers before each expansion
//   worker counters              each worker its own (relaxed)  main thread after `stop`
//   full-buffer, taken-back,     main thread                    main thread
//   stop wait and spins
//   failure                      the first worker whose         `failed` release/acquire; the main thread
//                                expansion throws (mutex)       rethrows it from the next take_or_claim,
//                                                               wait_for_expansion or stop, once
// A worker whose expansion threw leaves the group; the main thread stops the others when it rethrows.
class WORKER_GROUP {
public:
    WORKER_GROUP(std::uint64_t num_workers, HEAP_ELEM_EXPAND_FN expand_fn, std::uint64_t payload_size,
                 WORKER_POOL& pool = WORKER_POOL::process_pool());
    ~WORKER_GROUP();

    WORKER_GROUP(const WORKER_GROUP&) = delete;
    WORKER_GROUP& operator=(const WORKER_GROUP&) = delete;

    // Hands an element to the workers (main thread only) and returns its hand-over, which the caller keeps
    // with the element; null, handing nothing over, without a running worker or when the hand-over ring is
    // full (the main thread then expands the element itself).
    HAND_OVER* push(HEAP_ELEM* he);

    // Main thread only, never waits: a worker's finished expansion of the element of `hand_over` (owned by the
    // worker), or null when the caller is to expand the element itself, as without workers: when it was never
    // handed over (a null hand-over), when no worker has started on it, or when its worker has not finished
    // (taken back: that worker may not be running; its result is dropped). Rethrows a failure of a worker.
    HEAP_ELEM_EXPANSION* take_or_claim(HAND_OVER* hand_over);

    // Spins until a worker has expanded the element of `hand_over` and returns its expansion (owned by the
    // worker), counting spins; null for a null hand-over (an element never handed over). For measuring the
    // workers alone: a search uses take_or_claim. A failure of an expansion on a worker is rethrown here.
    HEAP_ELEM_EXPANSION* wait_for_expansion(HAND_OVER* hand_over, std::uint64_t& spins);

    // Stops the workers, waits until none is in the middle of an expansion and collects the counters; later
    // calls do nothing. Rethrows the first failure of an expansion on a worker, once.
    void stop();

    // Workers that run (fewer than asked when the pool had no free thread). With none, the caller expands
    // every element itself.
    std::uint64_t get_num_workers() const { return m_num_workers; }
    // Pushes that found the hand-over ring full: elements the main thread kept.
    std::uint64_t get_full_buffer_count() const { return m_full_buffer_count; }
    // Elements the main thread took back from a worker that had not finished them.
    std::uint64_t get_taken_back_count() const { return m_taken_back_count; }

    std::uint64_t get_starvation_total() const { return m_starvation_total; }
    // Bytes of the elements the workers made, as held when the workers stopped.
    std::uint64_t get_bytes_held() const { return m_bytes_held; }
    // How long stopping waited for workers in the middle of an expansion.
    std::chrono::nanoseconds get_stop_wait() const { return m_stop_wait; }
    // The spins of that wait: the only time the main thread waits for an expansion. Written only by the
    // stopping thread; atomic so that another thread may watch a stop that is waiting.
    std::uint64_t get_stop_spins() const { return m_stop_spins.load(std::memory_order_relaxed); }

private:
    struct SHARED;  // what the workers use; lives until the group and every worker have let go of it

    void halt_workers();
    void wake_parked_workers();

    std::shared_ptr<SHARED> m_shared;
    WORKER_POOL& m_pool;
    std::uint64_t m_num_workers = 0;
    bool m_started = false;
    std::uint64_t m_full_buffer_count = 0;
    std::uint64_t m_taken_back_count = 0;
    std::uint64_t m_starvation_total = 0;
    std::uint64_t m_bytes_held = 0;
    std::chrono::nanoseconds m_stop_wait{0};
    std::atomic<std::uint64_t> m_stop_spins{0};
};

}  // namespace TARVON
