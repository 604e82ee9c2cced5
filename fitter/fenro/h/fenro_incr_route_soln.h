#pragma once
// "Incremental Route": the netlist stays as it is; the critical connection (and the loads sharing its
// routing) is rerouted within delay budgets, and with auto-ripup the router may tear up other connections,
// asking this solution for their budgets and criticalities.

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"

#include <cstdint>
#include <vector>

namespace TARVON
{
struct TARVON_ITERM_INFO;
}

// The criticality the router gets for every connection it rips up on the solution's behalf.
inline constexpr float FENRO_INCR_ROUTE_RIPUP_CRITICALITY = 0.6f;

class FENRO_INCR_ROUTE_SOLN final : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    FENRO_INCR_ROUTE_SOLN(std::int32_t debug_level, bool kelo, bool shared_iterms)
        : m_debug_level(debug_level), m_kelo(kelo), m_shared_iterms(shared_iterms)
    {
    }

    const char* name() const override { return "Incremental Route"; }
    std::int32_t type_id() const override { return FENRO_SOLN_INCR_ROUTE; }
    bool implement() override;

    // The budget of the load from the interconnect edge into its timing node (unchanged without one).
    void get_delay_budget_from_timing(const CDB_ATOM_ITERM* iterm, int& min_db, int& max_db) const;
    // The kelo budget by the load's margin; false (unchanged) when its margin gives none.
    bool get_delay_budget_by_margin(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const;
    // The load's budget relaxed by its margin and hold slack; always true.
    bool relax_delay_budget(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const;
    // The router's request for the connections it ripped up: each gets its relaxed budgets and the fixed
    // criticality. Always true.
    bool get_dbs_and_crits_callback_from_tarvon(std::vector<TARVON::TARVON_ITERM_INFO>& records) const;

    // Whether this device family lets the router rip up on its own (read from the family's key).
    static bool auto_ripup_enabled();

private:
    std::int32_t m_debug_level;
    bool m_kelo;
    bool m_shared_iterms;
};
