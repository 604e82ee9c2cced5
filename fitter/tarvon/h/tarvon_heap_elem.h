#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

// A search node. The policy's fixed-size payload follows the header directly in the same allocator item,
// so an element is only ever made by a HEAP_ELEM_ALLOCATOR and never copied by value.
struct HEAP_ELEM {
    HEAP_ELEM* parent = nullptr;  // element this one was expanded from; null at a route start
    COST cost;                    // undefined until the policy prices the element
    NODE_ID node_id{0};

    HEAP_ELEM() = default;
    HEAP_ELEM(const HEAP_ELEM&) = delete;
    HEAP_ELEM& operator=(const HEAP_ELEM&) = delete;

    void* payload() { return this + 1; }
    const void* payload() const { return this + 1; }

    template <class PAYLOAD>
    PAYLOAD& payload_as()
    {
        return *static_cast<PAYLOAD*>(payload());
    }
    template <class PAYLOAD>
    const PAYLOAD& payload_as() const
    {
        return *static_cast<const PAYLOAD*>(payload());
    }

    // Orders by the raw cost number, so undefined and infinite costs sort last instead of asserting.
    struct COMPARATOR {
        bool operator()(const HEAP_ELEM* a, const HEAP_ELEM* b) const { return a->cost.raw() < b->cost.raw(); }
    };
};

// Payloads start right behind the header: keep the header a whole number of 8-byte words.
static_assert(sizeof(HEAP_ELEM) % alignof(std::int64_t) == 0);

// The costed children of one element. Owns the vector only, never the children.
struct HEAP_ELEM_EXPANSION {
    std::vector<HEAP_ELEM*> children;
    bool contains_sink = false;

    HEAP_ELEM_EXPANSION() { children.reserve(10); }
};

// Stable sort by HEAP_ELEM::COMPARATOR without allocating: an insertion sort, as expansions have few children.
// Inline: every expansion sorts its children.
inline void sort_children_by_cost(std::vector<HEAP_ELEM*>& children)
{
    const HEAP_ELEM::COMPARATOR before;
    for (std::size_t i = 1; i < children.size(); ++i) {
        HEAP_ELEM* const moving = children[i];
        std::size_t hole = i;
        for (; hole > 0 && before(moving, children[hole - 1]); --hole) children[hole] = children[hole - 1];
        children[hole] = moving;
    }
}

// The chain from the top-most ancestor down to `he` (last).
std::vector<HEAP_ELEM*> get_heap_elem_path(HEAP_ELEM* he);

// "he" followed by the element's address.
std::string heap_elem_debug_name(const HEAP_ELEM* he);

}  // namespace TARVON
