/*
 * Finds the load terminals tied to a given one, in two ways. Through the netlist, it follows kelo
 * registers downstream and gathers the loads behind them in a forest, which can be flattened into
 * stable terminals and later looked up again in the current netlist. Through the routing, it
 * climbs parent elements from a terminal's sink and picks the other loads of the same driver whose
 * routes share an element with it.
 */
#include "host/vcm/h/vcm_util.h"

#include "host/device/h/dev_constants.h"
#include "host/dygr/h/dygr_route.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"

#include <algorithm>
#include <set>

namespace
{
// The loads of the kelo register that `iterm` feeds as its data input; none for any other terminal.
std::vector<CDB_ATOM_ITERM*> next_hop_loads(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    // Only the data input leads on to Q; a kelo register's clock load, for example, ends the path
    // here.
    if (iterm->get_port_type() != DB_IPORT_DATA_IN || !CUT_ATOM_UTIL::is_kelo_marked_reg(atom))
        return {};
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q);
    return q != nullptr ? std::vector<CDB_ATOM_ITERM*>(q->fanout().begin(), q->fanout().end())
                        : std::vector<CDB_ATOM_ITERM*>{};
}

// Adds the loads behind `node` depth first. `seen` lets a terminal into the forest once, which
// also ends the recursion on a ring of registers. Nodes are passed by index because append_child
// can reallocate the records.
void add_next_hops(KGL::FOREST<int, CDB_ATOM_ITERM*>& forest, int node, std::set<const CDB_ATOM_ITERM*>& seen)
{
    for (CDB_ATOM_ITERM* load : next_hop_loads(forest.nodes()[static_cast<std::size_t>(node)].payload))
        if (seen.insert(load).second)
            add_next_hops(forest, forest.append_child(node, load), seen);
}

// The routing element of `iterm`'s route that is a LAB line, -1 when there is none.
int lab_line_of(const CDB_ATOM_ITERM* iterm, const CDB_RE_ROUTING& routing, const DYGR_ROUTE_INFO& route_info)
{
    // The climb starts above the sink element, so the LAB line nearest the sink is returned.
    const int sink = routing.get_valid_sink_re(iterm);
    for (int re = sink != -1 ? routing.get_parent_re(sink) : -1; re != -1; re = routing.get_parent_re(re))
        if (routing.is_routing_re(re) &&
            route_info.get_element_enum(dev_routing_gid_of_index(routing.get_node_id(re))) == DEV_ELEMENT_LAB_LINE)
            return re;
    return -1;
}

// Whether `element` lies on the route from `sink` up to the root, `sink` itself included.
bool passes(const CDB_RE_ROUTING& routing, int sink, int element)
{
    for (int re = sink; re != -1; re = routing.get_parent_re(re))
        if (re == element)
            return true;
    return false;
}
} // namespace

// The root is `iterm` itself. If it feeds K1, and K1 drives K2 and X while K2 drives Y, the root
// has children K2's data input and X, and Y hangs below K2's data input.
KGL::FOREST<int, CDB_ATOM_ITERM*> VCM_UTIL::get_iterm_forest_for_reroute(CDB_ATOM_ITERM* iterm)
{
    KGL::FOREST<int, CDB_ATOM_ITERM*> forest;
    std::set<const CDB_ATOM_ITERM*> seen{iterm};
    add_next_hops(forest, forest.add_root(iterm), seen);
    return forest;
}

// Compares only the element directly above each sink; loads that meet further up the route are not
// reported. An unrouted terminal, or one whose parent is not a routing element, shares nothing.
std::vector<CDB_ATOM_ITERM*> VCM_UTIL::get_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm, const CDB_RE_ROUTING& routing,
                                                             const DYGR_ROUTE_INFO* /*route_info*/)
{
    std::vector<CDB_ATOM_ITERM*> shared;
    const CDB_ATOM_OTERM* driver = iterm->get_source();
    const int sink = routing.get_valid_sink_re(iterm);
    const int port = sink != -1 ? routing.get_parent_re(sink) : -1;
    if (driver == nullptr || port == -1 || !routing.is_routing_re(port))
        return shared;
    for (CDB_ATOM_ITERM* load : driver->fanout())
    {
        // The terminal itself gets -1 and so never appears in its own result.
        const int load_sink = load != iterm ? routing.get_valid_sink_re(load) : -1;
        if (load_sink != -1 && routing.get_parent_re(load_sink) == port)
            shared.push_back(load);
    }
    return shared;
}

// Wider than get_shared_tlp_iterms: a load counts when its route passes the same LAB line at any
// height, even if it leaves the line through another element. Without `route_info` no LAB line can
// be recognised and the result is empty.
std::vector<CDB_ATOM_ITERM*> VCM_UTIL::get_shared_lab_line_iterms(const CDB_ATOM_ITERM* iterm,
                                                                  const CDB_RE_ROUTING& routing,
                                                                  const DYGR_ROUTE_INFO* route_info)
{
    std::vector<CDB_ATOM_ITERM*> shared;
    const CDB_ATOM_OTERM* driver = iterm->get_source();
    const int lab_line = driver != nullptr && route_info != nullptr ? lab_line_of(iterm, routing, *route_info) : -1;
    if (lab_line == -1)
        return shared;
    for (CDB_ATOM_ITERM* load : driver->fanout())
    {
        const int load_sink = load != iterm ? routing.get_valid_sink_re(load) : -1;
        if (load_sink != -1 && passes(routing, load_sink, lab_line))
            shared.push_back(load);
    }
    return shared;
}

// Pre-order puts `iterm` first and each register's data input before the loads behind it, so the
// result holds at least one entry.
std::vector<VCM_STABLE_ITERM> VCM_UTIL::get_all_stable_iterms(CDB_ATOM_ITERM* iterm)
{
    const KGL::FOREST<int, CDB_ATOM_ITERM*> forest = get_iterm_forest_for_reroute(iterm);
    std::vector<VCM_STABLE_ITERM> stable;
    for (auto it = forest.preorder_begin(); it != forest.preorder_end(); ++it)
        stable.emplace_back(*it);
    return stable;
}

std::vector<CDB_ATOM_ITERM*> VCM_UTIL::get_iterms_from_stable_iterms(const std::vector<VCM_STABLE_ITERM>& stable)
{
    std::vector<CDB_ATOM_ITERM*> iterms;
    const FITCC_ENV* env = FITCC_ENV::get_env();
    const CDB_ATOM_NETLIST* netlist = env != nullptr ? env->get_atom_netlist() : nullptr;
    if (netlist == nullptr)
        return iterms;
    // Terminals no longer found are dropped, so the result can be shorter than `stable` and
    // positions in the two lists need not match.
    for (const VCM_STABLE_ITERM& port : stable)
        if (CDB_ATOM_ITERM* iterm = cdb_find_iterm(*netlist, port))
            iterms.push_back(iterm);
    return iterms;
}
