#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#include "fitter/tarvon/common/tarvon_prefaulted_arena.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_zeroed_allocator.h"

namespace TARVON {

// A list of items per node that depends on the node alone, made on its first request and read back by every
// thread that asks later: the threads of a route walk much the same nodes, and with a copy of the lists each, every
// thread made them again and zeroed the pages of a per-node index of its own. The nodes a graph numbers densely
// from 0 find their list through one shared per-node number (four bytes) into a directory of the lists, which
// fills densely in the order they are made; any other id through a table of the asking writer's own. A list is
// written whole in the table's storage, then published; a writer that made one at the same time as another reads
// the one published first, which holds the same items. Lists stay valid as long as the table. Thread-safe, each
// writer used by one thread at a time.
template <class ITEM>
class SHARED_NODE_LISTS {
    static_assert(std::is_trivially_copyable_v<ITEM> && std::is_trivially_destructible_v<ITEM>);

    // A list's length, followed by its items.
    struct alignas(ITEM) alignas(std::uint64_t) HEAD {
        std::uint32_t count = 0;
    };

public:
    // What one thread at a time lists with: the free part of its chunk of the table's storage and the lists of
    // the ids outside the bound it made. Used with one table only.
    class WRITER {
    public:
        WRITER() = default;
        WRITER(const WRITER&) = delete;
        WRITER& operator=(const WRITER&) = delete;

    private:
        friend class SHARED_NODE_LISTS;
        std::byte* m_free = nullptr;
        std::size_t m_free_bytes = 0;
        // Filled by the lister, then stored.
        std::vector<ITEM> m_listing;
        KTL::DENSE_HASH<NODE_ID, const HEAD*> m_apart;
    };

    // Per-node numbers for the ids 0 .. node_bound - 1; zero bytes until used.
    explicit SHARED_NODE_LISTS(std::int64_t node_bound)
    {
        const auto bound = static_cast<std::size_t>(std::clamp<std::int64_t>(node_bound, 0, MAX_NUMBERED / 2));
        m_numbers.resize(bound);
        // Room for a list per node and as many made at the same time as another.
        m_directory.resize(2 * bound);
    }

    // The node's list: the one published, else the items `list(items)` appends to an empty vector, published now.
    // `list` must give the same items for the node on every call.
    template <class LIST>
    std::span<const ITEM> get_or_list(NODE_ID node, WRITER& writer, LIST&& list)
    {
        if (static_cast<std::uint64_t>(node.value) >= m_numbers.size()) {
            const HEAD*& apart = writer.m_apart[node];
            if (apart == nullptr) apart = make(writer, list);
            return items_of(apart);
        }
        std::atomic_ref<std::uint32_t> number(m_numbers[node.index()]);
        std::uint32_t published = number.load(std::memory_order_acquire);
        if (published != UNLISTED) return items_of(m_directory[published - 1]);
        const HEAD* made = make(writer, list);
        const std::uint64_t entry = m_directory_used.fetch_add(1, std::memory_order_relaxed);
        // Past the directory's room, which only lists made at the same time as others fill, a list is made for
        // each request.
        if (entry >= m_directory.size()) return items_of(made);
        m_directory[entry] = made;
        if (number.compare_exchange_strong(published, static_cast<std::uint32_t>(entry + 1), std::memory_order_acq_rel))
            return items_of(made);
        return items_of(m_directory[published - 1]);
    }

private:
    // Writers cut their lists from chunks of the storage, so that a short list takes its own bytes, not a piece
    // of the arena's alignment, and a writer takes the storage's lock once per chunk; a list larger than a chunk
    // gets a piece of its own.
    static constexpr std::size_t CHUNK_BYTES = std::size_t{64} << 10;

    template <class LIST>
    const HEAD* make(WRITER& writer, LIST& list)
    {
        writer.m_listing.clear();
        list(writer.m_listing);
        const std::span<const ITEM> items = writer.m_listing;
        // Whole heads, so that the chunk's free part stays aligned for the next.
        const std::size_t bytes =
            (sizeof(HEAD) + items.size() * sizeof(ITEM) + sizeof(HEAD) - 1) / sizeof(HEAD) * sizeof(HEAD);
        std::byte* memory = nullptr;
        if (bytes > CHUNK_BYTES) {
            memory = allocate(bytes);
        } else {
            if (bytes > writer.m_free_bytes) {
                writer.m_free = allocate(CHUNK_BYTES);
                writer.m_free_bytes = CHUNK_BYTES;
            }
            memory = writer.m_free;
            writer.m_free += bytes;
            writer.m_free_bytes -= bytes;
        }
        HEAD* head = ::new (memory) HEAD{static_cast<std::uint32_t>(items.size())};
        std::uninitialized_copy(items.begin(), items.end(), reinterpret_cast<ITEM*>(memory + sizeof(HEAD)));
        return head;
    }
    std::byte* allocate(std::size_t bytes)
    {
        const std::lock_guard lock(m_storage_mutex);
        return static_cast<std::byte*>(m_storage.allocate(bytes));
    }
    static std::span<const ITEM> items_of(const HEAD* head)
    {
        return {reinterpret_cast<const ITEM*>(reinterpret_cast<const std::byte*>(head) + sizeof(HEAD)), head->count};
    }

    static constexpr std::uint32_t UNLISTED = 0;
    static constexpr std::int64_t MAX_NUMBERED = std::int64_t{UINT32_MAX};

    // Per node: its list's directory entry plus one, or UNLISTED.
    std::vector<std::uint32_t, KTL::ZEROED_ALLOCATOR<std::uint32_t>> m_numbers;
    // Entries are written before a node's number names them, and never again.
    std::vector<const HEAD*, KTL::ZEROED_ALLOCATOR<const HEAD*>> m_directory;
    std::atomic<std::uint64_t> m_directory_used = 0;
    std::mutex m_storage_mutex;
    PREFAULTED_ARENA m_storage;
};

}  // namespace TARVON
