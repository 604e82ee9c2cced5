/*
 * Keeps routed trees as nodes linked by raw pointers, while the forest owns the nodes through
 * unique_ptr in three containers: a list of driver roots, a map of slots keyed by gid and a map of
 * leaves keyed by input terminal. Creating a node only registers it; RE_NODE::add_child links it
 * into a tree. The find calls let a later path join a slot that an earlier path made.
 */
#include "fitter/fenro/h/fenro_irtm_re_forest.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_kelo_util.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <limits>

RE_LEAF* RE_NODE::cast_to_leaf()
{
    // static_cast makes no run-time check, so the kind is tested before the downcast.
    if (!is_leaf())
        FENRO_INTERNAL_ERROR("is_leaf()");
    return static_cast<RE_LEAF*>(this);
}

RE_NON_TERMINAL* RE_NODE::cast_to_non_terminal()
{
    if (is_leaf())
        FENRO_INTERNAL_ERROR("!is_leaf()");
    return static_cast<RE_NON_TERMINAL*>(this);
}

int RE_NODE::get_num_children() const
{
    // A leaf has no child list, so the kind must be tested before the cast.
    return is_leaf() ? 0 : static_cast<int>(static_cast<const RE_NON_TERMINAL*>(this)->m_children.size());
}

int RE_NODE::get_num_leaf_children() const
{
    // add_child maintains this count, which covers direct children only: a node with two leaves
    // and one slot below it gives 2, where get_num_children gives 3.
    return is_leaf() ? 0 : static_cast<const RE_NON_TERMINAL*>(this)->m_num_leaf_children;
}

std::span<RE_NODE* const> RE_NODE::get_children() const
{
    if (is_leaf())
        FENRO_INTERNAL_ERROR("0");
    // The span views the live child list, so it must not be kept across an add_child on the same
    // node.
    return static_cast<const RE_NON_TERMINAL*>(this)->m_children;
}

void RE_NODE::add_child(RE_NON_TERMINAL& parent, RE_NODE& child)
{
    // A node gets one parent at most, which keeps the structure a tree and counts a leaf under one
    // parent only.
    if (child.m_parent != nullptr)
        FENRO_INTERNAL_ERROR("!child->m_parent");
    // get_num_children narrows the size to int, and this limit keeps that cast in range.
    if (parent.m_children.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        FENRO_INTERNAL_ERROR("list too long");
    parent.m_children.push_back(&child);
    child.m_parent = &parent;
    if (child.is_leaf())
        ++parent.m_num_leaf_children;
}

void RE_NODE::print(bool as_child) const
{
    const char* prefix = as_child ? "---+ " : "";
    const IRTM_KELO_UTIL& util = *irtm_util();
    if (is_leaf())
    {
        const CDB_ATOM_ITERM* iterm = static_cast<const RE_LEAF*>(this)->get_iterm();
        const CDB_ATOM_NODE* atom = iterm->get_my_node();
        const int gid = atom->get_location_index();
        fenro_debug_printf("%sIterm:  %u (%s) -- (%d) %s", prefix, static_cast<unsigned>(gid), util.get_gid_name(gid),
                           static_cast<int>(atom->get_id()), IRTM_KELO_UTIL::get_iterm_name(iterm, true));
        return;
    }
    const auto& node = static_cast<const RE_NON_TERMINAL&>(*this);
    if (is_slot())
    {
        fenro_debug_printf("%sKelo:  nc=%-3d  %u (%s)", prefix, get_num_children(),
                           static_cast<unsigned>(node.get_re_gid()), util.get_gid_name(node.get_re_gid()));
        return;
    }
    const CDB_ATOM_OTERM* oterm = node.get_src_oterm();
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    const int gid = atom->get_location_index();
    fenro_debug_printf("%sOterm: nc=%3d  %u (%s) -- (%d) %s", prefix, get_num_children(), static_cast<unsigned>(gid),
                       util.get_gid_name(gid), static_cast<int>(atom->get_id()),
                       IRTM_KELO_UTIL::get_oterm_name(oterm, true));
}

// Goes one level down only: a child slot prints its own line with its child count, but not its
// children.
void RE_NODE::print_tree() const
{
    print(false);
    if (is_leaf())
        return;
    for (const RE_NODE* child : get_children())
        child->print(true);
}

int RE_NON_TERMINAL::get_re_gid() const
{
    if (!is_slot())
        FENRO_INTERNAL_ERROR("is_slot()");
    return std::get<int>(m_value);
}

CDB_ATOM_OTERM* RE_NON_TERMINAL::get_src_oterm() const
{
    if (!is_src())
        FENRO_INTERNAL_ERROR("is_src()");
    return std::get<CDB_ATOM_OTERM*>(m_value);
}

RE_NON_TERMINAL* RE_FOREST::find_src(const CDB_ATOM_OTERM* oterm) const
{
    for (const std::unique_ptr<RE_NON_TERMINAL>& root : m_roots)
    {
        // Roots carry a driver; the check comes before get_src_oterm reads the value as one.
        if (!root->is_src())
            FENRO_INTERNAL_ERROR("node->is_src()");
        if (root->get_src_oterm() == oterm)
            return root.get();
    }
    return nullptr;
}

// The caller looks the driver up first, as get_tree does, because find_src returns the first match
// and would hide a second root for the same driver.
RE_NON_TERMINAL& RE_FOREST::create_src(CDB_ATOM_OTERM* oterm)
{
    return *m_roots.emplace_back(std::make_unique<RE_NON_TERMINAL>(oterm));
}

RE_NON_TERMINAL& RE_FOREST::create_slot(int re_gid, int route_index)
{
    // try_emplace looks up and inserts in one step and leaves an existing entry as it is, so a
    // duplicate gid is detected without replacing a slot that other nodes point to.
    const auto [entry, inserted] = m_re_map.try_emplace(re_gid);
    if (!inserted)
        FENRO_INTERNAL_ERROR("!m_re_map.exists(re_gid)");
    entry->second = std::make_unique<RE_NON_TERMINAL>(re_gid, route_index);
    return *entry->second;
}

RE_LEAF& RE_FOREST::create_leaf(CDB_ATOM_ITERM* iterm)
{
    const auto [entry, inserted] = m_iterm_map.try_emplace(iterm);
    if (!inserted)
        FENRO_INTERNAL_ERROR("!m_iterm_map.exists(iterm)");
    entry->second = std::make_unique<RE_LEAF>(iterm);
    return *entry->second;
}

RE_NON_TERMINAL* RE_FOREST::find_slot(int re_gid) const
{
    const auto found = m_re_map.find(re_gid);
    return found == m_re_map.end() ? nullptr : found->second.get();
}

RE_LEAF* RE_FOREST::find_leaf(const CDB_ATOM_ITERM* iterm) const
{
    const auto found = m_iterm_map.find(iterm);
    return found == m_iterm_map.end() ? nullptr : found->second.get();
}

// The nodes die here, so no pointer obtained from a create, find, parent or child call may be used
// afterwards.
void RE_FOREST::clear()
{
    m_roots.clear();
    m_re_map.clear();
    m_iterm_map.clear();
}
