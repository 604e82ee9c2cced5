#pragma once

// Host processor manager stand-in.
struct PUT_PROCESSOR_MANAGER
{
    // The smallest of `limit`, the hardware concurrency and the ini variable `put_max_threads` (when
    // set above 0); at least 1.
    static int get_max_threads(int limit);
};
