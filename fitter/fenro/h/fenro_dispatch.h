#pragma once
// The algorithm through which a phase runs its local-improvement flows: picks at most one flow from the
// phase, the device family and its switches, and runs it. A flow is a short series of steps, most of them
// trick scripts, each handed to a fresh apply engine. Runs on the plan's thread.

#include <string>
#include <string_view>

#include "fitter/fenro/h/fenro_algorithm_base.h"

// Device families with dispatcher flows: 15, 28, 29, 44, 52, 54 and 67.
bool fenro_dispatch_supports_family(int family);

class FENRO_DISPATCH : public FENRO_ALGORITHM_BASE
{
public:
    // Reads the six flow switches (each on by default).
    FENRO_DISPATCH(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain);

    int GetAlgType() const override { return 1; }
    // Chooses and runs one flow; always true.
    bool Run() override;

    // Runs one script over the domain (null: the whole design): quotes around it are removed in place; a crit
    // range below 1 selects the critical-path apply, else the TNS apply at that crit range. A script that is
    // not well formed is bad input (HOST_INPUT_ERROR) before anything changes.
    void fenro_parse_trick_script(std::string& script, int crit_range, const TDC_INCR_WNS_DOMAIN* domain);

    // Placement-time flows.
    void run_interleave_flow();
    void run_apl_flow();
    // Later flows.
    void run_post_quench_flow();
    // The roller over every output the post-DFS walks meet, between two Fmax reports.
    void run_pre_roll();
    void run_post_route_flow();
    void run_post_route_kelo_flow();
    void run_post_route_early_kelo_flow();
    // Register duplication: 1 early, 2 late; runs when fenro_run_rdup selects that kind or both (3).
    void run_rdup(int kind);
    // True when a late retiming pass at the crit range had a positive success rate.
    bool run_late_retime(int crit_range);

private:
    // The script of an ini key, unquoted and checked, so that a bad one stops the flow before its first step.
    std::string read_script(std::string_view key) const;
    // Whether the retiming algorithm would run its late pass (fenro_run_late_retime, default the phase option).
    static bool late_retime_enabled();
    // Names a step whose algorithm is not built yet, in one line at the default message level.
    static void skip_step(std::string_view step);
    // Names a design service the flow runs next, in a debug line (level 2), so a trace shows the order.
    static void trace_step(std::string_view step);
    // The Post Quench legality check (fenro_dispatch_check_legal).
    static void check_labs_legal(int check_legal);
    // A post-route flow with work to do needs a routed design: bad input (HOST_INPUT_ERROR) before any step.
    static void require_routing(const char* phase);

    bool m_run_post_quench;
    bool m_run_post_route;
    bool m_run_post_ble;
    bool m_run_pre_apl;
    bool m_post_route_kelo;
    bool m_post_route_early_kelo;
};
