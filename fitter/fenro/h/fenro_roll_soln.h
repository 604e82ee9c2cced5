#pragma once
// The solution "ROLL": rolls the LUT of its driver with the roller engine (new pins for its inputs, most
// critical input on the highest free pin). The apply step times it and keeps or undoes it.

#include "fitter/fenro/h/fenro_apply_soln.h"
#include "fitter/fenro/h/fenro_wns.h"

class FENRO_ROLL_API;

class FENRO_ROLL_SOLN final : public FENRO_APPLY_SOLN
{
public:
    // `engine` and `map` belong to the generator and the apply step and must outlive the solution.
    FENRO_ROLL_SOLN(FENRO_ROLL_API& engine, const FENRO_WNS_MAP& map, bool verify);

    const char* name() const override { return "ROLL"; }
    std::int32_t type_id() const override { return FENRO_SOLN_ROLL; }
    // False when no input got a new pin. With verification, the LUT's mask and input drivers must be what
    // they were (a roll changes pins only); a difference is reported.
    bool implement() override;

private:
    FENRO_ROLL_API& m_engine;
    const FENRO_WNS_MAP& m_wns_map;
    bool m_verify;
};
