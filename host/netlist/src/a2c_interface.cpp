/*
 * Stores which cell ports each atom terminal maps to, whether that mapping is soft, and text
 * metadata per atom. The iterm and oterm overloads reduce a terminal to its logical port plus a
 * direction and forward to the shared methods. Softness lives in a set beside the mappings under
 * the same key, so a change to one must keep the other in step.
 */
#include "host/netlist/h/a2c_interface.h"

#include "host/netlist/h/cdb_atom_node.h"

namespace
{
// The direction belongs in the key because port type numbers are reused: 8 is both DB_IPORT_ENA
// and DB_SUM_OUT.
std::tuple<std::int32_t, std::int32_t, std::int16_t, bool> key_of(const CDB_ATOM_LOGICAL_PORT& terminal, bool is_input)
{
    return {terminal.get_atom_id(), terminal.get_port_id(), terminal.get_literal_index(), is_input};
}
} // namespace

A2C_MAPPING A2C_INTERFACE::get_atom_mapping(const CDB_ATOM_LOGICAL_PORT& terminal, bool is_input) const
{
    const auto it = m_mappings.find(key_of(terminal, is_input));
    return it == m_mappings.end() ? A2C_MAPPING() : it->second;
}

A2C_MAPPING A2C_INTERFACE::get_atom_mapping(const CDB_ATOM_ITERM* iterm) const
{
    return get_atom_mapping(CDB_ATOM_LOGICAL_PORT(iterm), true);
}

A2C_MAPPING A2C_INTERFACE::get_atom_mapping(const CDB_ATOM_OTERM* oterm) const
{
    return get_atom_mapping(CDB_ATOM_LOGICAL_PORT(oterm), false);
}

void A2C_INTERFACE::set_atom_mapping(const CDB_ATOM_LOGICAL_PORT& terminal, bool is_input,
                                     const A2C_MAPPING& cell_ports)
{
    m_mappings[key_of(terminal, is_input)] = cell_ports;
    // A replaced mapping is hard, so a soft mark left by an earlier add must go.
    m_soft_mappings.erase(key_of(terminal, is_input));
}

// The latest call decides softness for the whole list: adding X soft and then Y hard leaves both
// ports mapped and hard.
void A2C_INTERFACE::add_atom_mapping(const CDB_ATOM_LOGICAL_PORT& terminal, bool is_input, KSYM cell_port, bool soft)
{
    const TERMINAL_KEY key = key_of(terminal, is_input);
    m_mappings[key].push_back(cell_port);
    if (soft)
        m_soft_mappings.insert(key);
    else
        m_soft_mappings.erase(key);
}

// Appends to the ports already mapped, unlike the overload taking an A2C_MAPPING, which replaces
// them.
void A2C_INTERFACE::set_atom_mapping(const CDB_ATOM_ITERM* iterm, KSYM cell_port, bool soft)
{
    add_atom_mapping(CDB_ATOM_LOGICAL_PORT(iterm), true, cell_port, soft);
}

void A2C_INTERFACE::set_atom_mapping(const CDB_ATOM_OTERM* oterm, KSYM cell_port, bool soft)
{
    add_atom_mapping(CDB_ATOM_LOGICAL_PORT(oterm), false, cell_port, soft);
}

bool A2C_INTERFACE::is_soft_atom_mapping(const CDB_ATOM_LOGICAL_PORT& terminal, bool is_input) const
{
    return m_soft_mappings.count(key_of(terminal, is_input)) != 0;
}

void A2C_INTERFACE::delete_atom_mapping(const CDB_ATOM_LOGICAL_PORT& terminal, bool is_input)
{
    m_mappings.erase(key_of(terminal, is_input));
    m_soft_mappings.erase(key_of(terminal, is_input));
}

KSYM A2C_INTERFACE::get_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key) const
{
    const auto it = m_metadata.find({atom->get_id(), key.cname()});
    // Only the text is stored, so the value comes back as an A2C_VALUE symbol whatever namespace
    // it was set from.
    return it == m_metadata.end() ? KSYM::NULL_VALUE : KSYM::use(KSYM_NAMESPACE::A2C_VALUE, it->second);
}

bool A2C_INTERFACE::uses_wirelut(const CDB_ATOM_NODE* atom) const
{
    const auto it = m_metadata.find({atom->get_id(), "USE_WIRELUT"});
    return it != m_metadata.end() && it->second == "WIRELUT_ENABLE";
}

void A2C_INTERFACE::set_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key, KSYM value)
{
    m_metadata[{atom->get_id(), key.cname()}] = value.cname();
}

void A2C_INTERFACE::delete_atom_metadata(const CDB_ATOM_NODE* atom, KSYM key)
{
    m_metadata.erase({atom->get_id(), key.cname()});
}

std::map<std::string, std::string> A2C_INTERFACE::get_all_atom_metadata(const CDB_ATOM_NODE* atom) const
{
    std::map<std::string, std::string> result;
    // Keys sort by atom id first, and the empty string precedes every name, so the walk starts at
    // the atom's first entry and ends at the next id.
    for (auto it = m_metadata.lower_bound({atom->get_id(), std::string()});
         it != m_metadata.end() && it->first.first == atom->get_id(); ++it)
        result.emplace(it->first.second, it->second);
    return result;
}

bool A2C_INTERFACE::atom_has_a2c_constraints(const CDB_ATOM_NODE* atom) const
{
    const auto id = static_cast<std::int32_t>(atom->get_id());
    // The smallest key possible for this id. If atom 7 has no mapping, the search may land on atom
    // 8, hence the id comparison. An entry holding an empty mapping still counts.
    const auto mapping = m_mappings.lower_bound({id, INT32_MIN, INT16_MIN, false});
    if (mapping != m_mappings.end() && std::get<0>(mapping->first) == id)
        return true;
    const auto meta = m_metadata.lower_bound({atom->get_id(), std::string()});
    return meta != m_metadata.end() && meta->first.first == atom->get_id();
}
