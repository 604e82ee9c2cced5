/*
 * Packs flags into 32-bit words, flag i being bit i & 31 of word i >> 5. Bits at and past m_size
 * are kept zero: shrinking clears the dropped flags and set_all trims the last word. Growing with
 * false relies on that, as it writes no bits. Capacity counts words, not flags, and shrinking
 * keeps it.
 */
#include "kcore/h/ktl_bool_vector.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint32_t ALL_ONES = 0xFFFFFFFFu;

// Bits lo..hi (0..31, inclusive) of a word.
constexpr uint32_t bit_span(uint32_t lo, uint32_t hi) { return (ALL_ONES >> (31 - hi)) & (ALL_ONES << lo); }

void apply(uint32_t& word, uint32_t mask, bool value) { word = value ? (word | mask) : (word & ~mask); }

}  // namespace

KTL_BOOL_VECTOR::KTL_BOOL_VECTOR(const KTL_BOOL_VECTOR& source) { *this = source; }

KTL_BOOL_VECTOR::KTL_BOOL_VECTOR(KTL_BOOL_VECTOR&& source) noexcept
    : m_words(std::exchange(source.m_words, nullptr)), m_size(std::exchange(source.m_size, 0)),
      m_capacity(std::exchange(source.m_capacity, 0))
{
}

KTL_BOOL_VECTOR& KTL_BOOL_VECTOR::operator=(const KTL_BOOL_VECTOR& source)
{
    if (this == &source) {
        return *this;
    }
    // An empty source makes the target give up its storage too, rather than keep its capacity.
    if (source.m_size == 0) {
        free_words();
        return *this;
    }
    resize(source.m_size, false);
    std::copy_n(source.m_words, used_words(), m_words);
    return *this;
}

KTL_BOOL_VECTOR& KTL_BOOL_VECTOR::operator=(KTL_BOOL_VECTOR&& source) noexcept
{
    if (this != &source) {
        delete[] m_words;
        m_words = std::exchange(source.m_words, nullptr);
        m_size = std::exchange(source.m_size, 0);
        m_capacity = std::exchange(source.m_capacity, 0);
    }
    return *this;
}

KTL_BOOL_VECTOR::~KTL_BOOL_VECTOR() { delete[] m_words; }

void KTL_BOOL_VECTOR::free_words()
{
    delete[] m_words;
    m_words = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void KTL_BOOL_VECTOR::clear_words() { std::fill_n(m_words, m_capacity, 0u); }

void KTL_BOOL_VECTOR::set(uint32_t i, bool value) { apply(m_words[i >> 5], 1u << (i & 31), value); }

void KTL_BOOL_VECTOR::reserve(uint32_t n)
{
    if (uint64_t{m_capacity} * 32 >= n) {
        return;
    }
    // The 64-bit sum cannot wrap for n near the 32-bit limit. For 33 flags, (33 + 31) / 32 gives 2
    // words.
    const uint32_t word_count = static_cast<uint32_t>((uint64_t{n} + 31) / 32);
    // Allocating before the old array is released leaves the vector unchanged if new throws.
    auto* words = new uint32_t[word_count]();
    std::copy_n(m_words, m_capacity, words);
    delete[] m_words;
    m_words = words;
    m_capacity = word_count;
}

void KTL_BOOL_VECTOR::resize(uint32_t n, bool value)
{
    const uint32_t old_size = m_size;
    if (n < old_size) {
        if (n == 0) {
            clear_words();
        } else {
            set_range(n, old_size - 1, false);
        }
    }
    reserve(n);
    // Must precede the fill: when growing from empty, set_range hands over to set_all, which fills
    // up to m_size.
    m_size = n;
    if (value && n > old_size) {
        set_range(old_size, n - 1, true);
    }
}

void KTL_BOOL_VECTOR::set_range(uint32_t first, uint32_t last, bool value)
{
    if (first > last) {
        return;
    }
    if (first == 0 && last == m_size - 1) {
        if (value) {
            set_all();
        } else {
            clear_words();
        }
        return;
    }
    const uint32_t wf = first >> 5;
    const uint32_t wl = last >> 5;
    if (wf == wl) {
        apply(m_words[wf], bit_span(first & 31, last & 31), value);
        return;
    }
    // For flags 30 to 65, this sets bits 30 and 31 of word 0, the fill covers word 1, and the last
    // step covers bits 0 and 1 of word 2.
    apply(m_words[wf], bit_span(first & 31, 31), value);
    std::fill(m_words + wf + 1, m_words + wl, value ? ALL_ONES : 0u);
    apply(m_words[wl], bit_span(0, last & 31), value);
}

void KTL_BOOL_VECTOR::set_all()
{
    const uint32_t used = used_words();
    std::fill_n(m_words, used, ALL_ONES);
    // With 70 flags, 70 & 31 is 6, so bits 0 to 5 of the last word stay. A multiple of 32 must
    // skip this, because the upper bound would wrap below zero.
    if ((m_size & 31) != 0) {
        m_words[used - 1] &= bit_span(0, (m_size & 31) - 1);
    }
}
