#pragma once
// "ALM FF Reschedule Forward": the critical driver is an ALM register; a copy of it takes the critical sink
// (or, for a register with secondary signals, every load) and is placed at the first free ALM register
// position on the line towards the sink (or the middle of the loads) that keeps the design's WNS cost and
// leaves no negative hold slack on the changed registers. The solution judges and keeps its own trials.

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"

#include <cstdint>
#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;

class FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN final : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    explicit FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN(std::int32_t debug_level) : m_debug_level(debug_level) {}

    const char* name() const override { return "ALM FF Reschedule Forward"; }
    std::int32_t type_id() const override { return FENRO_SOLN_RESCHEDULE_ALM_FF_FORWARD; }
    bool implement() override;

    bool try_forward_reschedule();
    bool try_forward_retime(CDB_ATOM_NODE** new_node, bool bypass);
    bool try_locations(const std::vector<std::pair<int, int>>& points, CDB_ATOM_NODE* reg,
                       std::vector<CDB_ATOM_ITERM*>& loads, bool bypass, CDB_ATOM_NODE** new_node);

    std::int32_t m_debug_level;
};

// A copy of `reg` drives `loads` instead of it; `reg` is deleted when it has no load left. Answers the copy.
CDB_ATOM_NODE* move_loads_to_copy(CDB_ATOM_NODE* reg, const std::vector<CDB_ATOM_ITERM*>& loads);
// The free positions of `atom` at the points, in point order (repeats stay; points without one give none).
std::vector<int> find_locations(const std::vector<std::pair<int, int>>& points, CDB_ATOM_NODE* atom);
