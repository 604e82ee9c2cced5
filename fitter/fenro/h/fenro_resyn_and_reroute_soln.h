#pragma once
// "Resyn and Reroute": a critical connection from a driver LUT D into a sink S whose arrival comes from one
// late input of D. Three local rewrites are tried in order, each rerouted within budgets and judged by the
// timing check: a copy of D in the free other half of its ALE for the critical sink alone; the late signal
// moved past D into a free input of S (S's mask selecting between D's rest and a constant); the late signal
// exchanged with another input of S where the composed function is symmetric in the two.

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/fenro/h/fenro_truth_table.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"

#include <cstdint>

class CDB_ATOM_NODE;

// The late input's move past the driver, on tables: the driver's new mask (its function with the late
// input at the value that does not make it constant, inputs in their places) and the sink's table in which
// variable `late_var` (u + 6) carries the late signal and variable s the driver's new output. False when
// the driver is constant for neither value of the late input.
struct FENRO_LATE_ARRIVAL_MOVE
{
    std::uint64_t driver_mask = 0;
    FENRO_TRUTH_TABLE sink_table{};
};
bool fenro_late_arrival_move_tables(const FENRO_TRUTH_TABLE& driver_high, const FENRO_TRUTH_TABLE& sink_low, int s,
                                    int u, FENRO_LATE_ARRIVAL_MOVE& out);

class FENRO_RESYN_AND_REROUTE_SOLN final : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    FENRO_RESYN_AND_REROUTE_SOLN(std::int32_t debug_level, bool dup_only)
        : m_debug_level(debug_level), m_dup_only(dup_only)
    {
    }

    const char* name() const override { return "Resyn and Reroute"; }
    std::int32_t type_id() const override { return FENRO_SOLN_RESYN_AND_REROUTE; }
    bool implement() override;

    bool dup_late_arrival();
    bool move_late_arrival();
    bool swap_late_arrival();

    // The first driven input of the atom whose min margin is the atom's own; null when none.
    const CDB_ATOM_ITERM* get_late_arrival_iterm(const CDB_ATOM_NODE* atom) const;
    // The LUT's mask as a table, placed low or (with `high`) high; internal error for a non-LUT.
    static void get_lut_truth_table(FENRO_TRUTH_TABLE& out, const CDB_ATOM_NODE* atom, bool high);

    // The budget callbacks of the three moves.
    bool move_budget_callback(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const;
    bool swap_budget_callback(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const
    {
        return move_budget_callback(iterm, budget);
    }
    bool dup_budget_callback(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const;

private:
    CDB_ATOM_NODE* driver_lut() const;
    CDB_ATOM_NODE* sink_lut() const;
    // A copy of D at `gid` that takes over the solution's terminal (D keeps its other loads); the copy.
    CDB_ATOM_NODE* duplicate_driver_for_sink(int gid, const char* what);

    std::int32_t m_debug_level;
    bool m_dup_only;
};
