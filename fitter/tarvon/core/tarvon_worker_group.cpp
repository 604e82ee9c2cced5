#include "fitter/tarvon/h/tarvon_worker_group.h"

#include <chrono>
#include <system_error>
#include <utility>

#include <sys/prctl.h>

#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

namespace {

// One nap of a starved worker or of a main thread facing a full ring.
void nap()
{
    std::this_thread::sleep_for(std::chrono::microseconds(1));
}

void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Workers nap for a microsecond when starved; the default timer slack would stretch every nap to tens of
// microseconds and leave the main thread waiting for elements it has just handed over.
void tighten_timer_slack()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

}  // namespace

// --- CONCURRENT_HEAP ---------------------------------------------------------------------------------

void CONCURRENT_HEAP::push(HEAP_ELEM* he)
{
    const std::uint64_t write_index = m_write_index.load(std::memory_order_relaxed);
    const std::uint64_t next = (write_index + 1) % RING_SLOTS;
    while (next == m_read_index.load(std::memory_order_acquire)) {
        m_full_count.fetch_add(1, std::memory_order_relaxed);
        nap();
    }
    m_ring[write_index] = he;
    m_write_index.store(next, std::memory_order_release);
}

bool CONCURRENT_HEAP::ring_empty() const
{
    return m_read_index.load(std::memory_order_relaxed) == m_write_index.load(std::memory_order_relaxed);
}

void CONCURRENT_HEAP::drain_ring()
{
    std::unique_lock ring_lock(m_ring_mutex, std::try_to_lock);
    if (!ring_lock.owns_lock()) {
        return;
    }
    const std::uint64_t write_index = m_write_index.load(std::memory_order_acquire);
    const std::uint64_t read_index = m_read_index.load(std::memory_order_relaxed);
    const std::uint64_t waiting = (write_index + RING_SLOTS - read_index) % RING_SLOTS;
    if (waiting == 0) {
        return;
    }
    {
        std::lock_guard pending_lock(m_pending_mutex);
        for (std::uint64_t i = 0; i < waiting; ++i) {
            m_pending.push(m_ring[(read_index + i) % RING_SLOTS]);
        }
    }
    m_read_index.store((read_index + waiting) % RING_SLOTS, std::memory_order_release);
}

HEAP_ELEM* CONCURRENT_HEAP::try_pop()
{
    std::lock_guard pending_lock(m_pending_mutex);
    if (m_pending.empty()) {
        return nullptr;
    }
    HEAP_ELEM* he = m_pending.top();
    m_pending.pop();
    return he;
}

// --- WORKER_GROUP ------------------------------------------------------------------------------------

WORKER_GROUP::WORKER_GROUP(std::uint64_t num_workers, HEAP_ELEM_EXPAND_FN expand_fn, std::uint64_t payload_size)
{
    m_workers.reserve(num_workers);
    for (std::uint64_t i = 0; i < num_workers; ++i) {
        auto worker = std::make_unique<WORKER>();
        worker->heap.allocator().set_payload_size(payload_size);
        worker->expand_fn = expand_fn;
        try {
            worker->thread = std::thread(&WORKER_GROUP::run_worker, this, std::ref(*worker));
        } catch (const std::system_error&) {
            break; // the system gives no more threads: search with the workers that run
        }
        m_workers.push_back(std::move(worker));
    }
    m_started = !m_workers.empty();
}

WORKER_GROUP::~WORKER_GROUP()
{
    join_workers();
    for (auto& worker : m_workers) {
        for (HEAP_ELEM_EXPANSION* expansion : worker->made_expansions) {
            delete expansion;
        }
    }
    // The workers' heaps release every element the workers created; elements still waiting in the ring or
    // the pending queue are dropped unexpanded.
}

void WORKER_GROUP::run_worker(WORKER& worker)
{
    tighten_timer_slack();
    try {
        do {
            if (!m_concurrent_heap.ring_empty()) {
                m_concurrent_heap.drain_ring();
            }
            if (HEAP_ELEM* he = m_concurrent_heap.try_pop()) {
                HEAP_ELEM_EXPANSION* expansion = worker.expand_fn(he, worker.heap);
                worker.made_expansions.push_back(expansion);
                he->expansion = expansion;
                he->ready.store(true, std::memory_order_release);
            } else {
                ++worker.starvation_count;
                nap();
            }
        } while (!worker.stop.load(std::memory_order_acquire));
    } catch (...) {
        record_failure();
    }
}

void WORKER_GROUP::record_failure()
{
    std::lock_guard lock(m_failure_mutex);
    if (!m_failure) {
        m_failure = std::current_exception();
    }
    m_failed.store(true, std::memory_order_release);
}

void WORKER_GROUP::push(HEAP_ELEM* he)
{
    if (!m_workers.empty()) {
        m_concurrent_heap.push(he);
    }
}

HEAP_ELEM_EXPANSION* WORKER_GROUP::wait_for_expansion(HEAP_ELEM* he, std::uint64_t& spins)
{
    constexpr std::uint64_t SPINS_BEFORE_YIELD = 1024;
    while (!he->ready.load(std::memory_order_acquire)) {
        if (m_failed.load(std::memory_order_acquire)) {
            stop();
        }
        // Nobody will expand the element once the workers are gone.
        TARVON_ASSERT(m_started);
        ++spins;
        if (spins % SPINS_BEFORE_YIELD == 0) {
            std::this_thread::yield(); // lets the workers run when they outnumber the cores
        } else {
            spin_pause();
        }
    }
    return he->expansion;
}

void WORKER_GROUP::join_workers()
{
    if (!m_started) {
        return;
    }
    for (auto& worker : m_workers) {
        worker->stop.exchange(true);
    }
    for (auto& worker : m_workers) {
        worker->thread.join();
        m_starvation_total += worker->starvation_count;
    }
    m_full_buffer_count = m_concurrent_heap.get_full_count();
    m_started = false;
}

void WORKER_GROUP::stop()
{
    join_workers();
    if (std::exception_ptr failure = std::exchange(m_failure, nullptr)) {
        std::rethrow_exception(failure);
    }
}

}  // namespace TARVON
