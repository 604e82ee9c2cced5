#pragma once
// "Change driver": the critical load takes its signal from another atom computing the same function of the
// same inputs (or its complement, the load then inverting its input), which may reach it by a faster route.
// Candidates are tried in order, each from the netlist as it was; the first the timing check keeps wins.

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/fenro/h/fenro_incr_route.h"

#include <cstdint>

class FENRO_CHANGE_DRIVER_SOLN final : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    FENRO_CHANGE_DRIVER_SOLN(FENRO_EQOP_DRIVERS candidates, std::int32_t debug_level)
        : m_candidates(std::move(candidates)), m_debug_level(debug_level)
    {
    }

    const char* name() const override { return "Change driver"; }
    std::int32_t type_id() const override { return FENRO_SOLN_CHANGE_DRIVER; }
    bool implement() override;

    const FENRO_EQOP_DRIVERS& candidates() const { return m_candidates; }

private:
    // Re-drives the load from the candidate's matching output; false when the candidate has none.
    bool redrive(CDB_ATOM_ITERM* load, CDB_ATOM_NODE* candidate, bool equal);

    FENRO_EQOP_DRIVERS m_candidates;
    std::int32_t m_debug_level;
};
