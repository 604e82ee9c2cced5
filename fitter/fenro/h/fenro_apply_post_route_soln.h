#pragma once
// A solution on the routed design. Its change goes through the connection manager, so it judges itself:
// save_timing_state takes a checkpoint and the costs before the change, check_timing_cost implements the
// pending changes and compares setup WNS, the target's WNS and the hold slack of the registers the change
// touched, and on failure returns the netlist, routing and timing to the checkpoint.

#include "fitter/fenro/h/fenro_apply_soln.h"
#include "host/timing/h/tdc_incr_domain.h"

#include <climits>
#include <cstdint>

struct VCM_IMPLEMENT_ARGS;

// The text of a connection-manager status, as the failure line names it.
const char* fenro_vcm_status_text(int status);

class FENRO_APPLY_POST_ROUTE_SOLN : public FENRO_APPLY_SOLN
{
public:
    static constexpr std::int32_t COST_NOT_MEASURED = INT_MIN + 1;

    FENRO_APPLY_POST_ROUTE_SOLN();

    // Implements the pending changes and judges them. With a null `soft_fail` a setup, domain or local
    // degradation undoes the change; with one, the degradation only sets it (likewise `hold_soft_fail`
    // for hold). False when the change was undone.
    virtual bool check_timing_cost(const VCM_IMPLEMENT_ARGS* args, bool* soft_fail, bool* hold_soft_fail);
    // Before the change: no changes pending; takes the checkpoint, sets the layer's mode byte (saving it
    // once) and records the costs.
    virtual void save_timing_state(bool mode);
    // Returns netlist, routing and timing to the checkpoint and ends the tracking window.
    void restore_checkpoint();

    std::uint8_t m_vcm_status;
    std::int32_t m_local_cost_before = COST_NOT_MEASURED;
    std::int32_t m_global_cost_before = COST_NOT_MEASURED;
    std::int32_t m_hold_cost_before = COST_NOT_MEASURED;
    std::uint8_t m_saved_amu_mode = 0;
    bool m_amu_mode_saved = false;
    bool m_started_tracking = false;
    bool m_soft_failed = false;
    std::int32_t m_checkpoint_id = 0;
    std::int32_t m_extra_checkpoint_id = -1;
    bool m_require_local_gain;
    bool m_kelo_device;
    std::int32_t m_domain_wns_before = COST_NOT_MEASURED;
    TDC_INCR_WNS_DOMAIN m_watch_domain{-1, -1, -1, -1};

private:
    bool watches_domain() const { return m_watch_domain.src_clock != -1 || m_watch_domain.dst_clock != -1; }
    // Restores the checkpoints and brings timing up to date; always false.
    bool undo();
};

// A costing-only solution for algorithms that change the routed netlist themselves: save_timing_state
// before their change, check_timing_cost after it, restore_checkpoint to abandon it.
class FENRO_POST_ROUTE_COSTING final : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    const char* name() const override { return "unknown"; }
    std::int32_t type_id() const override { return FENRO_SOLN_POST_ROUTE_COSTING; }
    // Internal error: the change is the holder's own.
    bool implement() override;
};
