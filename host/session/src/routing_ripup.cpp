/*
 * Frees the routing that serves one input alone: it climbs from the input's sink to the highest
 * element without other branches, then erases that subtree.
 */
#include "host/session/h/routing_ripup.h"

#include "host/netlist/h/cdb_re_routing.h"

std::vector<std::uint32_t> rip_up_connection_routing(CDB_RE_ROUTING& routing, const CDB_ATOM_ITERM* iterm)
{
    std::vector<std::uint32_t> freed;
    const int sink = routing.get_valid_sink_re(iterm);
    if (sink == -1)
        return freed;
    int top = sink;
    // Stops below a parent with another child, since erasing that parent would cut the other
    // branch too.
    for (int parent = routing.get_parent_re(top); parent != -1 && routing.is_routing_re(parent);
         parent = routing.get_parent_re(top))
    {
        const bool only_child = routing.get_first_child_re(parent) == top && routing.get_next_sibling_re(top) == -1;
        if (!only_child)
            break;
        top = parent;
    }
    for (int re = sink; re != -1; re = re == top ? -1 : routing.get_parent_re(re))
    {
        if (routing.is_routing_re(re))
            freed.push_back(routing.get_node_id(re));
    }
    // Erased last, because the walk above still follows the parent links.
    routing.erase_subtree(top);
    return freed;
}
