#pragma once
// "Reschedule Backward": the critical sink is a register's data input; its stage moves one step back along
// the routed net, into the nearest kelo site above it (merging the registers fed below that site), or into
// the driver's ALM. The change is judged by the solution's own timing check.

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/fenro/h/fenro_kelo_scheduling.h"

#include <cstdint>

class FENRO_RESCHEDULE_KELO_BACKWARD_SOLN final : public FENRO_APPLY_POST_ROUTE_SOLN, public FENRO_KELO_SCHEDULING
{
public:
    explicit FENRO_RESCHEDULE_KELO_BACKWARD_SOLN(std::int32_t debug_level) : m_debug_level(debug_level) {}

    const char* name() const override { return "Reschedule Backward"; }
    std::int32_t type_id() const override { return FENRO_SOLN_RESCHEDULE_KELO_BACKWARD; }
    bool implement() override;

    std::int32_t m_debug_level;
};

// The writable form of a solution's critical sink.
CDB_ATOM_ITERM* fenro_writable_iterm(const CDB_ATOM_ITERM* iterm);
