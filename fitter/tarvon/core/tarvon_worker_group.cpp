#include "fitter/tarvon/h/tarvon_worker_group.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

// --- SPIN_LOCK ---------------------------------------------------------------------------------------

void SPIN_LOCK::lock()
{
    constexpr int SPINS_BEFORE_YIELD = 256;
    int spins = 0;
    while (!try_lock()) {
        if (++spins % SPINS_BEFORE_YIELD == 0) {
            std::this_thread::yield();
        } else {
            spin_pause();
        }
    }
}

// --- CONCURRENT_HEAP ---------------------------------------------------------------------------------

bool CONCURRENT_HEAP::has_room()
{
    const std::uint64_t next = (m_write_index.load(std::memory_order_relaxed) + 1) % RING_SLOTS;
    if (next != m_read_index_seen) {
        return true;
    }
    m_read_index_seen = m_read_index.load(std::memory_order_acquire);
    return next != m_read_index_seen;
}

void CONCURRENT_HEAP::push(HAND_OVER* hand_over)
{
    TARVON_ASSERT(has_room());
    const std::uint64_t write_index = m_write_index.load(std::memory_order_relaxed);
    m_ring[write_index] = hand_over;
    m_write_index.store((write_index + 1) % RING_SLOTS, std::memory_order_release);
}

bool CONCURRENT_HEAP::ring_empty() const
{
    return m_read_index.load(std::memory_order_relaxed) == m_write_index.load(std::memory_order_relaxed);
}

void CONCURRENT_HEAP::drain_ring()
{
    std::unique_lock ring_lock(m_ring_lock, std::try_to_lock);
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
        std::lock_guard pending_lock(m_pending_lock);
        for (std::uint64_t i = 0; i < waiting; ++i) {
            HAND_OVER* hand_over = m_ring[(read_index + i) % RING_SLOTS];
            m_pending.push({hand_over->cost, hand_over->order, hand_over});
        }
        m_pending_count.store(m_pending.size());
    }
    m_read_index.store((read_index + waiting) % RING_SLOTS, std::memory_order_release);
}

HAND_OVER* CONCURRENT_HEAP::try_pop()
{
    if (pending_empty()) {
        return nullptr;
    }
    std::lock_guard pending_lock(m_pending_lock);
    if (m_pending.empty()) {
        return nullptr;
    }
    HAND_OVER* hand_over = m_pending.top().hand_over;
    m_pending.pop();
    m_pending_count.store(m_pending.size());
    return hand_over;
}

// --- WORKER_GROUP ------------------------------------------------------------------------------------

namespace {

// Memory of worker groups that have ended, kept for the groups that follow: a router runs thousands of
// searches with workers, and fresh memory costs system calls, page faults and frees. At most `max_kept`
// items stay, for the life of the process; any thread may take and give back.
template <class MEMORY>
class KEPT_MEMORY {
public:
    explicit KEPT_MEMORY(std::size_t max_kept) : m_max_kept(max_kept) {}

    // A kept item that `fits` accepts, or none.
    template <class FITS>
    std::optional<MEMORY> take(FITS fits)
    {
        std::lock_guard lock(m_mutex);
        const auto kept = std::find_if(m_kept.begin(), m_kept.end(), fits);
        if (kept == m_kept.end()) return std::nullopt;
        std::optional<MEMORY> memory(std::move(*kept));
        m_kept.erase(kept);
        return memory;
    }
    // Dropped when `max_kept` items are kept already.
    void give_back(MEMORY&& memory)
    {
        std::lock_guard lock(m_mutex);
        if (m_kept.size() < m_max_kept) m_kept.push_back(std::move(memory));
    }

private:
    const std::size_t m_max_kept;
    std::mutex m_mutex;
    std::vector<MEMORY> m_kept;
};

}  // namespace

// The expansions one worker made for one group, in storage the workers of later groups reuse: an
// expansion keeps its children's capacity.
class WORKER_EXPANSIONS {
public:
    // Storage for one more expansion, valid until `recycle`.
    HEAP_ELEM_EXPANSION& next()
    {
        if (m_used == m_storage.size()) {
            m_storage.emplace_back();
        }
        return m_storage[m_used++];
    }
    // Every expansion handed out becomes invalid; storage for up to `max_kept` stays.
    void recycle(std::size_t max_kept)
    {
        if (m_storage.size() > max_kept) {
            m_storage.resize(max_kept);
        }
        m_used = 0;
    }

private:
    std::deque<HEAP_ELEM_EXPANSION> m_storage;
    std::size_t m_used = 0;
};

// The hand-overs of one group, in chunks the groups after it reuse. Appended by the main thread only;
// addresses stay valid for the store's life.
class HAND_OVER_STORE {
public:
    HAND_OVER_STORE()
    {
        m_chunks = kept_chunks().take([](const CHUNKS&) { return true; }).value_or(CHUNKS());
    }
    ~HAND_OVER_STORE()
    {
        if (m_chunks.size() > MAX_CHUNKS_KEPT) m_chunks.resize(MAX_CHUNKS_KEPT);
        kept_chunks().give_back(std::move(m_chunks));
    }

    HAND_OVER_STORE(const HAND_OVER_STORE&) = delete;
    HAND_OVER_STORE& operator=(const HAND_OVER_STORE&) = delete;

    // A new hand-over of `he`, numbered in the order of the calls.
    HAND_OVER& add(HEAP_ELEM* he)
    {
        const std::uint64_t chunk = m_size / CHUNK_SIZE;
        if (chunk == m_chunks.size()) {
            m_chunks.push_back(std::make_unique_for_overwrite<SLOT[]>(CHUNK_SIZE));
        }
        SLOT& slot = m_chunks[chunk][m_size % CHUNK_SIZE];
        return *std::construct_at(reinterpret_cast<HAND_OVER*>(slot.bytes), he, m_size++);
    }

private:
    // Room for one hand-over, never initialised: a hand-over is made in it when handed out, over whatever an
    // earlier store left there (a hand-over needs no destruction).
    struct SLOT {
        alignas(HAND_OVER) std::byte bytes[sizeof(HAND_OVER)];
    };
    static_assert(std::is_trivially_destructible_v<HAND_OVER>);
    static constexpr std::size_t CHUNK_SIZE = 1024;
    using CHUNKS = std::vector<std::unique_ptr<SLOT[]>>;

    // Enough for the few groups that overlap: at most 4 x 16 chunks of 40 KB.
    static constexpr std::size_t MAX_CHUNKS_KEPT = 16;
    static KEPT_MEMORY<CHUNKS>& kept_chunks()
    {
        static auto* const kept = new KEPT_MEMORY<CHUNKS>(4);  // outlives every group
        return *kept;
    }

    CHUNKS m_chunks;
    std::uint64_t m_size = 0;
};

namespace {

// The element memory and expansion storage of one worker, kept for a worker of a later group.
struct WORKER_MEMORY {
    HEAP_ELEM_ALLOCATOR allocator;
    WORKER_EXPANSIONS expansions;
};

KEPT_MEMORY<WORKER_MEMORY>& kept_worker_memory()
{
    // A few searches' worth per worker, for a few groups at a time.
    static auto* const kept = new KEPT_MEMORY<WORKER_MEMORY>(64);  // outlives every group
    return *kept;
}

// Kept memory for elements of `payload_size` when there is some, else a new allocator with items on cache
// lines of their own, since the main thread reads the elements a worker makes while it makes more.
void take_worker_memory(std::uint64_t payload_size, HEAP_ELEM_ALLOCATOR& allocator, WORKER_EXPANSIONS& expansions)
{
    std::optional<WORKER_MEMORY> kept = kept_worker_memory().take(
        [&](const WORKER_MEMORY& memory) { return memory.allocator.get_payload_size() == payload_size; });
    if (kept) {
        allocator = std::move(kept->allocator);
        expansions = std::move(kept->expansions);
        return;
    }
    allocator.set_payload_size(payload_size);
    allocator.align_items_to_cache_lines();
}

// Every element and expansion given back becomes invalid.
void give_back_worker_memory(HEAP_ELEM_ALLOCATOR&& allocator, WORKER_EXPANSIONS&& expansions)
{
    constexpr std::size_t MAX_CHUNKS_KEPT = 4;
    constexpr std::size_t MAX_EXPANSIONS_KEPT = 2048;
    if (allocator.get_num_chunks() == 0) {
        return;
    }
    allocator.recycle_chunks(MAX_CHUNKS_KEPT);
    expansions.recycle(MAX_EXPANSIONS_KEPT);
    kept_worker_memory().give_back({std::move(allocator), std::move(expansions)});
}

}  // namespace

struct WORKER_GROUP::SHARED {
    struct WORKER {
        HEAP heap;  // only its allocator is used: the worker's new elements
        HEAP_ELEM_EXPAND_FN expand_fn;
        WORKER_EXPANSIONS expansions;
        std::atomic<std::uint64_t> starvation_count{0};
        // In the middle of a turn (an expansion), the only time a worker reads the search's elements and
        // state. On a cache line of its own: it changes twice a turn.
        alignas(64) std::atomic<bool> in_turn{false};

        ~WORKER() { release_results(); }

        void release_results() { give_back_worker_memory(std::move(heap.allocator()), std::move(expansions)); }
    };

    void work(WORKER& worker);
    bool take_turn(WORKER& worker);
    void leave_turn(WORKER& worker);
    bool has_work() const { return !concurrent_heap.ring_empty() || !concurrent_heap.pending_empty(); }
    void wait_for_work();
    void wake_one_parked();
    void record_failure();

    CONCURRENT_HEAP concurrent_heap;
    HAND_OVER_STORE hand_overs;
    std::vector<std::unique_ptr<WORKER>> workers;
    std::atomic<bool> stop{false};
    alignas(64) std::atomic<std::uint32_t> num_parked{0};
    std::mutex park_mutex;
    std::condition_variable park;

    std::mutex failure_mutex;
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
};

void WORKER_GROUP::SHARED::work(WORKER& worker)
{
    while (!stop.load()) {
        bool found_work = false;
        try {
            found_work = take_turn(worker);
        } catch (...) {
            // Recorded while still in the turn, so that `stop` cannot miss it.
            record_failure();
            leave_turn(worker);
            return;
        }
        if (!found_work) {
            worker.starvation_count.fetch_add(1, std::memory_order_relaxed);
            wait_for_work();
        }
    }
}

// Expands the cheapest pending element unless the main thread has claimed it; false when nothing was pending.
// Only the expansion is a turn: the ring and the pending queue belong to the group, not to the search.
bool WORKER_GROUP::SHARED::take_turn(WORKER& worker)
{
    if (!concurrent_heap.ring_empty()) {
        concurrent_heap.drain_ring();
    }
    HAND_OVER* hand_over = concurrent_heap.try_pop();
    if (hand_over == nullptr) {
        return false;
    }
    // In the turn before looking at the stop flag: `stop` either sees this turn or this turn sees it.
    worker.in_turn.store(true);
    if (stop.load() || !hand_over->try_move(HAND_OVER::UNCLAIMED, HAND_OVER::BY_WORKER)) {
        leave_turn(worker);
        return true;  // the search is over, or the main thread expands the element
    }
    if (!concurrent_heap.pending_empty()) {
        wake_one_parked();  // more than this worker can take on now
    }
    HEAP_ELEM_EXPANSION& expansion = worker.expansions.next();
    worker.expand_fn(hand_over->he, worker.heap, expansion);
    hand_over->expansion = &expansion;
    hand_over->try_move(HAND_OVER::BY_WORKER, HAND_OVER::DONE);  // fails when the main thread took it back
    leave_turn(worker);
    return true;
}

void WORKER_GROUP::SHARED::leave_turn(WORKER& worker) { worker.in_turn.store(false, std::memory_order_release); }

// Spins briefly, since the main thread usually hands over more within microseconds, then parks. A push
// wakes a parked worker only when every worker is parked, and without a fence, so that handing over stays
// cheap for the main thread; a wake-up lost to that race costs at most one parking period.
void WORKER_GROUP::SHARED::wait_for_work()
{
    // The checks back off so that idle workers do not keep pulling the ring's cache lines away from the
    // main thread, which writes them on every hand-over.
    constexpr int MAX_PAUSES_PER_CHECK = 64;
    constexpr int PAUSES_BEFORE_PARKING = 1000;
    constexpr auto PARKING_PERIOD = std::chrono::microseconds(200);
    for (int paused = 0, pauses = 1; paused < PAUSES_BEFORE_PARKING; paused += pauses) {
        if (has_work() || stop.load(std::memory_order_relaxed)) {
            return;
        }
        for (int i = 0; i < pauses; ++i) {
            spin_pause();
        }
        pauses = std::min(2 * pauses, MAX_PAUSES_PER_CHECK);
    }
    std::unique_lock lock(park_mutex);
    num_parked.fetch_add(1, std::memory_order_relaxed);
    park.wait_for(lock, PARKING_PERIOD, [this] { return has_work() || stop.load(); });
    num_parked.fetch_sub(1, std::memory_order_relaxed);
}

void WORKER_GROUP::SHARED::wake_one_parked()
{
    if (num_parked.load(std::memory_order_relaxed) > 0) {
        park.notify_one();
    }
}

void WORKER_GROUP::SHARED::record_failure()
{
    std::lock_guard lock(failure_mutex);
    if (!failure) {
        failure = std::current_exception();
    }
    failed.store(true, std::memory_order_release);
}

WORKER_GROUP::WORKER_GROUP(std::uint64_t num_workers, HEAP_ELEM_EXPAND_FN expand_fn, std::uint64_t payload_size,
                           WORKER_POOL& pool)
    : m_shared(std::make_shared<SHARED>()), m_pool(pool)
{
    m_started = true;
    try {
        m_shared->workers.reserve(num_workers);
        for (std::uint64_t i = 0; i < num_workers; ++i) {
            auto worker = std::make_unique<SHARED::WORKER>();
            take_worker_memory(payload_size, worker->heap.allocator(), worker->expansions);
            worker->expand_fn = expand_fn;
            SHARED::WORKER& lent_to = *worker;
            m_shared->workers.push_back(std::move(worker));
            if (!pool.try_lend([shared = m_shared, &lent_to] { shared->work(lent_to); })) {
                m_shared->workers.pop_back();
                break;  // no free thread now: search with the workers that run
            }
            ++m_num_workers;
        }
    } catch (...) {
        halt_workers();
        wake_parked_workers();
        m_pool.end_loans(m_num_workers);
        throw;
    }
    m_started = m_num_workers > 0;
}

WORKER_GROUP::~WORKER_GROUP()
{
    halt_workers();
    wake_parked_workers();
    m_pool.end_loans(m_num_workers);
    // The workers' elements and expansions go now; a parked worker that has not left yet keeps only the
    // shared part alive. Elements still waiting in the ring or the pending queue are dropped unexpanded.
    for (const auto& worker : m_shared->workers) {
        worker->release_results();
    }
}

// Parked workers leave once woken: they see the stop flag.
void WORKER_GROUP::wake_parked_workers()
{
    {
        std::lock_guard lock(m_shared->park_mutex);
    }
    m_shared->park.notify_all();
}

HAND_OVER* WORKER_GROUP::push(HEAP_ELEM* he)
{
    if (!m_started) {
        return nullptr;
    }
    // Rather than wait for a worker to make room, the main thread keeps the element and expands it itself.
    if (!m_shared->concurrent_heap.has_room()) {
        ++m_full_buffer_count;
        return nullptr;
    }
    HAND_OVER& hand_over = m_shared->hand_overs.add(he);
    m_shared->concurrent_heap.push(&hand_over);
    // Only when every worker sleeps does the main thread pay for a wake-up; an awake worker wakes the others.
    if (m_shared->num_parked.load(std::memory_order_relaxed) == m_num_workers) {
        m_shared->wake_one_parked();
    }
    return &hand_over;
}

HEAP_ELEM_EXPANSION* WORKER_GROUP::take_or_claim(HAND_OVER* hand_over)
{
    if (m_shared->failed.load(std::memory_order_acquire)) {
        stop();
    }
    if (hand_over == nullptr || hand_over->try_move(HAND_OVER::UNCLAIMED, HAND_OVER::BY_MAIN)) {
        return nullptr;
    }
    if (hand_over->try_move(HAND_OVER::BY_WORKER, HAND_OVER::BY_MAIN)) {
        ++m_taken_back_count;
        return nullptr;
    }
    // Neither unclaimed nor in a worker's hands: finished. Acquired before the worker's result is read.
    const bool done = hand_over->claim.load(std::memory_order_acquire) == HAND_OVER::DONE;
    TARVON_ASSERT(done);
    return hand_over->expansion;
}

HEAP_ELEM_EXPANSION* WORKER_GROUP::wait_for_expansion(HAND_OVER* hand_over, std::uint64_t& spins)
{
    constexpr std::uint64_t SPINS_BEFORE_YIELD = 1024;
    if (hand_over == nullptr) {
        return nullptr;
    }
    while (hand_over->claim.load(std::memory_order_acquire) != HAND_OVER::DONE) {
        if (m_shared->failed.load(std::memory_order_acquire)) {
            stop();
        }
        // Nobody will expand the element once the workers are gone.
        TARVON_ASSERT(m_started);
        ++spins;
        if (spins % SPINS_BEFORE_YIELD == 0) {
            std::this_thread::yield();  // lets the workers run when they outnumber the cores
        } else {
            spin_pause();
        }
    }
    return hand_over->expansion;
}

void WORKER_GROUP::halt_workers()
{
    if (!m_started) {
        return;
    }
    SHARED& shared = *m_shared;
    // Parked workers are not woken here: they take no turn before they wake, which wake_parked_workers or
    // the end of their parking period does.
    shared.stop.store(true);
    // Only a worker in the middle of an expansion is waited for: it still reads the search's elements and
    // state. Expansions are short; only a worker that lost its processor in the middle of one makes this
    // wait long.
    const auto waiting_since = std::chrono::steady_clock::now();
    for (const auto& worker : shared.workers) {
        constexpr int SPINS_BEFORE_YIELD = 1000;
        for (int spin = 0; worker->in_turn.load(); ++spin) {
            m_stop_spins.store(m_stop_spins.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            if (spin < SPINS_BEFORE_YIELD) {
                spin_pause();
            } else {
                std::this_thread::yield();
            }
        }
    }
    m_stop_wait = std::chrono::steady_clock::now() - waiting_since;
    for (const auto& worker : shared.workers) {
        m_starvation_total += worker->starvation_count.load(std::memory_order_relaxed);
        m_bytes_held += worker->heap.get_bytes_held();
    }
    m_started = false;
}

void WORKER_GROUP::stop()
{
    halt_workers();
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_shared->failure_mutex);
        failure = std::exchange(m_shared->failure, nullptr);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace TARVON
