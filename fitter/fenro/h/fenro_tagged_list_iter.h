#pragma once
// Walk over the port-map entries of a logical port. The entry word is null, a single tagged value (one of
// its three low bits set) or the address of a tiny vector of tagged values; the iterator visits the
// values that carry its mode's tag bit.

#include "kcore/h/ktl_tiny_vector.h"

#include <cstddef>
#include <cstdint>

using FENRO_TAGGED_LIST = KTL_TINY_VECTOR<std::uint64_t, 2>;

struct FENRO_TAGGED_LIST_ITER
{
    const std::uint64_t* entry_word = nullptr;
    std::size_t position = 0;
    int mode = 0;
    bool valid = false;
};

// The tag bit a mode selects: mode 1 bit value 1, mode 0 bit value 2, any other mode bit value 4.
constexpr std::uint64_t fenro_tagged_list_mode_bit(int mode)
{
    return mode == 1 ? 1 : mode == 0 ? 2 : 4;
}

// Moves to the next vector entry carrying the mode's bit, or to the vector's end. A null word or a
// single value has no next entry: the iterator becomes invalid.
void fenro_tagged_list_iter_next(FENRO_TAGGED_LIST_ITER& iter);
