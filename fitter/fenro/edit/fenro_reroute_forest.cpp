// Sorting and merging of reroute forests by the terminals' logical ports.

#include "fitter/fenro/h/fenro_reroute_forest.h"

#include "host/netlist/h/cdb_atom_logical_port.h"

#include <algorithm>
#include <array>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
constexpr int NO_NODE = KGL::INVALID_ID;
// Sibling lists up to this length are sorted without allocating.
constexpr std::size_t FIXED_SIBLINGS = 32;

// The casts make the comparison unsigned: an id of -1 becomes 4294967295 and sorts last, and a
// literal index of -1 becomes 65535. The fields count in the order atom, port, index.
auto unsigned_port_key(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_LOGICAL_PORT port(iterm);
    return std::tuple(static_cast<std::uint32_t>(port.get_atom_id()), static_cast<std::uint32_t>(port.get_port_id()),
                      static_cast<std::uint16_t>(port.get_literal_index()));
}

// Orders one sibling list, the roots when parent is NO_NODE, by relinking its nodes. Lists of zero
// or one node return at once.
void sort_siblings(FENRO_REROUTE_FOREST& forest, int parent)
{
    const int first = parent == NO_NODE ? forest.first_root() : forest[parent].first_child;
    if (first == NO_NODE || forest[first].next_sibling == NO_NODE)
        return;
    const auto before = [&forest](int a, int b) {
        return fenro_iterm_port_before(forest[a].payload, forest[b].payload);
    };

    std::array<int, FIXED_SIBLINGS> fixed{};
    std::vector<int> grown;
    std::size_t count = 0;
    for (int id = first; id != NO_NODE; id = forest[id].next_sibling)
    {
        if (count < FIXED_SIBLINGS)
            fixed[count] = id;
        else
        {
            // The 33rd sibling moves the 32 ids gathered so far into the vector, which from then
            // on holds the whole list. An empty vector therefore means that the array has
            // everything.
            if (grown.empty())
                grown.assign(fixed.begin(), fixed.end());
            grown.push_back(id);
        }
        ++count;
    }
    const std::span<int> ids = grown.empty() ? std::span<int>(fixed.data(), count) : std::span<int>(grown);
    std::sort(ids.begin(), ids.end(), before);
    // All siblings are unlinked before the first is linked again, so that appending in sorted
    // order starts from an empty list. The ids were gathered beforehand because unlinking breaks
    // the chain being walked.
    for (const int id : ids)
        forest.unlink(id);
    for (const int id : ids)
        forest.link_last_child(parent, id);
}
} // namespace

// A strict order: when neither terminal comes before the other, they have the same logical port,
// which is how the merge recognises a match.
bool fenro_iterm_port_before(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b)
{
    return unsigned_port_key(a) < unsigned_port_key(b);
}

// Mixes the same three fields as the sort key, in unsigned arithmetic that wraps at 32 bits. Atom
// 1, port 2, index 3 gives 2443813 + 19018 + 111 + 1033731285 = 1036194227.
std::uint32_t fenro_iterm_port_slot_hash(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_LOGICAL_PORT port(iterm);
    return static_cast<std::uint32_t>(port.get_atom_id()) * 2443813u +
           static_cast<std::uint32_t>(port.get_port_id()) * 9509u +
           static_cast<std::uint32_t>(static_cast<std::int32_t>(port.get_literal_index())) * 37u + 1033731285u;
}

void sort_reroute_forest(FENRO_REROUTE_FOREST& forest, bool recursive)
{
    if (recursive)
        for (std::size_t id = 0; id < forest.nodes().size(); ++id)
            if (!forest.is_freed(static_cast<int>(id)))
                sort_siblings(forest, static_cast<int>(id));
    sort_siblings(forest, NO_NODE);
}

// Walks two sibling lists in step, so both forests must already be sorted at every level;
// otherwise equal ports can miss each other and be inserted twice. With target A, C and source A,
// B, the As are paired and B goes in before C.
void merge_reroute_forest(FENRO_REROUTE_FOREST& target, const FENRO_REROUTE_FOREST& source)
{
    // Pairs of lists to merge: (parent in target, parent in source), NO_NODE for the roots.
    std::vector<std::pair<int, int>> pending{{NO_NODE, NO_NODE}};
    while (!pending.empty())
    {
        const auto [target_parent, source_parent] = pending.back();
        pending.pop_back();
        int t = target_parent == NO_NODE ? target.first_root() : target[target_parent].first_child;
        int s = source_parent == NO_NODE ? source.first_root() : source[source_parent].first_child;
        while (s != NO_NODE)
        {
            if (t == NO_NODE)
            {
                target.insert_copy(target.children_end(target_parent), source, s);
                s = source[s].next_sibling;
            }
            else if (fenro_iterm_port_before(source[s].payload, target[t].payload))
            {
                // t stays where it is, because the next source sibling may belong before the same
                // target node.
                target.insert_copy(FENRO_REROUTE_FOREST::sibling_iterator(&target, t, target_parent), source, s);
                s = source[s].next_sibling;
            }
            else if (fenro_iterm_port_before(target[t].payload, source[s].payload))
                t = target[t].next_sibling;
            else
            {
                // Same port on both sides: the target keeps its node, and the two child lists wait
                // on the stack to be merged later.
                pending.emplace_back(t, s);
                t = target[t].next_sibling;
                s = source[s].next_sibling;
            }
        }
    }
}
