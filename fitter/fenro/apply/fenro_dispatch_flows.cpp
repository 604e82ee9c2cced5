/*
 * Picks trick scripts and crit ranges for the stages of the fit and hands them to
 * fenro_parse_trick_script. Scripts and ranges are read from settings first, and a mode value may
 * then replace them with built-in ones. The interleave, APL, post-quench and post-route flows run
 * a main script at range 0, a TNS script when its range is positive, and then the main script
 * again. The two KeLo flows run a single script. Only the interleave flow passes its own domain;
 * the others pass null.
 */
#include <algorithm>
#include <string>

#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dispatch.h"
#include "fitter/fenro/h/fenro_dup_rewire.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_plan_list.h"
#include "fitter/fenro/h/fenro_roller.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "host/place/h/fmain_lab_manager.h"

// The scripts the flows fall back on for their modes.
namespace
{

constexpr const char* RESYN_BOB_MI_100 = "resyn -bob -mi 100";
constexpr const char* RESYN_MI_100 = "resyn -mi 100";
// Crit range of the TNS script when a mode brings its own and none is set.
constexpr int DEFAULT_TNS_CRIT_RANGE = 200;

// Families whose post-route flow locks global-signal loads into clock regions.
bool infers_clock_regions(int family)
{
    return family == 28 || family == 29 || family == 44 || family == 52 || family == 67;
}

} // namespace

// Goes back to the nearest earlier retiming and stops there if it had this domain and a success
// rate at or below the minimum. With no earlier retiming, or a nearest one for another domain, the
// scripts run.
void FENRO_DISPATCH::run_interleave_flow()
{
    // Only after a productive retiming of the same domain: the nearest retiming algorithm before this one
    // decides.
    const auto& algorithms = m_stgy->algorithms();
    // The decrement inside the test makes the first index looked at the one before the current
    // algorithm: from 3 it visits 2, 1 and 0, and from 0 the body is skipped.
    for (unsigned i = std::min<unsigned>(m_stgy->cur_index(), static_cast<unsigned>(algorithms.size())); i-- > 0;)
    {
        const FENRO_ALGORITHM_BASE& previous = *algorithms[i];
        if (previous.GetAlgType() != static_cast<int>(FENRO_ALG_KIND::RETIME))
            continue;
        if (previous.domain().src_clock == m_domain.src_clock && previous.domain().dst_clock == m_domain.dst_clock &&
            !(previous.GetSuccessRate() > m_stgy->min_success_rate()))
            return;
        break;
    }
    const int mode = FENRO_KEYS::RUN_INTERLEAVE_FLOW.read();
    std::string main_script = read_script("fenro_interleave_tricks");
    int crit_range = FENRO_KEYS::INTERLEAVE_CRIT_RANGE.read();
    std::string tns_script = read_script("fenro_interleave_tns_tricks");
    if (mode == 1 || mode == 2)
        main_script = RESYN_BOB_MI_100;
    // Mode 1 replaces just the main script, so a crit range of -1 stays and the TNS stage is left
    // out. Mode 2 turns -1 into 200 and makes three runs: "resyn -bob -mi 100" at 0, "resyn -mi
    // 100" at 200, then the first again. An explicit 0 is kept and turns the TNS stage off.
    if (mode == 2)
    {
        tns_script = RESYN_MI_100;
        if (crit_range == -1)
            crit_range = DEFAULT_TNS_CRIT_RANGE;
    }
    fenro_parse_trick_script(main_script, 0, &m_domain);
    if (crit_range > 0)
    {
        fenro_parse_trick_script(tns_script, crit_range, &m_domain);
        fenro_parse_trick_script(main_script, 0, &m_domain);
    }
}

void FENRO_DISPATCH::run_apl_flow()
{
    const int default_mode = FENRO_KEYS::RUN_APL_FLOW.read_or(FENRO_DESIGN::Get()->get_options().apl_flow);
    std::string main_script = read_script("fenro_apl_ble_tricks");
    int crit_range = FENRO_KEYS::APL_BLE_CRIT_RANGE.read();
    std::string tns_script = read_script("fenro_apl_ble_tns_tricks");
    const int mode_override = FENRO_KEYS::RUN_POST_APL_FLOW.read();
    // The override wins unless it is -1, so a 0 there cancels a default mode of 1 and leaves the
    // scripts read from settings.
    const int mode = mode_override != -1 ? mode_override : default_mode;
    if (mode == 1)
    {
        main_script = RESYN_BOB_MI_100;
        tns_script = RESYN_MI_100;
        if (crit_range == -1)
            crit_range = DEFAULT_TNS_CRIT_RANGE;
    }
    fenro_parse_trick_script(main_script, 0, nullptr);
    run_rdup(1);
    if (crit_range > 0)
    {
        fenro_parse_trick_script(tns_script, crit_range, nullptr);
        fenro_parse_trick_script(main_script, 0, nullptr);
    }
}

// After the first legality check come the optional pre-roll and rewiring, rdup, a retiming, the
// main script and a second retiming. Up to three follow-up stages come next, each ending with the
// main script. Modes without a case keep the configured scripts and ranges.
void FENRO_DISPATCH::run_post_quench_flow()
{
    const int default_mode = FENRO_KEYS::RUN_FLOW.read_or(FENRO_DESIGN::Get()->get_options().quench_flow);
    const int pre_roll = FENRO_KEYS::DISPATCH_PRE_ROLL.read();
    const int check_legal = FENRO_KEYS::DISPATCH_CHECK_LEGAL.read();
    const bool dup_rewire = FENRO_KEYS::POST_QUENCH_DUP_REWIRE.read();
    std::string main_script = read_script("fenro_post_quench_tricks");
    int roll_crit_range = FENRO_KEYS::ROLL_CRIT_RANGE.read();
    int tns_crit_range = FENRO_KEYS::POST_QUENCH_CRIT_RANGE.read();
    std::string tns_script = read_script("fenro_post_quench_tns_tricks");
    const int retime_cr0 = FENRO_KEYS::POST_QUENCH_RETIME_CR0.read();
    const int retime_cr1 = FENRO_KEYS::POST_QUENCH_RETIME_CR1.read();
    const int retime_cr3 = FENRO_KEYS::POST_QUENCH_RETIME_CR3.read();
    const int mode_override = FENRO_KEYS::RUN_POST_QUENCH_FLOW.read();
    const int mode = mode_override != -1 ? mode_override : default_mode;

    check_labs_legal(check_legal);
    const bool late_retime = late_retime_enabled();
    switch (mode)
    {
    case 1: main_script = "roll ; mdup ; resyn -bob -ma 4"; break;
    case 2: main_script = "roll ; mdup -mi 30 ; bdup ; resyn -bob -ma 4"; break;
    case 3:
        main_script = pre_roll != 0 ? "roll ; mdup -mi 30 ; resyn -bob -ma 4" : "mdup -mi 30 ; resyn -bob -ma 4";
        // With late retiming on, the roller pass below is skipped, so 400 serves here only as a
        // positive value that opens the follow-up stage.
        if (late_retime)
            roll_crit_range = 400;
        break;
    case 4:
    case 33:
        main_script = "roll ; mdup -mi 30 ; resyn -bob -ma 4";
        tns_script = "roll ; move -mi 30";
        tns_crit_range = 100;
        if (mode == 33)
            roll_crit_range = 400;
        break;
    default: break;
    }

    if (pre_roll != 0)
        run_pre_roll();
    if (dup_rewire)
    {
        trace_step("duplicate rewiring (FENRO_DUP_REWIRE)");
        FENRO_DUP_REWIRE(m_stgy, TDC_INCR_WNS_DOMAIN{}).run_duplicate_rewiring();
    }
    run_rdup(2);
    run_late_retime(retime_cr0);
    fenro_parse_trick_script(main_script, 0, nullptr);
    bool retimed = run_late_retime(retime_cr1);
    // Without late retiming this stage depends on the roller range alone; with it, the second
    // retiming must also have returned true.
    if ((!late_retime || retimed) && roll_crit_range > 0)
    {
        if (!late_retime)
        {
            trace_step("roller TNS pass at crit range " + std::to_string(roll_crit_range) + " (FENRO_ROLLER)");
            FENRO_ROLLER roller;
            FENRO_APPLY engine;
            engine.apply_tns_one(&roller, roll_crit_range, 1, FENRO_KEYS::POST_QUENCH_NEW_TNS.read());
        }
        fenro_parse_trick_script(main_script, 0, nullptr);
        // With late retiming on, clearing this closes the cr3 stage below, which is then reached
        // only if the roller range was not positive. Without late retiming the flag is not needed
        // there.
        retimed = false;
    }
    if (tns_crit_range > 0)
    {
        fenro_parse_trick_script(tns_script, tns_crit_range, nullptr);
        fenro_parse_trick_script(main_script, 0, nullptr);
    }
    if ((!late_retime || retimed) && retime_cr3 > 0)
    {
        if (tns_crit_range > 0)
            run_late_retime(retime_cr3);
        fenro_parse_trick_script(main_script, 0, nullptr);
    }
    check_labs_legal(check_legal);
}

void FENRO_DISPATCH::run_pre_roll()
{
    trace_step("pre-roll post-DFS pass (FENRO_ROLLER)");
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    FENRO_ROLLER roller;
    FENRO_APPLY engine;
    // The engine gets the current WNS map before the pass starts. The timing update has to precede
    // the second fmax report, which is meant to show the result of the pass.
    engine.m_wns_map = tdb.get_wns_map();
    tdb.show_fmax("Before FENRO_APPLY::apply_post_dfs");
    engine.apply_post_dfs(&roller);
    tdb.update_timing();
    tdb.show_fmax("After FENRO_APPLY::apply_post_dfs");
}

// Refreshing LABs, merging registers, resetting pulse widths and inferring clock regions all come
// before the scripts, so the tricks start from the prepared design. Unmodifiable LABs are
// invalidated last, after the final script.
void FENRO_DISPATCH::run_post_route_flow()
{
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const int mode = FENRO_KEYS::RUN_POST_ROUTE_FLOW.read();
    std::string main_script = read_script("fenro_post_route_tricks");
    const int dump_labs = FENRO_KEYS::POST_ROUTE_DUMP_LABS.read();
    std::string tns_script = read_script("fenro_post_route_tns_tricks");
    const int tns_crit_range = FENRO_KEYS::POST_ROUTE_CRIT_RANGE.read();
    const int retime_cr1 = FENRO_KEYS::POST_ROUTE_RETIME_CR1.read();

    if (dump_labs != 0)
        skip_step("LAB dump (fenro_dump_labs)");
    if (design.get_lab_mgr() != nullptr && FENRO_KEYS::POST_ROUTE_USE_LCHIP.read())
        design.get_lab_mgr()->refresh();
    if (FENRO_KEYS::POST_ROUTE_PRE_MERGE.read_or(design.full_reroute()))
    {
        int merged = 0;
        for (CDB_ATOM_NODE* duplicate : design.collect_router_duplicates())
            merged += design.merge_duplicate_atom(duplicate) ? 1 : 0;
        fenro_debug_printf("Merged %d router duplicated registers", merged);
    }
    if (FENRO_KEYS::POST_ROUTE_RESET_LOCAL_CLOCK_TBFF.read())
    {
        trace_step("LAB pulse-width reset (FENRO_DESIGN::reset_lab_pulse_widths)");
        reset_lab_pulse_widths(design, true);
    }
    if (infers_clock_regions(design.get_internal_family_enum()) &&
        FENRO_KEYS::POST_ROUTE_INFER_CLOCK_REGION_CONSTRAINTS.read())
        design.infer_clock_region_constraints();
    if (mode == 1)
        main_script = "mdup -mi 100";
    else if (mode == 2)
        main_script = "mdup -mi 100 ; resyn -bob";
    // Mode 0 leaves out rdup but still runs the configured main script below.
    if (mode != 0 && FENRO_KEYS::POST_ROUTE_RUN_RDUP.read())
        run_rdup(2);
    fenro_parse_trick_script(main_script, 0, nullptr);
    if (run_late_retime(retime_cr1))
        fenro_parse_trick_script(main_script, 0, nullptr);
    // No default range is substituted here, so -1 or 0 skips the stage in every mode.
    if (tns_crit_range > 0)
    {
        fenro_parse_trick_script(tns_script, tns_crit_range, nullptr);
        fenro_parse_trick_script(main_script, 0, nullptr);
    }
    if (dump_labs != 0)
        skip_step("LAB dump (fenro_dump_labs)");
    trace_step("unmodifiable-LAB invalidation (FENRO_DESIGN::invalidate_unmodifiable_labs)");
    design.invalidate_unmodifiable_labs();
}

void FENRO_DISPATCH::run_post_route_kelo_flow()
{
    std::string script = read_script("fenro_post_route_kelo_tricks");
    // A configured script wins, and the setting is read only when there is none. If both give
    // nothing, the script stays empty and routing is not demanded.
    if (script.empty() && FENRO_KEYS::RUN_POST_ROUTE_KELO_FLOW.read() == 1)
        script = "bypass_remove; incr_route; pr_mdup; skew_opt; dsp_unpack";
    if (!script.empty())
        require_routing("Post Route (KeLo Device)");
    // The critical-path passes of this and every later phase ask for this RACAD mode.
    fenro_racad_mode = 4;
    fenro_parse_trick_script(script, 0, nullptr);
}

void FENRO_DISPATCH::run_post_route_early_kelo_flow()
{
    std::string script = read_script("fenro_post_route_early_kelo_tricks");
    // Unlike the other KeLo flow, an empty script gets the built-in one without a setting, so
    // there is always a script and routing is always required.
    if (script.empty())
        script = "incr_route; pr_mdup";
    require_routing("Post Route Early (KeLo Device)");
    fenro_parse_trick_script(script, 0, nullptr);
}
