// The routing-register tree of a driver output.

#include "fitter/fenro/h/fenro_re_tree.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/device/h/dev_constants.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"

const CDB_RE_ROUTING& FENRO_RE_TREE::routing()
{
    return *FENRO_DESIGN::Get()->get_chip_db_entry()->get_routing();
}

// Prefers the source hop recorded for the output and otherwise searches by location. -1 means
// neither way found a hop, which build() turns into an internal error.
int FENRO_RE_TREE::get_root_re_id(const CDB_ATOM_OTERM* oterm)
{
    const CDB_RE_ROUTING& records = routing();
    if (const int source = records.get_source_re(oterm); source != -1)
        return source;
    // A kelo register in the routing has no hop of its own: it drives from its site on the route of the output in
    // front of it, which lies above each of its loads.
    const int location = oterm->get_my_node()->get_location_index();
    if (!dev_is_routing_gid(location))
        return -1;
    // Climbs from the sink hop of one load after another and returns the first hop whose value
    // equals the node's location. Loads without a sink hop contribute nothing, since their climb
    // starts at -1.
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
        for (int h = records.get_sink_re(load); h != -1; h = records.get_parent_re(h))
            if (records.get_re_value(h) == location)
                return h;
    return -1;
}

// Keeps m_parents and m_children as two views of the same edges. A child may have one parent, so
// adding it a second time raises the internal error.
void FENRO_RE_TREE::insert(int parent, int child)
{
    if (!m_parents.emplace(child, parent).second)
        FENRO_INTERNAL_ERROR("0");
    m_children.emplace(parent, child);
}

bool FENRO_RE_TREE::add_edge(int parent, int child)
{
    if (parent == -1)
        FENRO_INTERNAL_ERROR("re_hop_id != KGL::INVALID_ID");
    if (child == -1)
        FENRO_INTERNAL_ERROR("child_re_hop_id != KGL::INVALID_ID");
    insert(parent, child);
    // True when this parent was not yet a node. False tells build() that an earlier load already
    // recorded the path from here to the root.
    return m_nodes.insert(parent).second;
}

// Reduces the hop chain of each load to its sink hop, the kelo hops in between and the root. A
// load without a sink hop ends the build with false, and the tree then holds the edges of the
// loads handled so far.
bool FENRO_RE_TREE::build(const CDB_ATOM_OTERM* oterm)
{
    m_children.clear();
    m_nodes.clear();
    m_parents.clear();
    const CDB_RE_ROUTING& records = routing();
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const int root = get_root_re_id(oterm);
    if (root == -1)
        FENRO_INTERNAL_ERROR("oterm_re_hop_id != KGL::INVALID_ID");
    const int drv_loc = oterm->get_my_node()->get_location_index();
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    {
        const int hop = records.get_sink_re(load);
        if (hop == -1)
            return false;
        const int sink_loc = load->get_my_node()->get_location_index();
        int child = -1;
        for (int h = hop; h != -1; h = records.get_parent_re(h))
        {
            // The sink hop becomes the first child whatever its value is, so the root test below
            // applies from the second hop on.
            if (child == -1)
                child = h;
            else if (h == root)
            {
                insert(root, child);
                m_nodes.insert(root);
                break;
            }
            else if (const int value = records.get_re_value(h);
                     value < -1 && value != drv_loc && value != sink_loc && design.is_kelo_gid(value))
            {
                // With loads A and B both behind kelo hop K, A records A-K and K-root. B adds B-K
                // and stops here, because inserting K-root again would raise the duplicate-child
                // error in insert().
                if (!add_edge(h, child))
                    break;
                child = h;
            }
        }
    }
    return true;
}

bool FENRO_RE_TREE::is_leaf(int re) const
{
    // An element without children has to be a port with an input term; anything else raises the
    // internal error instead of returning false.
    if (m_children.contains(re))
        return false;
    const CDB_RE_ROUTING& records = routing();
    if (!records.is_port_re(re) || records.get_port_record(re).m_iterm == nullptr)
        FENRO_INTERNAL_ERROR("get_iterm(re_id)");
    return true;
}

bool FENRO_RE_TREE::is_root(int re) const
{
    if (m_parents.contains(re))
        return false;
    const CDB_RE_ROUTING& records = routing();
    if (!records.is_port_re(re) || records.get_port_record(re).m_oterm == nullptr)
        FENRO_INTERNAL_ERROR("get_oterm(re_id)");
    return true;
}

int FENRO_RE_TREE::get_parent(int re) const
{
    if (re == -1)
        return -1;
    const auto it = m_parents.find(re);
    return it == m_parents.end() ? -1 : it->second;
}

FENRO_RE_TREE::CHILD_RANGE FENRO_RE_TREE::children(int re) const
{
    // The range yields (parent, child) pairs, so callers read the child from second. It is empty
    // for a leaf.
    const auto [first, last] = m_children.equal_range(re);
    return {first, last};
}

void FENRO_RE_TREE::collect_leaves(int re, std::vector<int>& out) const
{
    // An element without children yields itself, so the output gains at least one entry per call.
    // Existing entries of out are kept.
    if (!m_children.contains(re))
    {
        out.push_back(re);
        return;
    }
    for (const auto& edge : children(re))
        collect_leaves(edge.second, out);
}

int FENRO_RE_TREE::get_re_gid(int re) const
{
    const int value = routing().get_re_value(re);
    // Routing elements have values below -1, the same test build() uses for its kelo hops.
    if (value >= -1)
        FENRO_INTERNAL_ERROR("node.is_routing_element()");
    return value;
}

CDB_ATOM_ITERM* FENRO_RE_TREE::get_port_input_term(int re)
{
    const CDB_RE_ROUTING& records = routing();
    if (!records.is_port_re(re) || records.get_port_record(re).m_iterm == nullptr)
        FENRO_INTERNAL_ERROR("port_info[port_id].is_input_atom_port()");
    const CDB_ATOM_ITERM* iterm = records.get_port_record(re).m_iterm;
    // The record holds a const term. Searching the node's own list gives the writable pointer to
    // the same term without casting const away.
    for (CDB_ATOM_ITERM* own : iterm->get_my_node()->iterms())
        if (own == iterm)
            return own;
    return nullptr;
}

CDB_ATOM_OTERM* FENRO_RE_TREE::get_port_output_term(int re)
{
    const CDB_RE_ROUTING& records = routing();
    if (!records.is_port_re(re) || records.get_port_record(re).m_oterm == nullptr)
        FENRO_INTERNAL_ERROR("port_info[port_id].is_output_atom_port()");
    const CDB_ATOM_OTERM* oterm = records.get_port_record(re).m_oterm;
    for (CDB_ATOM_OTERM* own : oterm->get_my_node()->oterms())
        if (own == oterm)
            return own;
    return nullptr;
}
