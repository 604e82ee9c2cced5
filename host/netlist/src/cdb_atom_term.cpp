/*
 * Implements queries on input and output terminals, such as port names, global kind and fanout. An
 * input knows its source, and the source lists its inputs; the fanout methods here read these
 * links but don't change them.
 */
#include "host/netlist/h/cdb_atom_term.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>
#include <set>

namespace
{
std::string with_literal(std::string name, int index)
{
    // Index 0 gives the bare name: "x" stays "x", while index 3 gives "x[3]".
    if (index > 0)
        name += "[" + std::to_string(index) + "]";
    return name;
}
} // namespace

std::string CDB_ATOM_ITERM::get_wysiwyg_port_name() const
{
    return with_literal(db_input_port_type_name(m_port_type), m_port_index);
}

CDB_ATOM_OTERM* CDB_ATOM_ITERM::get_source(CDB_TRAVERSE /*traverse*/) const
{
    return m_source;
}

void CDB_ATOM_ITERM::set_global(int kind)
{
    // Keep the low five bits and sign-extend them.
    const int low = kind & 0x1F;
    // The result lies in -16 to 15: 15 stays 15, 16 becomes -16 and 31 becomes -1.
    m_global = (low & 0x10) != 0 ? low - 0x20 : low;
}

bool CDB_ATOM_ITERM::is_global() const
{
    return m_global != CDB_ATOM_ITERM_GLOBAL_TYPE_OFF && m_global != CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE;
}

bool CDB_ATOM_ITERM::invert()
{
    m_inverted = !m_inverted;
    // Returns the state after the flip.
    return m_inverted;
}

CDB_ATOM_ITERM* CDB_ATOM_ITERM::get_next_fanout(CDB_TRAVERSE /*traverse*/) const
{
    if (m_source == nullptr)
        return nullptr;
    const auto& list = m_source->m_fanout;
    // Searches from the start on each call; the last load gives nullptr.
    const auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() || it + 1 == list.end() ? nullptr : *(it + 1);
}

std::string CDB_ATOM_OTERM::get_wysiwyg_port_name() const
{
    return with_literal(db_output_port_type_name(m_port_type), m_port_index);
}

const HDB_INSTANCE_NAME* CDB_ATOM_OTERM::get_instance_name() const
{
    return m_node->get_instance_name();
}

int CDB_ATOM_OTERM::get_number_of_fanout_nodes() const
{
    // The set counts an atom once even if several of its inputs hang on this output.
    std::set<const CDB_ATOM_NODE*> nodes;
    for (const CDB_ATOM_ITERM* iterm : m_fanout)
        nodes.insert(iterm->get_my_node());
    return static_cast<int>(nodes.size());
}
