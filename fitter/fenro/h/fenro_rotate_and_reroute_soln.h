#pragma once
// "Rotate and Reroute": the critical signal of a LUT moves to a faster data input of the same LUT (the
// signal there takes its place), the mask is rewritten so that the LUT computes the same function, and
// both connections are rerouted with their budgets carried over. Target inputs are tried in the order
// of the LUT's mode; a change that leaves the local cost as it was still counts.

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"

#include <cstdint>
#include <vector>

class CDB_ATOM_NODE;

// How a LUT's mask is laid out, which decides the inputs a rotation may exchange.
enum class FENRO_ROTATION_MODE
{
    NORMAL,   // one six-input mask
    ARITH,    // part of an arithmetic chain: two four-input masks
    EXTENDED, // atom bit 44: two five-input halves
};

class FENRO_ROTATE_AND_REROUTE_SOLN final : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    explicit FENRO_ROTATE_AND_REROUTE_SOLN(std::int32_t debug_level) : m_debug_level(debug_level) {}

    const char* name() const override { return "Rotate and Reroute"; }
    std::int32_t type_id() const override { return FENRO_SOLN_ROTATE_AND_REROUTE; }
    bool accepts_without_local_gain() const override { return true; }
    bool implement() override;

    static FENRO_ROTATION_MODE mode_of(const CDB_ATOM_NODE* lut);
    // The target ports tried for critical port `port`, in order; `wide` (normal mode) when the other half of
    // the ALE is free. The extended mode's second target (DATAB for DATAA) comes after its first.
    static std::vector<int> target_ports(FENRO_ROTATION_MODE mode, int port, bool wide);
    // The mask after exchanging LUT inputs e and f (port types less DATAA) in the mode's layout.
    static std::uint64_t rotated_mask(FENRO_ROTATION_MODE mode, std::uint64_t mask, int e, int f);

    // Moves the signal of port `from` of the LUT to port `to` (exchanging it with a connected signal there),
    // fills the args' budgets, rewrites the mask and points the solution at the terminal now carrying the
    // critical signal.
    void rotate_input(VCM_IMPLEMENT_ARGS& args, CDB_ATOM_NODE* lut, int from, int to);

private:
    void dump_inputs(const CDB_ATOM_NODE* lut) const;
    // The delay budgets of the connection into the terminal, widened by its timing.
    std::vector<TARVON::DELAY_BUDGET> current_budgets(CDB_ATOM_ITERM* iterm) const;

    std::int32_t m_debug_level;
};
