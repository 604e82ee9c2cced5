#pragma once

namespace KTL {

// Starts loading the cache line holding `address`, for a read that follows soon. The compiler drops a bare
// __builtin_prefetch whose address it works out from loaded values (an index read from a table, a pointer read
// from a record) as if it had no effect; the empty asm makes the address a used value, so the prefetch stays.
inline void prefetch_line(const void* address)
{
    asm volatile("" : : "r"(address));
    __builtin_prefetch(address);
}

}  // namespace KTL
