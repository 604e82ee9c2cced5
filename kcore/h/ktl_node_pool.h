#pragma once

#include <cstdint>

// One block of a KTL_NODE_POOL. The block is zero-filled when made; allocations advance the cursor.
struct KTL_NODE_POOL_CHUNK {
    KTL_NODE_POOL_CHUNK* m_next;
    char* m_block;
    char* m_current;
    uint32_t m_remaining;

    uint32_t size() const { return static_cast<uint32_t>(m_current - m_block) + m_remaining; }
};

// Chunk allocator of the chained hash containers: nodes are carved out of a few growing chunks instead of being
// allocated one by one, and are only returned when the whole pool goes. The field order is shared with the host,
// whose inline code grows tables handed across the library boundary.
//
// The chunk list starts with the chunk last allocated from; the other chunks with usable room follow roughly in
// decreasing order of free bytes, and chunks with at most the full threshold left collect at the tail. An allocation
// looks at the first two chunks at most before it opens a new one.
class KTL_NODE_POOL {
public:
    static constexpr uint8_t COUNTDOWN_RESET = 4;
    static constexpr uint32_t MAX_CHUNK_SIZE = 4096;
    static constexpr uint32_t FULL_THRESHOLD = 7;
    static constexpr uint32_t MIN_MAP_CHUNK_SIZE = 512;
    static constexpr uint32_t SET_CHUNK_SIZE = 256;

    explicit KTL_NODE_POOL(uint32_t initial_chunk_size);
    ~KTL_NODE_POOL();
    KTL_NODE_POOL(const KTL_NODE_POOL&) = delete;
    KTL_NODE_POOL& operator=(const KTL_NODE_POOL&) = delete;

    // Pointer to size bytes rounded up to a multiple of 8; never null (allocation failure throws).
    void* allocate(uint32_t size);

    // Size of a regular chunk made when the pool's chunk size is chunk_size: the allocator's size class.
    static uint32_t size_class(uint32_t chunk_size);

    uint32_t chunk_size() const { return m_chunk_size; }
    uint8_t countdown() const { return m_countdown; }
    const KTL_NODE_POOL_CHUNK* head() const { return m_head; }
    const KTL_NODE_POOL_CHUNK* tail() const { return m_tail; }

private:
    KTL_NODE_POOL_CHUNK* make_chunk(uint32_t size);
    KTL_NODE_POOL_CHUNK* make_regular_chunk();
    void relink_chunk(KTL_NODE_POOL_CHUNK* chunk);
    void append_at_tail(KTL_NODE_POOL_CHUNK* chunk);
    static void* take(KTL_NODE_POOL_CHUNK* chunk, uint32_t size);

    uint8_t m_countdown = COUNTDOWN_RESET;
    uint8_t m_countdown_reset = COUNTDOWN_RESET;
    uint32_t m_chunk_size;
    uint32_t m_max_chunk_size = MAX_CHUNK_SIZE;
    [[maybe_unused]] uint32_t m_spare_word = 4;  // part of the shared layout; nothing reads it
    uint32_t m_full_threshold = FULL_THRESHOLD;
    KTL_NODE_POOL_CHUNK* m_head = nullptr;
    KTL_NODE_POOL_CHUNK* m_tail = nullptr;
};

// Initial chunk size of the pool of a map whose nodes have node_size bytes.
constexpr uint32_t ktl_map_pool_chunk_size(uint32_t node_size)
{
    return node_size * 10 > KTL_NODE_POOL::MIN_MAP_CHUNK_SIZE ? node_size * 10 : KTL_NODE_POOL::MIN_MAP_CHUNK_SIZE;
}
