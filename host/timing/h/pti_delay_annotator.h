#pragma once
// Writes interconnect delays onto the current timing netlist: routed connections from their hop trees,
// unrouted placed ones from the delay estimation model, unplaced ones as zero estimates.

#include <cstdint>
#include <set>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CMP_FACADE;
class TDB_NETLIST;

class PTI_DELAY_ANNOTATOR
{
public:
    // The facade is not consulted; `flag` is recorded.
    PTI_DELAY_ANNOTATOR(const CMP_FACADE* /*cmp*/, bool flag) : m_flag(flag) {}

    // Rebuilds the timing cells of these atoms from the atom netlist as it is now (removing the cells of
    // atoms it no longer holds) and re-annotates their nets. TDB_ERROR on bad input.
    void rebuild_netlist_for_atoms(const std::set<std::uint32_t>& atom_ids);
    // The optimiser's form: rebuilds the cells of `atoms` and `second_atoms`, removes those of `removed_ids`,
    // then reconnects and re-annotates the loads of `oterms` and the sources of `iterms`. TDB_ERROR on bad input.
    void rebuild_netlist_for_atoms(const std::vector<const CDB_ATOM_NODE*>& atoms,
                                   const std::vector<const CDB_ATOM_NODE*>& second_atoms,
                                   const std::vector<std::uint32_t>& removed_ids,
                                   const std::vector<const CDB_ATOM_OTERM*>& oterms,
                                   const std::vector<const CDB_ATOM_ITERM*>& iterms, void* reserved);
    // The further switch the optimiser sets outside post-route; recorded only.
    void set_use_placement_estimates(bool on) { m_use_placement_estimates = on; }
    bool get_flag() const { return m_flag; }

private:
    bool m_flag;
    bool m_use_placement_estimates = false;
};

// Re-annotates every interconnect edge of a timing netlist (the current one when null).
void tdc_delay_module_annotate_delays_on_tdb_netlist(TDB_NETLIST* netlist = nullptr);
