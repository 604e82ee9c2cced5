/*
 * Picks the optimisation flow that fits the current strategy, device family and on/off settings,
 * and supplies steps for such flows to use. Run tests the family first, then the two APL
 * strategies, then placement fix-up, and only then the remaining strategies, so an earlier match
 * hides a later one. Trick scripts are turned into solution generators that a FENRO_APPLY engine
 * runs over critical paths or a crit range. Duplication and late retiming are switched by their
 * own settings, read when the step is reached.
 */
#include "fitter/fenro/h/fenro_dispatch.h"

#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_hfs.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_qdup.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_retime_keys.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_trick_generator.h"
#include "fitter/fenro/h/fenro_trick_script.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/msg.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"

// A list of accepted values: a family not named here gets false, and Run then does nothing for it.
bool fenro_dispatch_supports_family(int family)
{
    switch (family)
    {
    case 15:
    case 28:
    case 29:
    case 44:
    case 52:
    case 54:
    case 67: return true;
    default: return false;
    }
}

// These switches are read once, so a setting changed after construction does not affect this
// object.
FENRO_DISPATCH::FENRO_DISPATCH(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain)
    : FENRO_ALGORITHM_BASE(stgy, domain, "Flow Dispatch"), m_run_post_quench(FENRO_KEYS::RUN_POST_QUENCH.read()),
      m_run_post_route(FENRO_KEYS::RUN_POST_ROUTE.read()), m_run_post_ble(FENRO_KEYS::RUN_POST_BLE.read()),
      m_run_pre_apl(FENRO_KEYS::RUN_PRE_APL.read()), m_post_route_kelo(FENRO_KEYS::POST_ROUTE_KELO.read()),
      m_post_route_early_kelo(FENRO_KEYS::POST_ROUTE_EARLY_KELO.read())
{
}

// Returns true on every path, also when the family has no flow or the flow is switched off, so the
// result does not tell whether anything ran.
bool FENRO_DISPATCH::Run()
{
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const int family = design.get_internal_family_enum();
    if (!fenro_dispatch_supports_family(family))
    {
        fenro_debug_printf("Flow Dispatch: no flow for device family %d", family);
        return true;
    }
    // A domain with both clocks at -1 names no clock pair and stands for the whole design.
    const bool whole_design = m_domain.src_clock == -1 && m_domain.dst_clock == -1;
    // A strategy whose switch is off leaves this block with break rather than return, so it can
    // still reach the post-route flow below when the design is in placement fix-up.
    switch (m_stgy->stgy())
    {
    case FENRO_STRATEGY_PRE_APL_BLE:
        if (!m_run_pre_apl)
            break;
        // This strategy works on one clock domain at a time, so a whole-design call is a caller
        // error.
        if (whole_design)
            FENRO_INTERNAL_ERROR("m_domain.is_valid()");
        run_interleave_flow();
        return true;
    case FENRO_STRATEGY_POST_APL_BLE:
        if (!m_run_post_ble)
            break;
        if (whole_design)
            run_apl_flow();
        else
            run_interleave_flow();
        return true;
    default: break;
    }
    // Placement fix-up goes ahead of the strategy: a post-quench call on such a design runs the
    // post-route flow if that is switched on.
    if (design.is_place_fixup() && m_run_post_route)
    {
        run_post_route_flow();
        return true;
    }
    switch (m_stgy->stgy())
    {
    case FENRO_STRATEGY_POST_QUENCH:
        if (!m_run_post_quench)
            break;
        trace_step("cluster-location sync (FENRO_DESIGN::sync_cluster_locations)");
        design.sync_cluster_locations(m_stgy->stgy());
        // Timing is refreshed after the locations are synchronised and before the flow starts, so
        // the flow does not decide on delays of the old locations.
        design.get_tdb()->full_timing_refresh();
        run_post_quench_flow();
        break;
    case FENRO_STRATEGY_POST_ROUTE_KELO:
        if (m_post_route_kelo)
            run_post_route_kelo_flow();
        break;
    case FENRO_STRATEGY_POST_ROUTE_EARLY:
        if (m_post_route_early_kelo)
            run_post_route_early_kelo_flow();
        break;
    default: break;
    }
    return true;
}

// Removes the quotes in the caller's own string, so the script is changed on return. An empty
// script does nothing.
void FENRO_DISPATCH::fenro_parse_trick_script(std::string& script, int crit_range, const TDC_INCR_WNS_DOMAIN* domain)
{
    if (script.empty())
        return;
    fenro_unquote_trick_script(script);
    const int family = FENRO_DESIGN::Get()->get_internal_family_enum();
    const std::vector<FENRO_TRICK> tricks = fenro_parse_tricks(script, family, "trick script \"" + script + "\"");
    if (domain != nullptr && crit_range < 1)
        fenro_debug_printf("Trick script \"%s\" crit range %d domain {%d,%d}", script, crit_range, domain->src_clock,
                           domain->dst_clock);
    else
        fenro_debug_printf("Trick script \"%s\" crit range %d", script, crit_range);
    // Owns the generators, while the list given to the engine holds plain pointers. Being declared
    // before the engine, it is destroyed after it, so the pointers stay valid throughout.
    std::vector<std::unique_ptr<FENRO_SOLN_GENERATOR>> owned;
    FENRO_GENERATOR_LIST generators;
    std::string missing;
    for (const FENRO_TRICK& trick : tricks)
    {
        std::unique_ptr<FENRO_SOLN_GENERATOR> generator = fenro_make_trick_generator(trick);
        // A trick without a generator does not stop the script: the names are collected for one
        // message and the other tricks run in their given order.
        if (generator == nullptr)
        {
            missing += (missing.empty() ? "" : ", ") + std::string(trick.keyword->keyword) + " (" +
                       trick.keyword->generator + ")";
            continue;
        }
        generators.push_back(generator.get());
        owned.push_back(std::move(generator));
    }
    if (!missing.empty())
        skip_step("trick script \"" + script + "\": " + missing);
    if (generators.empty())
        return;
    FENRO_APPLY engine;
    // A crit range below 1 selects the critical-path pass, the only one that gets the domain. From
    // 1 upwards a single iteration of the newer TNS pass runs and the domain is not used.
    if (crit_range < 1)
        engine.apply_crit_paths(generators, domain);
    else
        engine.apply_tns(generators, crit_range, 1, true);
}

// Kind 1 is the early pass and kind 2 the late one. The setting names the kind to run, and 3 means
// both: with 2 set, a call for kind 1 returns at once.
void FENRO_DISPATCH::run_rdup(int kind)
{
    const int value = FENRO_KEYS::RUN_RDUP.read_or(FENRO_DESIGN::Get()->get_options().rdup);
    if (value != kind && value != 3)
        return;
    // For the early pass this choice wins if both engines are switched on. If none is switched on,
    // nothing runs.
    if (kind == 1 && FENRO_KEYS::EARLY_RDUP_USE_QDUP.read())
    {
        // One distance-trigger pass over the whole design.
        trace_step("early register duplication (FENRO_QDUP)");
        FENRO_QDUP qdup(m_stgy, TDC_INCR_WNS_DOMAIN{});
        qdup.run_qdup(0, false, false, false);
    }
    else if ((kind == 1 && FENRO_KEYS::EARLY_RDUP_USE_HFS.read()) ||
             (kind == 2 && FENRO_KEYS::LATE_RDUP_USE_HFS.read()))
    {
        trace_step(kind == 1 ? "early register duplication (FENRO_HFS)" : "late register duplication (FENRO_HFS)");
        FENRO_HFS().run(kind == 1);
    }
}

// True only if retiming ran and had a success rate above zero; a crit range below 1 or a disabled
// setting gives false without touching the design.
bool FENRO_DISPATCH::run_late_retime(int crit_range)
{
    if (crit_range < 1 || !late_retime_enabled())
        return false;
    trace_step("late retiming at crit range " + std::to_string(crit_range) + " (FENRO_RETIME)");
    const bool use_skews = cfg_is_on("fenro_late_retime_use_skews");
    if (use_skews)
        FENRO_RACAD_MGR::request_racad(true, cfg_is_on("flow_call_global_skew_opt", false) ? 5 : 3);
    float rate = 0.0f;
    {
        // The inner block ends the life of the retimer before timing is refreshed and the skew
        // request is removed, which is why the rate is copied out first.
        FENRO_RETIME retime(m_stgy, TDC_INCR_WNS_DOMAIN{});
        retime.set_late_pass(crit_range, FENRO_KEYS::RETIME_LATE_FLOP_RANGE.read());
        retime.Run();
        rate = retime.GetSuccessRate();
    }
    FENRO_DESIGN::Get()->get_tdb()->full_timing_refresh();
    if (use_skews)
        FENRO_RACAD_MGR::remove_racad();
    return rate > 0.0f;
}

// Parses an unquoted copy only for the checks the parser makes, with key, value and origin as
// context, and drops the tricks. The returned text still has its quotes, which
// fenro_parse_trick_script removes itself.
std::string FENRO_DISPATCH::read_script(std::string_view key) const
{
    const CFG_LOOKUP lookup = cfg_lookup(key);
    std::string unquoted = lookup.value;
    fenro_unquote_trick_script(unquoted);
    fenro_parse_tricks(unquoted, FENRO_DESIGN::Get()->get_internal_family_enum(),
                       std::string(key) + " = " + lookup.value + " (" + lookup.origin + ")");
    return lookup.value;
}

bool FENRO_DISPATCH::late_retime_enabled()
{
    return FENRO_KEYS::RUN_LATE_RETIME.read_or(FENRO_DESIGN::Get()->get_options().late_retime);
}

// Goes out as a regular message, whereas trace_step writes debug text only.
void FENRO_DISPATCH::skip_step(std::string_view step)
{
    MSG_POST().post("FENRO", "Flow Dispatch: " + std::string(step) + " not built yet; skipped");
}

void FENRO_DISPATCH::trace_step(std::string_view step)
{
    fenro_debug_printf("Flow Dispatch step: %s", std::string(step));
}

// Level 0 does nothing. Any other level evaluates the LABs, but only level 3 turns an illegal one
// into an internal error; level 2 also reports the dump as skipped.
void FENRO_DISPATCH::check_labs_legal(int check_legal)
{
    if (check_legal == 0)
        return;
    if (check_legal == 2)
        skip_step("LAB dump (fenro_dump_labs)");
    if (!FENRO_DESIGN::Get()->all_labs_legal() && check_legal == 3)
        FENRO_INTERNAL_ERROR("all_legal");
}

// A missing database entry, missing routing and empty routing are treated alike. It throws an
// input error rather than an internal one, as the cause is running the flow too early.
void FENRO_DISPATCH::require_routing(const char* phase)
{
    const CDB_CHIP_DB_ENTRY* entry = FENRO_DESIGN::Get()->get_chip_db_entry();
    const CDB_RE_ROUTING* routing = entry != nullptr ? entry->get_routing() : nullptr;
    if (routing == nullptr || routing->size() == 0)
        throw HOST_INPUT_ERROR(std::string("fenro ") + phase +
                               " flow: the design is not routed; the flow runs after routing");
}
