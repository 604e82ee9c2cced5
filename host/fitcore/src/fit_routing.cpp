/*
 * Keeps a routing forest together with two caches that map output and input terminals to their
 * elements. The terminal inserts and erase update forest and caches together, and the find methods
 * read only the caches, so a terminal missing there counts as absent. The build functions derive
 * both caches from a forest by a preorder walk, and sanity_check_routing_caches tests whether
 * caches and forest still agree.
 */
#include "host/fitcore/h/fit_routing.h"

#include <utility>

namespace FIT
{

// The caches are built from m_forest because the parameter has already been moved from; this needs
// m_forest to be declared, and so initialised, before them.
ROUTING::ROUTING(ROUTING_FOREST forest, ROUTING_AUX_NODE_MAP aux_node_map, ROUTING_AUX_INT_SET aux_int_set)
    : m_forest(std::move(forest)), m_aux_node_map(std::move(aux_node_map)), m_aux_int_set(std::move(aux_int_set)),
      m_oterm_cache(build_oterm_cache(m_forest)), m_iterm_cache(build_iterm_cache(m_forest))
{
}

// Takes the caches as given, without comparing them to the forest.
void ROUTING::set_caches(OTERM_CACHE oterm_cache, ITERM_CACHE iterm_cache)
{
    m_oterm_cache = std::move(oterm_cache);
    m_iterm_cache = std::move(iterm_cache);
}

bool ROUTING::is_live(std::int32_t element) const
{
    return element >= 0 && static_cast<std::size_t>(element) < m_forest.nodes().size() && !m_forest.is_freed(element);
}

std::int32_t ROUTING::find_oterm(const OTERM& oterm) const
{
    const auto it = m_oterm_cache.find(oterm);
    return it == m_oterm_cache.end() ? KGL::INVALID_ID : it->second;
}

std::int32_t ROUTING::find_iterm(const ITERM& iterm) const
{
    const auto it = m_iterm_cache.find(iterm);
    return it == m_iterm_cache.end() ? KGL::INVALID_ID : it->second;
}

std::int32_t ROUTING::insert_oterm_or_nop(const OTERM& oterm)
{
    // One lookup serves both cases: a new key gets a placeholder that the new root's index
    // replaces, an existing key returns the root it already has.
    const auto [it, inserted] = m_oterm_cache.try_emplace(oterm, KGL::INVALID_ID);
    if (inserted)
        it->second = m_forest.add_root(ROUTING_NODE(oterm));
    return it->second;
}

std::int32_t ROUTING::insert_re(std::int32_t parent, RE re)
{
    return m_forest.append_child(parent, ROUTING_NODE(re));
}

std::int32_t ROUTING::insert_iterm(std::int32_t parent, const ITERM& iterm)
{
    const std::int32_t leaf = m_forest.append_child(parent, ROUTING_NODE(iterm));
    // If the terminal already has a cached leaf, that one stays in the cache, though the new leaf
    // is returned.
    m_iterm_cache.try_emplace(iterm, leaf);
    return leaf;
}

std::int32_t ROUTING::insert_route_req(std::int32_t parent)
{
    return m_forest.append_child(parent, ROUTING_NODE(ROUTE_REQ{}));
}

std::vector<ROUTING_NODE> ROUTING::erase(std::int32_t element)
{
    std::vector<ROUTING_NODE> erased;
    const std::int32_t end = m_forest.preorder_next_after_subtree(element);
    for (std::int32_t i = element; i != end; i = m_forest.preorder_next(i))
    {
        const ROUTING_NODE& payload = m_forest[i].payload;
        if (const auto* oterm = std::get_if<OTERM>(&payload))
        {
            // Drop the key only if it points at this element: when two leaves hold one terminal,
            // erasing the uncached leaf must leave the other's entry alone.
            if (const auto it = m_oterm_cache.find(*oterm); it != m_oterm_cache.end() && it->second == i)
                m_oterm_cache.erase(it);
        }
        else if (const auto* iterm = std::get_if<ITERM>(&payload))
        {
            if (const auto it = m_iterm_cache.find(*iterm); it != m_iterm_cache.end() && it->second == i)
                m_iterm_cache.erase(it);
        }
        erased.push_back(payload);
    }
    // This comes last because the walk above still reads the nodes freed here.
    m_forest.erase_subtree(element);
    return erased;
}

std::vector<ROUTING_NODE> ROUTING::erase_routing_for(const ITERM& iterm)
{
    std::int32_t top = find_iterm(iterm);
    if (top == KGL::INVALID_ID)
        return {};
    // Climb while the parent is a routing element that leads only to this branch.
    while (true)
    {
        // In root - A - B - sink, where A has a second child, the climb takes B, stops at A, and B
        // and the sink are erased. A root holding an output terminal is no routing element, so it
        // stays even when left childless.
        const std::int32_t parent = m_forest[top].parent;
        if (parent == KGL::INVALID_ID || !is<RE>(m_forest[parent].payload))
            break;
        const auto& parent_node = m_forest[parent];
        if (parent_node.first_child != parent_node.last_child)
            break;
        top = parent;
    }
    return erase(top);
}

namespace
{

template <typename TERMINAL, typename CACHE>
CACHE build_terminal_cache(const ROUTING_FOREST& forest)
{
    CACHE cache;
    for (std::int32_t i = forest.first_root(); i != KGL::INVALID_ID; i = forest.preorder_next(i))
    {
        // For a terminal held by several elements, the first in preorder wins.
        if (const auto* terminal = std::get_if<TERMINAL>(&forest[i].payload))
            cache.try_emplace(*terminal, i);
    }
    return cache;
}

} // namespace

OTERM_CACHE build_oterm_cache(const ROUTING_FOREST& forest)
{
    return build_terminal_cache<OTERM, OTERM_CACHE>(forest);
}

ITERM_CACHE build_iterm_cache(const ROUTING_FOREST& forest)
{
    return build_terminal_cache<ITERM, ITERM_CACHE>(forest);
}

namespace
{

template <typename TERMINAL, typename CACHE>
bool cache_matches_forest(const ROUTING& routing, const CACHE& cache)
{
    const ROUTING_FOREST& forest = routing.forest();
    // Both directions are checked: each terminal in the forest needs a key, and each key a live
    // element holding that terminal. The count grows only where the key points at the element
    // visited, so two leaves sharing one terminal count as one key.
    std::size_t live_keys_found = 0;
    for (std::int32_t i = forest.first_root(); i != KGL::INVALID_ID; i = forest.preorder_next(i))
    {
        const auto* terminal = std::get_if<TERMINAL>(&forest[i].payload);
        if (terminal == nullptr)
            continue;
        const auto it = cache.find(*terminal);
        if (it == cache.end())
            return false;
        live_keys_found += it->second == i ? 1 : 0;
    }
    for (const auto& [terminal, element] : cache)
    {
        if (!routing.is_live(element))
            return false;
        const auto* held = std::get_if<TERMINAL>(&forest[element].payload);
        if (held == nullptr || !(*held == terminal))
            return false;
    }
    return live_keys_found == cache.size();
}

} // namespace

bool sanity_check_routing_caches(const ROUTING& routing)
{
    return cache_matches_forest<OTERM>(routing, routing.oterm_cache()) &&
           cache_matches_forest<ITERM>(routing, routing.iterm_cache());
}

} // namespace FIT
