#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <ranges>
#include <type_traits>
#include <utility>
#include <vector>

#include "kcore/h/ktl_internal_error.h"

// Vector whose empty state costs one tagged word and no allocation; the host passes these objects
// across its interfaces, so the representation is fixed:
//
// - The first byte is a tag. Low bit set: inline form, element count = first byte >> 1, elements
//   stored in the object from the first offset aligned for T (offset 8 for 8-byte elements, 4 for
//   32-bit ones), up to INLINE_CAPACITY of them.
// - Low bit clear, heap form. An object of one word holds a pointer to a block {64-bit count,
//   64-bit capacity, elements} (null means empty). An object of three or more words holds the begin,
//   end and capacity-end pointers of a heap array in its first three words.
//
// Default inline capacity: as many elements as fit in the first word after the tag (0 for 8-byte
// elements, 1 for 32-bit ones). Elements are relocated bytewise, so T must be trivially copyable.
template <typename T, unsigned INLINE_CAPACITY = static_cast<unsigned>((8 - alignof(T)) / sizeof(T))>
class KTL_TINY_VECTOR {
    static_assert(std::is_trivially_copyable_v<T>, "elements are relocated bytewise");
    static_assert(alignof(T) <= 8 && INLINE_CAPACITY <= 127);
    static_assert(std::endian::native == std::endian::little, "the tag is the low byte of the first word");

    static constexpr std::size_t INLINE_OFFSET = alignof(T);
    static constexpr std::size_t OBJECT_BYTES =
        std::max<std::size_t>(8, (INLINE_OFFSET + INLINE_CAPACITY * sizeof(T) + 7) / 8 * 8);
    static constexpr bool HEAP_POINTERS_IN_OBJECT = OBJECT_BYTES >= 3 * sizeof(T*);

    struct BLOCK_HEADER {
        std::uint64_t count;
        std::uint64_t capacity;
    };
    static_assert(sizeof(BLOCK_HEADER) == 16);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    KTL_TINY_VECTOR() noexcept { set_inline_count(0); }

    KTL_TINY_VECTOR(const KTL_TINY_VECTOR& other) : KTL_TINY_VECTOR() { append(other.begin(), other.end()); }

    KTL_TINY_VECTOR(KTL_TINY_VECTOR&& other) noexcept
    {
        std::memcpy(m_bytes, other.m_bytes, OBJECT_BYTES);
        other.set_inline_count(0);
    }

    KTL_TINY_VECTOR& operator=(KTL_TINY_VECTOR other) noexcept
    {
        std::swap(m_bytes, other.m_bytes);
        return *this;
    }

    ~KTL_TINY_VECTOR() { free_heap(); }

    std::size_t size() const noexcept
    {
        if (is_inline()) return m_bytes[0] >> 1;
        if constexpr (HEAP_POINTERS_IN_OBJECT)
            return static_cast<std::size_t>(heap_end() - heap_begin());
        else
            return block() ? block()->count : 0;
    }

    bool empty() const noexcept { return size() == 0; }

    std::size_t capacity() const noexcept
    {
        if (is_inline()) return INLINE_CAPACITY;
        if constexpr (HEAP_POINTERS_IN_OBJECT)
            return static_cast<std::size_t>(heap_capacity_end() - heap_begin());
        else
            return block() ? block()->capacity : 0;
    }

    T* data() noexcept { return const_cast<T*>(std::as_const(*this).data()); }
    const T* data() const noexcept
    {
        if (is_inline()) return reinterpret_cast<const T*>(m_bytes + INLINE_OFFSET);
        if constexpr (HEAP_POINTERS_IN_OBJECT)
            return heap_begin();
        else
            return block() ? reinterpret_cast<const T*>(block() + 1) : nullptr;
    }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }

    T& operator[](std::size_t i) noexcept { return data()[i]; }
    const T& operator[](std::size_t i) const noexcept { return data()[i]; }
    T& back() noexcept { return data()[size() - 1]; }
    const T& back() const noexcept { return data()[size() - 1]; }

    // Grows the capacity to n (n = 0: double it, or 1 from nothing). Only growth is allowed.
    void reserve(std::size_t n)
    {
        const std::size_t saved_capacity = capacity();
        if (n == 0) n = saved_capacity == 0 ? 1 : 2 * saved_capacity;
        KTL_ASSERT(n > saved_capacity, "TARVON");
        relocate_to_heap(n);
    }

    void push_back(const T& value)
    {
        const T copy = value;  // value may live in this vector's storage
        if (size() == capacity()) reserve(0);
        data()[size()] = copy;
        set_size(size() + 1);
    }

    // Inserts [first, last) before pos; a heap that is too small is replaced by one of exactly the
    // new size. `last` may be a sentinel of the walk that `first` starts.
    template <typename INPUT_IT, typename SENTINEL>
    iterator insert(const_iterator pos, INPUT_IT first, SENTINEL last)
    {
        if constexpr (std::is_convertible_v<INPUT_IT, const T*> && std::is_same_v<INPUT_IT, SENTINEL>) {
            if (first != last && data() <= first && first < data() + size()) {
                const std::vector<T> own_elements(first, last);  // growing would free the source range
                return insert(pos, own_elements.begin(), own_elements.end());
            }
        }
        const std::size_t offset = static_cast<std::size_t>(pos - data());
        const std::size_t old_size = size();
        const std::size_t added = static_cast<std::size_t>(std::ranges::distance(first, last));
        if (old_size + added > capacity()) reserve(old_size + added);
        T* at = data() + offset;
        std::memmove(at + added, at, (old_size - offset) * sizeof(T));
        std::ranges::copy(first, last, at);
        set_size(old_size + added);
        return at;
    }

    template <typename INPUT_IT, typename SENTINEL>
    void append(INPUT_IT first, SENTINEL last)
    {
        insert(end(), first, last);
    }

    iterator erase(const_iterator pos) noexcept
    {
        T* at = data() + (pos - data());
        std::memmove(at, at + 1, static_cast<std::size_t>(end() - at - 1) * sizeof(T));
        set_size(size() - 1);
        return at;
    }

    // Removes the elements and keeps the storage.
    void clear() noexcept { set_size(0); }

private:
    bool is_inline() const noexcept { return (m_bytes[0] & 1u) != 0; }

    void set_inline_count(std::size_t count) noexcept
    {
        std::memset(m_bytes, 0, INLINE_OFFSET);
        m_bytes[0] = static_cast<unsigned char>(2 * count + 1);
    }

    template <typename P>
    P word_as(std::size_t index) const noexcept
    {
        P value;
        std::memcpy(&value, m_bytes + index * sizeof(P), sizeof(P));
        return value;
    }
    template <typename P>
    void set_word(std::size_t index, P value) noexcept
    {
        std::memcpy(m_bytes + index * sizeof(P), &value, sizeof(P));
    }

    BLOCK_HEADER* block() const noexcept { return word_as<BLOCK_HEADER*>(0); }
    T* heap_begin() const noexcept { return word_as<T*>(0); }
    T* heap_end() const noexcept { return word_as<T*>(1); }
    T* heap_capacity_end() const noexcept { return word_as<T*>(2); }

    void set_size(std::size_t count) noexcept
    {
        if (is_inline())
            m_bytes[0] = static_cast<unsigned char>(2 * count + 1);
        else if constexpr (HEAP_POINTERS_IN_OBJECT)
            set_word<T*>(1, heap_begin() + count);
        else
            block()->count = count;
    }

    static std::size_t block_bytes(std::size_t capacity) noexcept
    {
        return sizeof(BLOCK_HEADER) + capacity * sizeof(T);
    }

    // Moves the elements into fresh heap storage for capacity elements (bytewise) and frees the old heap.
    void relocate_to_heap(std::size_t capacity)
    {
        const std::size_t count = size();
        if constexpr (HEAP_POINTERS_IN_OBJECT) {
            T* array = std::allocator<T>().allocate(capacity);
            std::memcpy(static_cast<void*>(array), data(), count * sizeof(T));
            free_heap();
            set_word<T*>(0, array);
            set_word<T*>(1, array + count);
            set_word<T*>(2, array + capacity);
        } else {
            auto* header =
                reinterpret_cast<BLOCK_HEADER*>(std::allocator<unsigned char>().allocate(block_bytes(capacity)));
            header->count = count;
            header->capacity = capacity;
            std::memcpy(static_cast<void*>(header + 1), data(), count * sizeof(T));
            free_heap();
            set_word<BLOCK_HEADER*>(0, header);
        }
    }

    void free_heap() noexcept
    {
        if (is_inline()) return;
        if constexpr (HEAP_POINTERS_IN_OBJECT) {
            std::allocator<T>().deallocate(heap_begin(), static_cast<std::size_t>(heap_capacity_end() - heap_begin()));
        } else if (BLOCK_HEADER* header = block()) {
            std::allocator<unsigned char>().deallocate(reinterpret_cast<unsigned char*>(header),
                                                       block_bytes(header->capacity));
        }
    }

    alignas(8) unsigned char m_bytes[OBJECT_BYTES];
};
