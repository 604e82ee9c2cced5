#pragma once
// Atoms changed in the atom netlist since the timing netlist last reflected it exactly. Callers that edit
// without TDC_INCR note the atoms here and later rebuild them (PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms).

#include <cstdint>
#include <set>

class TDC_ATOM_NETLIST_TAINT_MANAGER
{
public:
    void indicate_that_atom_netlist_is_modified(std::uint32_t atom_id) { m_tainted.insert(atom_id); }
    void indicate_tdc_reflects_atom_netlist_exactly() { m_tainted.clear(); }
    void clear_tainted_atom_ids() { m_tainted.clear(); }
    const std::set<std::uint32_t>& get_tainted_atom_ids() const { return m_tainted; }
    bool is_tainted() const { return !m_tainted.empty(); }

private:
    std::set<std::uint32_t> m_tainted;
};

TDC_ATOM_NETLIST_TAINT_MANAGER* tdc_get_atom_netlist_taint_manager();
