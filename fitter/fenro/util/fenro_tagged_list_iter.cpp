/*
 * Advances an iterator to the next list entry that has the current mode's bit set. With no match
 * left, position ends outside the list while valid stays as it was.
 */
#include "fitter/fenro/h/fenro_tagged_list_iter.h"

namespace
{
constexpr std::uint64_t TAG_BITS = 7;
} // namespace

void fenro_tagged_list_iter_next(FENRO_TAGGED_LIST_ITER& iter)
{
    const std::uint64_t word = *iter.entry_word;
    // Only a non-zero word with its three low bits clear is used as a list pointer.
    if (word == 0 || (word & TAG_BITS) != 0)
    {
        iter.valid = false;
        return;
    }
    const auto* entries = reinterpret_cast<const FENRO_TAGGED_LIST*>(static_cast<std::uintptr_t>(word));
    const std::uint64_t bit = fenro_tagged_list_mode_bit(iter.mode);
    ++iter.position;
    while (iter.position < entries->size() && ((*entries)[iter.position] & bit) == 0)
        ++iter.position;
}
