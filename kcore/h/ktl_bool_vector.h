#pragma once

#include <cstdint>

// Packed bit vector whose layout the host shares (RAM contents are returned in one by value): bit i is bit
// (i & 31) of word i >> 5, and the bits at or above size in the last used word are always 0. Capacity grows
// exactly to what is asked, without geometric growth.
class KTL_BOOL_VECTOR {
public:
    KTL_BOOL_VECTOR() = default;
    KTL_BOOL_VECTOR(const KTL_BOOL_VECTOR& source);
    KTL_BOOL_VECTOR(KTL_BOOL_VECTOR&& source) noexcept;
    KTL_BOOL_VECTOR& operator=(const KTL_BOOL_VECTOR& source);
    KTL_BOOL_VECTOR& operator=(KTL_BOOL_VECTOR&& source) noexcept;
    ~KTL_BOOL_VECTOR();

    uint32_t size() const { return m_size; }
    uint32_t capacity() const { return m_capacity; }
    const uint32_t* words() const { return m_words; }

    bool get(uint32_t i) const { return (m_words[i >> 5] >> (i & 31)) & 1u; }
    void set(uint32_t i, bool value);

    // Makes room for n bits: a zeroed array of exactly ceil(n / 32) words when the capacity is smaller.
    void reserve(uint32_t n);
    // Changes the size to n bits; bits that the vector gains take value.
    void resize(uint32_t n, bool value);
    // Sets or clears bits first..last (inclusive); requires first <= last < size.
    void set_range(uint32_t first, uint32_t last, bool value);
    // Sets every bit below size.
    void set_all();

private:
    uint32_t used_words() const { return (m_size + 31) / 32; }
    void clear_words();
    void free_words();

    uint32_t* m_words = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};
