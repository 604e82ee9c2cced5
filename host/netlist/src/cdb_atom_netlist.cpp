/*
 * Owns the atoms and child netlists and keeps the lookups by id, name and blackbox kind in step
 * with them. An atom enters these lists in create_atom and leaves them in remove_atom, with a
 * notification in both cases. connect and disconnect maintain a two-way link: a sink's source and
 * that source's fanout list must always agree. A separate map records which instance name was
 * created from which other.
 */
#include "host/netlist/h/cdb_atom_netlist.h"

#include <algorithm>

#include "host/netlist/h/cdb_atom_notifier.h"
#include "host/netlist/h/cdb_constraints_mgr.h"

CDB_ATOM_NETLIST::CDB_ATOM_NETLIST() = default;
CDB_ATOM_NETLIST::~CDB_ATOM_NETLIST() = default;

CDB_ATOM_NODE* CDB_ATOM_NETLIST::create_atom(CDB_ATOM_BASIC_TYPE type, std::string hpath)
{
    // Paths are unique within a netlist; a duplicate is refused before anything is changed.
    if (m_by_name.count(hpath) != 0)
        return nullptr;
    // Ids start at 1 and equal the slot in m_by_id plus one. Slots are never erased, so ids aren't
    // reused: after three atoms with the second removed, the next gets 4.
    const auto id = static_cast<std::uint32_t>(m_by_id.size() + 1);
    auto node = std::make_unique<CDB_ATOM_NODE>(this, id, type, hpath);
    CDB_ATOM_NODE* raw = node.get();
    m_nodes.push_back(std::move(node));
    m_node_view.push_back(raw);
    m_by_id.push_back(raw);
    // The path is moved only now, after the node was built with its own copy.
    m_by_name.emplace(std::move(hpath), raw);
    if (raw->is_blackbox())
        m_blackboxes.push_back(raw);
    // Sent last, so that a listener already finds the atom by id and name.
    CDB_ATOM_NODE::get_notifier().atom_created(raw);
    return raw;
}

void CDB_ATOM_NETLIST::remove_atom(CDB_ATOM_NODE* atom)
{
    // The atom must belong to this netlist; the owner search at the end is erased without a check
    // for a miss.
    for (CDB_ATOM_ITERM* iterm : atom->iterms())
        disconnect(iterm);
    CDB_ATOM_NOTIFIER& notifier = CDB_ATOM_NODE::get_notifier();
    for (CDB_ATOM_OTERM* oterm : atom->oterms())
    {
        while (!oterm->m_fanout.empty())
            disconnect(oterm->m_fanout.back());
        // At this point the output has no loads left but is still allocated, so listeners may read
        // it.
        notifier.oterm_removed(atom, oterm);
    }
    notifier.atom_removed(atom);
    // The duplication record names atoms by their instance names, which leave with the atom.
    const HDB_INSTANCE_NAME* name = atom->get_instance_name();
    // Entries are dropped both where the atom is the copy and where it is the original, or the map
    // would keep pointers to a dead name.
    m_created_from.erase(name);
    std::erase_if(m_created_from, [name](const auto& entry) { return entry.second == name; });
    const auto erase_from = [atom](std::vector<CDB_ATOM_NODE*>& list) {
        list.erase(std::remove(list.begin(), list.end(), atom), list.end());
    };
    erase_from(m_node_view);
    erase_from(m_blackboxes);
    // The slot is cleared, not erased, because erasing it would shift the ids of later atoms.
    m_by_id[atom->get_id() - 1] = nullptr;
    m_by_name.erase(atom->get_string_hpath());
    // This frees the atom, so it comes after the uses of its id and path above.
    m_nodes.erase(
        std::find_if(m_nodes.begin(), m_nodes.end(), [atom](const auto& owned) { return owned.get() == atom; }));
}

CDB_ATOM_NETLIST* CDB_ATOM_NETLIST::create_child_netlist(CDB_ATOM_NODE* blackbox)
{
    if (!blackbox->is_blackbox())
        return nullptr;
    // A second call returns the same child, which this netlist owns and the blackbox only points
    // to.
    if (blackbox->m_child_netlist == nullptr)
    {
        m_child_netlists.push_back(std::make_unique<CDB_ATOM_NETLIST>());
        blackbox->m_child_netlist = m_child_netlists.back().get();
    }
    return blackbox->m_child_netlist;
}

CDB_ATOM_NODE* CDB_ATOM_NETLIST::get_atom_by_id(std::uint32_t id) const
{
    // Id 0, an id not yet given out and the id of a removed atom all yield nullptr.
    return id >= 1 && id <= m_by_id.size() ? m_by_id[id - 1] : nullptr;
}

CDB_ATOM_NODE* CDB_ATOM_NETLIST::find_atom(std::string_view hpath) const
{
    const auto it = m_by_name.find(std::string(hpath));
    return it == m_by_name.end() ? nullptr : it->second;
}

CDB_ATOM_ITERM* CDB_ATOM_NETLIST::get_or_create_iterm(CDB_ATOM_NODE* node, int port_type, int port_index)
{
    if (CDB_ATOM_ITERM* existing = node->get_input_term_by_type(port_type, port_index))
        return existing;
    // Inputs and outputs draw from one counter, so a term id is unique in the netlist across both
    // kinds.
    node->m_iterms.push_back(std::make_unique<CDB_ATOM_ITERM>(node, port_type, port_index, m_next_term_id++));
    node->m_iterm_view.push_back(node->m_iterms.back().get());
    return node->m_iterm_view.back();
}

CDB_ATOM_OTERM* CDB_ATOM_NETLIST::get_or_create_oterm(CDB_ATOM_NODE* node, int port_type, int port_index)
{
    if (CDB_ATOM_OTERM* existing = node->get_output_term_by_type(port_type, port_index))
        return existing;
    node->m_oterms.push_back(std::make_unique<CDB_ATOM_OTERM>(node, port_type, port_index, m_next_term_id++));
    node->m_oterm_view.push_back(node->m_oterms.back().get());
    return node->m_oterm_view.back();
}

void CDB_ATOM_NETLIST::connect(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink)
{
    // A sink has at most one source, so the old link goes first. Reconnecting to the same source
    // moves the sink to the end of its fanout.
    disconnect(sink);
    sink->m_source = source;
    source->m_fanout.push_back(sink);
}

void CDB_ATOM_NETLIST::disconnect(CDB_ATOM_ITERM* sink)
{
    // Makes the call harmless on an unconnected sink, which connect and the removal code rely on.
    if (sink->m_source == nullptr)
        return;
    auto& fanout = sink->m_source->m_fanout;
    fanout.erase(std::remove(fanout.begin(), fanout.end(), sink), fanout.end());
    sink->m_source = nullptr;
}

void CDB_ATOM_NETLIST::remove_iterm(CDB_ATOM_ITERM* iterm)
{
    disconnect(iterm);
    CDB_ATOM_NODE* node = iterm->get_my_node();
    std::erase(node->m_iterm_view, iterm);
    // Destroys the terminal; the caller's pointer is dead from here on.
    std::erase_if(node->m_iterms, [iterm](const auto& owned) { return owned.get() == iterm; });
}

std::vector<CDB_ATOM_OTERM*> CDB_ATOM_NETLIST::driving_oterms() const
{
    std::vector<CDB_ATOM_OTERM*> result;
    for (const CDB_ATOM_NODE* node : m_node_view)
        for (CDB_ATOM_OTERM* oterm : node->oterms())
            if (oterm->has_fanout())
                result.push_back(oterm);
    return result;
}

void CDB_ATOM_NETLIST::add_new_atom_to_created_from_map(const HDB_INSTANCE_NAME* created,
                                                        const HDB_INSTANCE_NAME* original)
{
    m_created_from[created] = original;
}

const HDB_INSTANCE_NAME* CDB_ATOM_NETLIST::get_created_from(const HDB_INSTANCE_NAME* created) const
{
    const auto it = m_created_from.find(created);
    // nullptr means the atom isn't recorded as a duplicate.
    return it == m_created_from.end() ? nullptr : it->second;
}

std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*>> CDB_ATOM_NETLIST::build_list_of_duplicate_oterms() const
{
    std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*>> pairs;
    for (CDB_ATOM_NODE* node : m_node_view)
    {
        const HDB_INSTANCE_NAME* original = get_created_from(node->get_instance_name());
        if (original == nullptr)
            continue;
        // The original is found through its path, so the result depends on the name still being
        // present in this netlist.
        const CDB_ATOM_NODE* primary = find_atom(original->get_hpath_to_root());
        for (CDB_ATOM_OTERM* oterm : node->oterms())
        {
            CDB_ATOM_OTERM* primary_oterm = nullptr;
            if (primary != nullptr)
                for (CDB_ATOM_OTERM* candidate : primary->oterms())
                    if (candidate->get_port_type() == oterm->get_port_type() &&
                        candidate->get_port_index() == oterm->get_port_index())
                        primary_oterm = candidate;
            // Each output of a duplicate gets a pair; the second half is nullptr if the original
            // or its output with the same type and index isn't found.
            pairs.emplace_back(oterm, primary_oterm);
        }
    }
    return pairs;
}
