#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kcore/h/kgl_forest_detail_sys.h"
#include "kcore/h/ktl_tie_details_sys.h"

// Exchange form of a forest: its record vector (every record, freed ones included, as payload and the five links
// first child, last child, previous sibling, next sibling, parent), then first root, last root, free-list head and
// free count. A forest read back is checked whole before it is built, so that no walk over it can leave its
// records or loop: every link names a record or is -1, the roots and every child list are proper doubly linked
// chains with matching parents, every live record is reached exactly once from the roots, and the free list
// holds exactly the freed records.
namespace KGL {

// Empty when the parts form a sound forest, else what is wrong.
template <typename ID, typename T>
std::string forest_link_error(const std::vector<FOREST_NODE<ID, T>>& nodes, ID first_root, ID last_root, ID free_head,
                              ID free_count)
{
    const auto size = static_cast<long long>(nodes.size());
    const auto in_range = [size](ID id) { return id == INVALID_ID || (id >= 0 && id < size); };
    const auto record = [](long long i) { return "record " + std::to_string(i); };
    if (!in_range(first_root) || !in_range(last_root) || !in_range(free_head))
        return "first root, last root or free head outside the " + std::to_string(size) + " records";
    long long freed = 0;
    for (long long i = 0; i < size; ++i) {
        const FOREST_NODE<ID, T>& n = nodes[static_cast<std::size_t>(i)];
        if (n.prev_sibling == FREED_ID) {
            ++freed;
            if (!in_range(n.next_sibling)) return record(i) + ": free-list link outside the records";
            continue;
        }
        if (!in_range(n.first_child) || !in_range(n.last_child) || !in_range(n.prev_sibling) ||
            !in_range(n.next_sibling) || !in_range(n.parent))
            return record(i) + ": a link outside the " + std::to_string(size) + " records";
    }
    if (freed != free_count)
        return "free count " + std::to_string(free_count) + " but " + std::to_string(freed) + " freed records";
    long long steps = 0;
    for (ID i = free_head; i != INVALID_ID; i = nodes[static_cast<std::size_t>(i)].next_sibling) {
        if (nodes[static_cast<std::size_t>(i)].prev_sibling != FREED_ID) return record(i) + " on the free list is live";
        if (++steps > freed) return "the free list loops";
    }
    if (steps != freed) return "the free list misses freed records";

    // Each live record is reached once from the roots through proper chains.
    std::vector<char> reached(nodes.size(), 0);
    long long live_reached = 0;
    std::vector<std::pair<ID, std::pair<ID, ID>>> lists{{INVALID_ID, {first_root, last_root}}};
    while (!lists.empty()) {
        const auto [parent, ends] = lists.back();
        lists.pop_back();
        ID previous = INVALID_ID;
        for (ID i = ends.first; i != INVALID_ID; i = nodes[static_cast<std::size_t>(i)].next_sibling) {
            const FOREST_NODE<ID, T>& n = nodes[static_cast<std::size_t>(i)];
            if (n.prev_sibling == FREED_ID) return record(i) + " is freed but linked";
            if (reached[static_cast<std::size_t>(i)] != 0) return record(i) + " is linked twice";
            reached[static_cast<std::size_t>(i)] = 1;
            ++live_reached;
            if (n.parent != parent || n.prev_sibling != previous)
                return record(i) + ": parent or previous sibling does not match its list";
            if ((n.first_child == INVALID_ID) != (n.last_child == INVALID_ID))
                return record(i) + ": only one end of its child list is set";
            if (n.first_child != INVALID_ID) lists.push_back({i, {n.first_child, n.last_child}});
            previous = i;
        }
        if (previous != ends.second) return "a child list does not end at its last record";
    }
    if (live_reached != size - freed) return "live records are not reached from the roots";
    return {};
}

}  // namespace KGL

template <typename ID, typename T>
struct KTL::TIE_RECORD_ADAPTER<KGL::FOREST_NODE<ID, T>> {
    static auto members(const KGL::FOREST_NODE<ID, T>& n)
    {
        return std::tie(n.payload, n.first_child, n.last_child, n.prev_sibling, n.next_sibling, n.parent);
    }
    static KGL::FOREST_NODE<ID, T> build(std::tuple<T, ID, ID, ID, ID, ID>&& m, TIE_INPUT&)
    {
        return std::make_from_tuple<KGL::FOREST_NODE<ID, T>>(std::move(m));
    }
};

template <typename ID, typename T>
struct KTL::TIE_RECORD_ADAPTER<KGL::FOREST<ID, T>> {
    static auto members(const KGL::FOREST<ID, T>& f)
    {
        return std::tuple<const std::vector<KGL::FOREST_NODE<ID, T>>&, ID, ID, ID, ID>(
            f.nodes(), f.first_root(), f.last_root(), f.free_head(), f.free_count());
    }
    static KGL::FOREST<ID, T> build(std::tuple<std::vector<KGL::FOREST_NODE<ID, T>>, ID, ID, ID, ID>&& m, TIE_INPUT& in)
    {
        auto& [nodes, first_root, last_root, free_head, free_count] = m;
        const std::string error = KGL::forest_link_error(nodes, first_root, last_root, free_head, free_count);
        if (!error.empty()) in.fail("forest: " + error);
        return KGL::FOREST<ID, T>(std::move(nodes), first_root, last_root, free_head, free_count);
    }
};
