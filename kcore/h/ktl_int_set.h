#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "kcore/h/ktl_dense_hash.h"

// Sparse set of unsigned values kept as 64-bit words in a dense map from word index (v >> 6) to word:
// v is a member when bit (v & 63) of word v >> 6 is set. The host reads the word map directly.
template <typename VALUE = unsigned, typename WORDS = KTL::DENSE_HASH<unsigned, unsigned long long>>
class KTL_INT_SET_T {
public:
    void insert(VALUE v) { m_words[word_index(v)] |= bit_of(v); }

    bool contains(VALUE v) const
    {
        const auto it = m_words.find(word_index(v));
        return it != m_words.end() && (it->second & bit_of(v)) != 0;
    }

    bool empty() const noexcept { return m_words.empty(); }

    // Number of members.
    long long size() const noexcept
    {
        long long count = 0;
        for (const auto& entry : m_words) count += std::popcount(entry.second);
        return count;
    }

    const WORDS& words() const noexcept { return m_words; }

    // Members in increasing order.
    std::vector<VALUE> members() const
    {
        std::vector<VALUE> result;
        for (const auto& [index, word] : m_words)
            for (auto bits = word; bits != 0; bits &= bits - 1)
                result.push_back(static_cast<VALUE>((VALUE{index} << 6) | static_cast<VALUE>(std::countr_zero(bits))));
        std::sort(result.begin(), result.end());
        return result;
    }

private:
    static unsigned word_index(VALUE v) noexcept { return static_cast<unsigned>(v >> 6); }
    static unsigned long long bit_of(VALUE v) noexcept { return 1ULL << (v & 63); }

    WORDS m_words;
};
