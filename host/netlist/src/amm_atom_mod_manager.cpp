/*
 * Keeps a single manager, shared by the whole program, with a list of registered node attributes
 * and a table of 64-bit words keyed by atom id and word number. One mutex guards both, and each
 * method that touches them holds it for its whole body.
 */
#include "host/netlist/h/amm_atom_mod_manager.h"

#include "host/netlist/h/cdb_atom_node.h"

#include <algorithm>

AMM_ATOM_MOD_MANAGER* AMM_ATOM_MOD_MANAGER::get(bool /*create_if_missing*/)
{
    static AMM_ATOM_MOD_MANAGER s_manager;
    return &s_manager;
}

void AMM_ATOM_MOD_MANAGER::register_attribute(GEN_ATTR<CDB_ATOM_NODE>* attribute)
{
    std::lock_guard lock(m_mutex);
    m_attributes.push_back(attribute);
}

void AMM_ATOM_MOD_MANAGER::deregister_attribute(GEN_ATTR<CDB_ATOM_NODE>* attribute)
{
    std::lock_guard lock(m_mutex);
    m_attributes.erase(std::remove(m_attributes.begin(), m_attributes.end(), attribute), m_attributes.end());
}

std::vector<GEN_ATTR<CDB_ATOM_NODE>*> AMM_ATOM_MOD_MANAGER::attributes() const
{
    std::lock_guard lock(m_mutex);
    // The caller gets a copy made under the lock, so later registrations don't disturb a loop over
    // it.
    return m_attributes;
}

bool AMM_ATOM_MOD_MANAGER::has_atom_states() const
{
    std::lock_guard lock(m_mutex);
    return !m_atom_states.empty();
}

bool AMM_ATOM_MOD_MANAGER::read_atom_state(const CDB_ATOM_NODE* atom, int word, std::uint64_t& value) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_atom_states.find({atom->get_id(), word});
    value = it == m_atom_states.end() ? 0 : it->second;
    // True means no word was stored and value was set to 0; a stored 0 returns false, which tells
    // the two apart.
    return it == m_atom_states.end();
}

void AMM_ATOM_MOD_MANAGER::write_atom_state(const CDB_ATOM_NODE* atom, int word, std::uint64_t value)
{
    std::lock_guard lock(m_mutex);
    m_atom_states[{atom->get_id(), word}] = value;
}

void AMM_ATOM_MOD_MANAGER::clear_atom_states()
{
    std::lock_guard lock(m_mutex);
    m_atom_states.clear();
}
