#pragma once
// "Reschedule Forward": the critical driver is a register output; its stage moves one step forward along
// the routed net into the kelo sites just below it (or across the LUTs of one ALE into ALM registers). The
// registers that hold the stage afterwards count one more clock cycle when c-cycles are reported.

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/fenro/h/fenro_kelo_scheduling.h"

#include <cstdint>

class FENRO_RESCHEDULE_KELO_FORWARD_SOLN final : public FENRO_APPLY_POST_ROUTE_SOLN, public FENRO_KELO_SCHEDULING
{
public:
    explicit FENRO_RESCHEDULE_KELO_FORWARD_SOLN(std::int32_t debug_level) : m_debug_level(debug_level) {}

    const char* name() const override { return "Reschedule Forward"; }
    std::int32_t type_id() const override { return FENRO_SOLN_RESCHEDULE_KELO_FORWARD; }
    bool implement() override;

    std::int32_t m_debug_level;
};
