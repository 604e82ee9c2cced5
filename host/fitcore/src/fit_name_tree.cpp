/*
 * Indexes a finished name forest by node id and answers questions about a node through that index.
 * The constructor walks the forest once, entry_of looks up the resulting map, and is_optimizable
 * goes through entry_of.
 */
#include "host/fitcore/h/fit_netlist.h"

#include <utility>

namespace FIT
{

NAME_TREE::NAME_TREE(FOREST forest) : m_forest(std::move(forest))
{
    for (std::int32_t i = m_forest.first_root(); i != KGL::INVALID_ID; i = m_forest.preorder_next(i))
    {
        const NAME_ENTRY& entry = m_forest[i].payload;
        if (std::holds_alternative<NAME_FLAGS>(entry.kind))
        {
            // A node's entry is the root that names it; its id is kept in the entry's only child.
            const std::int32_t child = m_forest[i].first_child;
            if (child != KGL::INVALID_ID)
            {
                // try_emplace keeps the first entry in preorder when two carry the same node id.
                if (const auto* node = std::get_if<NODE_ID>(&m_forest[child].payload.kind))
                    m_node_entries.try_emplace(*node, i);
            }
        }
    }
}

std::int32_t NAME_TREE::entry_of(NODE_ID node) const
{
    const auto it = m_node_entries.find(node);
    return it == m_node_entries.end() ? KGL::INVALID_ID : it->second;
}

bool NAME_TREE::is_optimizable(NODE_ID node) const
{
    // A node without an entry counts as not optimizable.
    const std::int32_t entry = entry_of(node);
    if (entry == KGL::INVALID_ID)
        return false;
    const auto* flags = std::get_if<NAME_FLAGS>(&m_forest[entry].payload.kind);
    return flags != nullptr && flags->optimizable;
}

} // namespace FIT
