#pragma once

#include <vector>

namespace TARVON {

struct HEAP_ELEM;

// What a route fix-up hands back: when `valid`, the caller replaces the route by `path` (a starting point
// first, the sink last).
struct FIXUP_RESULT {
    bool valid = false;
    std::vector<HEAP_ELEM*> path;
};

}  // namespace TARVON
