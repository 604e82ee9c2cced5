#pragma once
// What the two algorithms that move registers one trial at a time share: the settings every trial move
// consults, the WNS map the current candidates were chosen against, the counters behind the statistics and
// the success rate, and the hooks through which the move state reports the end of each trial. T is the key
// of a move: the LUT atom retimed across (retiming) or a register key (the skew optimiser).

#include "fitter/fenro/h/fenro_retime_keys.h"
#include "fitter/fenro/h/fenro_wns.h"

#include <cstdint>

template <class T>
class FENRO_RETIME_BASE
{
public:
    FENRO_RETIME_BASE()
        : cost_check(FENRO_KEYS::RTM_COST_CHECK.read()), disable_demux(FENRO_KEYS::RTM_DISABLE_DEMUX.read()),
          dump_verilog(FENRO_KEYS::RTM_DUMP_VERILOG.read()),
          fanout_threshold(FENRO_KEYS::RETIME_FANOUT_THRESHOLD.read()),
          limited_moves(FENRO_KEYS::RTM_LIMITED_MOVES.read())
    {
    }
    virtual ~FENRO_RETIME_BASE() = default;
    FENRO_RETIME_BASE(const FENRO_RETIME_BASE&) = delete;
    FENRO_RETIME_BASE& operator=(const FENRO_RETIME_BASE&) = delete;

    // A trial move ended: succeeded (kept), or destroyed without having been finalised. `pass_through` is
    // handed unchanged to the owner's attribute access.
    virtual void OnMoveSucceeded(T /*key*/, bool /*forward*/, void* /*pass_through*/ = nullptr) {}
    virtual void OnMoveFailed(T /*key*/, bool /*forward*/, void* /*pass_through*/ = nullptr) {}

    // Moves succeeded over moves tried; 0 when none was tried.
    float success_rate() const
    {
        return moves_tried == 0 ? 0.0f : static_cast<float>(moves_succeeded) / static_cast<float>(moves_tried);
    }
    // The eight counters back to 0 (start of a run).
    void reset_counters()
    {
        consecutive_non_crit_accepts = 0;
        moves_succeeded = 0;
        fwd_moves_along_wire = 0;
        bwd_moves_along_wire = 0;
        fmax_improving_moves = 0;
        moves_tried = 0;
        flops_added = 0;
        luts_added = 0;
    }

    // After an undone move the WNS map must equal reference_wns_map ("WNS Cost Mismatch" otherwise).
    bool cost_check;
    bool disable_demux;
    bool dump_verilog;
    int fanout_threshold;
    // The skew optimiser stops when moves_tried reaches it; 0: no limit. Retiming does not apply it.
    int limited_moves;
    FENRO_WNS_MAP reference_wns_map;
    // Accepted moves in a row that left the WNS cost unchanged.
    std::uint32_t consecutive_non_crit_accepts = 0;
    std::uint32_t moves_succeeded = 0;
    std::uint32_t fwd_moves_along_wire = 0;
    std::uint32_t bwd_moves_along_wire = 0;
    // Succeeded moves that changed the WNS cost.
    std::uint32_t fmax_improving_moves = 0;
    std::uint32_t moves_tried = 0;
    int flops_added = 0;
    int luts_added = 0;
};
