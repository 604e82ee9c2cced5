#include "host/netlist/h/cdb_atom_netlist.h"

#include <algorithm>

CDB_ATOM_NODE* CDB_ATOM_NETLIST::create_atom(CDB_ATOM_BASIC_TYPE type, std::string hpath)
{
    if (m_by_name.count(hpath) != 0)
        return nullptr;
    const auto id = static_cast<std::uint32_t>(m_nodes.size() + 1);
    auto node = std::make_unique<CDB_ATOM_NODE>(this, id, type, hpath);
    CDB_ATOM_NODE* raw = node.get();
    m_nodes.push_back(std::move(node));
    m_node_view.push_back(raw);
    m_by_name.emplace(std::move(hpath), raw);
    return raw;
}

CDB_ATOM_NODE* CDB_ATOM_NETLIST::get_atom_by_id(std::uint32_t id) const
{
    return id >= 1 && id <= m_node_view.size() ? m_node_view[id - 1] : nullptr;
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
    disconnect(sink);
    sink->m_source = source;
    source->m_fanout.push_back(sink);
}

void CDB_ATOM_NETLIST::disconnect(CDB_ATOM_ITERM* sink)
{
    if (sink->m_source == nullptr)
        return;
    auto& fanout = sink->m_source->m_fanout;
    fanout.erase(std::remove(fanout.begin(), fanout.end(), sink), fanout.end());
    sink->m_source = nullptr;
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
    return it == m_created_from.end() ? nullptr : it->second;
}
