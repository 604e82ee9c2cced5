// Retiming along wires: before LABs are formed, a register whose two sides have very different margins
// slides along its wire, towards its driver when the input side is critical, towards its loads when the
// output side is, and stays there only when the design's WNS cost does not get worse.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"

#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{

// Margin differences up to this much are noise, not imbalance.
constexpr long long MARGIN_NOISE = 10;

} // namespace

void FENRO_RETIME::RetimeAlongWire(bool skip_demux_flops)
{
    if (!m_retime_along_wire)
        return;
    m_tdb->update_timing();
    reference_wns_map = m_tdb->get_wns_map();
    std::vector<FENRO_RTM_FLOP*> queue;
    m_flop_mgr->RefreshFlops(queue, reference_wns_map, 0, true, true, m_crit_range, false);
    // A move may replace records: walk the registers, not the queue the moves refresh.
    std::vector<CDB_ATOM_NODE*> registers;
    registers.reserve(queue.size());
    for (const FENRO_RTM_FLOP* flop : queue)
        registers.push_back(flop->m_atom);
    for (CDB_ATOM_NODE* reg : registers)
        if (FENRO_RTM_FLOP* flop = m_flop_mgr->GetFlop(reg); flop && !FENRO_RTM_FLOP::IsExpired(flop))
            RetimeFlopAlongWire(flop, skip_demux_flops);
}

void FENRO_RETIME::RetimeFlopAlongWire(FENRO_RTM_FLOP* flop, bool skip_demux_flops)
{
    if (skip_demux_flops &&
        (flop->m_pins[SYNCH_DATA] || flop->m_pins[SYNCH_CLEAR] || flop->m_pins[SYNCH_LOAD] || flop->m_pins[ENABLE]))
        return;
    const long long difference =
        std::llabs(static_cast<long long>(flop->m_input_margin) - flop->m_q_margin) - MARGIN_NOISE;
    if (difference < m_wire_retime_margin_diff)
        return;
    const int slack = difference > INT_MAX ? INT_MAX : static_cast<int>(difference);
    const int cost = FENRO_TDB_API::get_wns_cost(reference_wns_map);
    int x = 0;
    int y = 0;
    if (!flop->m_atom->get_eplace_location(x, y))
        return;
    CDB_ATOM_NODE* reg = flop->m_atom;
    FENRO_CTREE* ctree = FENRO_AMU::Get()->ctree();
    FENRO_CTREE_MARKER* marker = nullptr;
    if (flop->m_q_margin < flop->m_input_margin)
    {
        if (!move_toward_fanouts(flop, slack, x, y, marker))
        {
            if (marker)
                ctree->free_marker(marker);
            return;
        }
        ++fwd_moves_along_wire;
    }
    else
    {
        if (!get_move_target(flop, slack, x, y))
            return;
        ++bwd_moves_along_wire;
    }
    m_tdb->update_timing();
    FENRO_WNS_MAP map = m_tdb->get_wns_map();
    if (FENRO_TDB_API::get_wns_cost(map) >= cost)
        reference_wns_map = std::move(map);
    else if (marker)
        ctree->goto_marker(marker);
    else
        FENRO_DESIGN::Get()->set_atom_xy(reg, x, y, false);
    if (marker)
        ctree->free_marker(marker);
}
