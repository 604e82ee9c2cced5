#pragma once
// Repairs routed periphery inputs behind a failing wire LUT: first the wire LUT's own input is rerouted with
// delay budgets that keep a setup and a hold guard; when that fails the wire LUT is taken out of the path
// (its driver feeds the periphery input directly), and a failing wire LUT found behind it has its input
// rerouted in turn. Every attempt is bracketed by connection-manager checkpoints and undone when it fails
// or leaves a hold violation on a changed register.

#include "fitter/fenro/h/fenro_algorithm_base.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"

#include <unordered_set>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;

class FENRO_WIRELUT_REMOVAL final : public FENRO_ALGORITHM_BASE
{
public:
    static constexpr int TYPE_ID = 20;
    // A delay the router data did not give.
    static constexpr int DELAY_UNDEFINED = INT_MIN + 1;

    explicit FENRO_WIRELUT_REMOVAL(FENRO_STGY* stgy);

    int GetAlgType() const override { return TYPE_ID; }
    bool PostRun() override;
    // True when an input was repaired, or when the removal is switched off.
    bool Run() override;

    // Appends every periphery input that needs a repair, in netlist and terminal order.
    void collect_periphery_iterms(std::vector<CDB_ATOM_ITERM*>& iterms) const;
    // Drops the inputs in a clock domain beyond repair (and every later input of that latch clock).
    bool dom_check(std::vector<CDB_ATOM_ITERM*>& iterms) const;
    // The input's driver is a wire LUT that may be edited and fails hold or setup at its output.
    bool needs_fix(const CDB_ATOM_ITERM* iterm) const;
    // One repair attempt; the netlist is repaired or back where it was.
    bool fix_chain(CDB_ATOM_ITERM* iterm);
    // Reroutes one wire LUT's input with delay budgets; at most once per wire LUT.
    bool reroute_wirelut(CDB_ATOM_ITERM* iterm);
    // The routed {min, max} delay of the connection into `iterm`, when the router gives exactly one sink
    // with exactly one hop; otherwise the outputs keep their values.
    void get_delay_info(const CDB_ATOM_ITERM* iterm, int& min_delay, int& max_delay) const;
    bool is_locked_chain_atom(const CDB_ATOM_NODE* atom) const;
    bool is_locked_wirelut(const CDB_ATOM_NODE* atom) const;

    // The budget of a failing connection: the maximum gives away the setup slack down to the setup guard,
    // the minimum asks for the hold slack up to the hold guard (never below 0); the maximum stays at least
    // 50 above the minimum. Undefined delays or slack give the router's undefined budget.
    static TARVON::DELAY_BUDGET budget_for(int setup_slack, int hold_slack, int min_delay, int max_delay,
                                           int setup_guard, int hold_guard);
    // A clock whose requirement less its WNS exceeds the period threshold while its WNS is below the WNS
    // threshold cannot be repaired by rerouting.
    static bool clock_beyond_repair(int requirement, int wns, int period_threshold, int wns_threshold);

    int setup_guard() const { return m_setup_guard; }
    int hold_guard() const { return m_hold_guard; }

private:
    CDB_ATOM_NETLIST* m_atom_netlist;
    std::unordered_set<int> m_rerouted_wireluts;
    int m_setup_guard = 100;
    int m_hold_guard = 100;
    int m_debug_level = 3;
};
