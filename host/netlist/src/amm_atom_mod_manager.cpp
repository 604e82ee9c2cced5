#include "host/netlist/h/amm_atom_mod_manager.h"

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
    return m_attributes;
}
