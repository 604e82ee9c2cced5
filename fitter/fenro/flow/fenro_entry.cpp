/*
 * Runs one optimisation phase for a chosen strategy and returns whether it succeeded. The entry
 * function refuses unknown strategies, sets up message overrides, profiling and signals, and
 * creates the design and its helper singletons; the phase body then refreshes timing, runs the
 * plan, may repeat it after routing, and writes the reports and dumps asked for. Per-call state is
 * held by local guard objects, so early returns and exceptions undo it in reverse order of setup.
 * The phase body works on the design singleton, which must exist before it is called.
 */
#include "fitter/fenro/h/fenro_entry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_debug.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_options_print.h"
#include "fitter/fenro/h/fenro_plan_list.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_scoped_cfg.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_verilog_dumps.h"
#include "host/core/h/cfg.h"
#include "host/core/h/fitapi_msgs.h"
#include "host/core/h/gen_profile.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"

namespace
{

// Handed out by reference through fenro_disable_profile_bins_default, so code elsewhere can change
// it too. That is why the guard restores the value it found and not a fixed true.
bool s_disable_profile_bins_default = true;

bool strategy_in(FENRO_STRATEGY_TYPE strategy, std::initializer_list<FENRO_STRATEGY_TYPE> set)
{
    for (const FENRO_STRATEGY_TYPE s : set)
        if (s == strategy)
            return true;
    return false;
}

// Quietens other libraries' debug messages for the phase; the overrides end with the call.
void quieten_messages(FENRO_STRATEGY_TYPE strategy, FENRO_SCOPED_CFG& overrides)
{
    // The strategy only supplies the default here; a configured value takes precedence.
    const bool pti_off = FENRO_KEYS::DISABLE_PTI_MESSAGES.read_or(
        !strategy_in(strategy, {FENRO_STRATEGY_POST_ROUTE_KELO, FENRO_STRATEGY_POST_ROUTE_EARLY}));
    const bool post_route_off = FENRO_KEYS::DISABLE_POST_ROUTE_MESSAGES.read_or(fenro_is_post_route_strategy(strategy));
    if (!pti_off && !post_route_off)
        return;
    overrides.set("msg_debug_per_subsystem", "on");
    for (const char* key : {"u2b2_core_debug_msg_level", "u2b2_cdb_debug_msg_level", "u2b2_cfg_debug_msg_level",
                            "u2b2_routing_debug_msg_level", "pti_debug_msg_level"})
        overrides.set(key, "1");
    // Withdraws the override set last, so pti_debug_msg_level must stay at the end of the list
    // above. With post_route_off alone, the four u2b2 levels remain at 1 and the PTI level is left
    // as it was.
    if (post_route_off && !pti_off)
        overrides.pop_last();
}

// Puts the process-wide profile-bin default back however the call ends.
class PROFILE_BINS_DEFAULT_GUARD
{
public:
    // The old value is saved in the initialiser, before the body can change it. Strategies outside
    // the set leave the default as it is.
    explicit PROFILE_BINS_DEFAULT_GUARD(FENRO_STRATEGY_TYPE strategy) : m_saved(s_disable_profile_bins_default)
    {
        if (strategy_in(strategy, {FENRO_STRATEGY_POST_ROUTE_KELO, FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL,
                                   FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL}))
            s_disable_profile_bins_default = false;
    }
    ~PROFILE_BINS_DEFAULT_GUARD() { s_disable_profile_bins_default = m_saved; }
    // A copy would write the saved value back a second time, at a moment of its own.
    PROFILE_BINS_DEFAULT_GUARD(const PROFILE_BINS_DEFAULT_GUARD&) = delete;
    PROFILE_BINS_DEFAULT_GUARD& operator=(const PROFILE_BINS_DEFAULT_GUARD&) = delete;

private:
    bool m_saved;
};

// Tears the per-call singletons down when the phase ends, also by an exception.
struct DESIGN_TEARDOWN
{
    ~DESIGN_TEARDOWN() { fenro_delete_design(); }
};

// Ends the phase's profiling bin and signals the end, also when the phase throws.
class PHASE_SIGNALS
{
public:
    explicit PHASE_SIGNALS(const char* bin_name)
        : m_bin(GEN_PROFILE_BINS::open_with_tag("FENRO", bin_name, 0x7fffffff, "FENRO"))
    {
        FITAPI_MSGS_COMMON::FITAPI_FITTER_FENRO_START();
    }
    ~PHASE_SIGNALS()
    {
        // The elapsed time has to be read before the bin is closed. The cast drops any fraction of
        // a second.
        FITAPI_MSGS_COMMON::FITAPI_FITTER_FENRO_END(static_cast<int>(m_bin->get_elapsed_seconds(1, 0)));
        GEN_PROFILE_BINS::close(nullptr);
    }
    PHASE_SIGNALS(const PHASE_SIGNALS&) = delete;
    PHASE_SIGNALS& operator=(const PHASE_SIGNALS&) = delete;

private:
    GEN_PROFILE_BIN* m_bin;
};

struct POST_ROUTE_REPETITION
{
    int max_iteration; // fenro_post_route_max_iteration: passes in all, the first included
    int max_unchanged; // fenro_post_route_max_unchg_iteration: passes in a row without a better WNS cost

    // Read before the first pass, so that a value out of range stops the phase before it changes anything.
    static POST_ROUTE_REPETITION read(const FENRO_DESIGN& design)
    {
        // Two passes by default for the KeLo plan family means one repeat after the first run; one
        // pass means no repeat.
        const int default_passes = fenro_is_kelo_plan_family(design.get_internal_family_enum()) ? 2 : 1;
        return {FENRO_KEYS::POST_ROUTE_MAX_ITERATION.read_or(default_passes),
                FENRO_KEYS::POST_ROUTE_MAX_UNCHANGED_ITERATION.read()};
    }
};

// Post Route repetition: reruns the plan while the WNS cost keeps improving, under the repetition's
// overrides. A higher cost is better (it sums negative slacks; 0 when every domain meets timing).
bool repeat_post_route(FENRO_STGY& plan, FENRO_TDB_API& tdb, int start_cost, const POST_ROUTE_REPETITION& limits)
{
    const int max_iteration = limits.max_iteration;
    const int max_unchanged = limits.max_unchanged;
    const std::string list = FENRO_KEYS::POST_ROUTE_ITER_INI_LIST.read();
    FENRO_SCOPED_CFG overrides(list);
    // A configured list replaces these defaults altogether. Either way the overrides last until
    // this function returns, so they cover the repeated passes and not the first one.
    if (list.empty())
    {
        for (const char* key :
             {"fenro_pr_resyn", "fenro_lut_rot", "fenro_pr_reg_dup_to_kelo", "fenro_pr_reg_move_to_kelo"})
            overrides.set(key, "off");
        overrides.set("fenro_disable_algs_list", "fenro_useful_skew_opt");
    }
    // Starts at 1, as if one pass without gain had already been seen. With a limit of 1, a first
    // run that gained nothing ends the loop before any repeat; with a limit of 2 it is given one
    // more pass.
    int unchanged = 1;
    int previous = start_cost;
    // Starts at 1 because the caller has already made the first pass: a maximum of 3 allows two
    // repeats here.
    for (int iteration = 1; iteration < max_iteration; ++iteration)
    {
        // Measured before the pass starts, so it judges the pass before it. Iteration 1 compares
        // the caller's first run with the cost from before that run.
        const int cost = FENRO_TDB_API::get_wns_cost(tdb.get_wns_map());
        fenro_debug_printf("fenro_post_route_iteration[%d]: WNS_COST = %d", iteration, cost);
        if (cost > previous)
            unchanged = 0;
        else if (unchanged >= max_unchanged)
            break;
        else
            ++unchanged;
        // Each pass is compared with the one before it, not with the best so far. Going from -500
        // to -700 and then to -600, the last step counts as an improvement.
        previous = cost;
        // A repeated pass starts the skew core from fresh clock data unless an incremental core is active.
        if (fenro_skew_mode() != FENRO_SKEW_MODE_INCREMENTAL)
            fenro_set_skew_refresh_pending(true);
        // The last permitted pass gets 2, earlier repeats get 0, and the caller's first run gets
        // 1. If the loop breaks off early, no pass receives 2.
        if (!plan.Run(iteration == max_iteration - 1 ? 2 : 0))
            return false;
    }
    return true;
}

// The phase's atom-netlist dump file: the plan's name with each run of blanks and colons made one '_',
// then the suffix ("FENRO::Post APL BLE" -> "FENRO_Post_APL_BLE_pre.atom").
std::string netlist_dump_name(const std::string& plan_name, const char* suffix)
{
    std::string name;
    for (std::size_t i = 0; i < plan_name.size(); ++i)
    {
        const bool separator = plan_name[i] == ' ' || plan_name[i] == ':';
        // In "FENRO::Post" the first colon follows a letter and becomes '_', while the second
        // follows a colon and is dropped. The i == 0 test keeps plan_name[i - 1] in range when the
        // name starts with a separator.
        if (!separator)
            name += plan_name[i];
        else if (i == 0 || !(plan_name[i - 1] == ' ' || plan_name[i - 1] == ':'))
            name += '_';
    }
    return name + suffix;
}

// Creates the per-call singletons, runs the phase body and tears them down, also when the body throws.
bool run_with_singletons(FENRO_STRATEGY_TYPE strategy, const FENRO_OPTIONS& options)
{
    // A design that already exists is used as it stands, without applying the strategy and options
    // given here. The teardown below deletes it all the same.
    if (FENRO_DESIGN::Get() == nullptr)
        fenro_create_design(strategy, options);
    // Armed before the remaining singletons are created, so a failure while creating them still
    // tears the design down.
    const DESIGN_TEARDOWN teardown;
    if (strategy != FENRO_STRATEGY_SKEW_RACAD)
        FENRO_RACAD_MGR::create(strategy);
    // The argument is false for the same two strategies whose PTI messages stay on by default in
    // quieten_messages.
    fenro_create_amu(!strategy_in(strategy, {FENRO_STRATEGY_POST_ROUTE_KELO, FENRO_STRATEGY_POST_ROUTE_EARLY}));
    return fenro_run_phase();
}

} // namespace

bool& fenro_disable_profile_bins_default()
{
    return s_disable_profile_bins_default;
}

// These strings also become part of the Verilog dump names, so changing one renames the dumps as
// well.
const char* fenro_profile_bin_name(FENRO_STRATEGY_TYPE strategy)
{
    switch (strategy)
    {
    case FENRO_STRATEGY_POST_APL_BLE: return "FENRO Post APL-BLE";
    case FENRO_STRATEGY_POST_QUENCH: return "FENRO Post Quench";
    case FENRO_STRATEGY_PRE_APL_BLE: return "FENRO Pre APL-BLE";
    case FENRO_STRATEGY_POST_ROUTE_KELO: return "FENRO Post Route (KeLo Device)";
    case FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL: return "FENRO Post Route Wirelut Removal";
    case FENRO_STRATEGY_POST_ROUTE_EARLY: return "FENRO Post Route Early (KeLo Device)";
    case FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY: return "FENRO::Post Route greedy skew-opt";
    case FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL: return "FENRO::Post Route global skew-opt";
    case FENRO_STRATEGY_SKEW_RACAD: return "FENRO::Skew Based RACAD";
    default: return "FENRO Unknown";
    }
}

// Stops at the first misplaced atom and reports it. An atom passes with either a location index or
// non-negative coordinates; blackboxes and ports are exempt, and without an environment or netlist
// there is nothing to check, which counts as success.
bool fenro_check_all_atoms_placed()
{
    const FITCC_ENV* env = FITCC_ENV::get_env();
    const CDB_ATOM_NETLIST* netlist = env != nullptr ? env->get_atom_netlist() : nullptr;
    if (netlist == nullptr)
        return true;
    for (const CDB_ATOM_NODE* atom : netlist->nodes())
    {
        if (atom->is_blackbox() || atom->is_port() || atom->get_location_index() != CDB_ATOM_UNPLACED)
            continue;
        float x = 0.0f;
        float y = 0.0f;
        atom->get_eplace_location(x, y);
        if (x < 0.0f || y < 0.0f)
        {
            FITAPI_MSGS_COMMON::FITAPI_FITTER_FENRO_ILLEGAL_ATOM_PLACEMENT(atom->get_string_hpath());
            return false;
        }
    }
    return true;
}

// Does nothing when an AMU already exists, so use_pti_dem only matters to the call that creates
// it.
void fenro_create_amu(bool use_pti_dem)
{
    if (FENRO_AMU::Get() == nullptr)
        FENRO_AMU::create(use_pti_dem);
}

bool fenro_run_phase()
{
    // Dereferenced without a check: the caller must have created the design first.
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_TDB_API& tdb = *design.get_tdb();
    const bool report_fmax =
        FENRO_KEYS::REPORT_FMAX_PER_PHASE.read() && design.get_strategy() != FENRO_STRATEGY_SKEW_RACAD;
    // These are plain settings and not scoped overrides, so they stay on after the phase returns.
    if (FENRO_KEYS::PIECEMEAL_VERIFICATION.read())
        for (const char* key : {"fenro_irtm_dump_verilog", "fenro_rtm_dump_verilog", "fenro_soln_dump_verilog"})
            cfg_set_value(key, "on");

    const bool dump_netlist = FENRO_KEYS::DUMP_NETLIST.read();
    const POST_ROUTE_REPETITION repetition = POST_ROUTE_REPETITION::read(design);
    FENRO_STGY plan(design.get_strategy(), false);
    if (dump_netlist)
        design.dump_atom_netlist(netlist_dump_name(plan.name(), "_pre.atom").c_str());
    // Timing is brought up to date before the begin reports and the start cost are taken;
    // otherwise the plan would be measured against figures from before the latest netlist changes.
    tdb.update_timing_netlist();
    if (fenro_settings().fenro_sync_taint_mgr_after_manual_netlist_updates)
        tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
    sta_increm_update_timing();
    const bool show_stats = FENRO_KEYS::SHOW_TIMING_STATS.read();
    if (report_fmax)
        tdb.show_fmax((plan.name() + " Begin").c_str());
    if (show_stats)
        tdb.show_timing_stats((plan.name() + " Begin").c_str());

    // Must be read before the first run, because the repetition uses it to decide whether that run
    // gained anything.
    const int start_cost = FENRO_TDB_API::get_wns_cost(tdb.get_wns_map());
    bool result = plan.Run(1);
    // The repetition does not depend on the first run's result. It can turn result to false but
    // never back to true, and the end reports and dumps follow in either case.
    if (design.get_strategy() == FENRO_STRATEGY_POST_ROUTE_KELO && repetition.max_iteration > 1 &&
        !repeat_post_route(plan, tdb, start_cost, repetition))
        result = false;

    if (show_stats)
        tdb.show_timing_stats((plan.name() + " End").c_str());
    if (report_fmax)
        tdb.show_fmax((plan.name() + " End").c_str());

    if ((FENRO_KEYS::REPORT_FMAX_POST_BLE_RACAD.read() && plan.stgy() == FENRO_STRATEGY_POST_APL_BLE) ||
        (plan.stgy() == FENRO_STRATEGY_POST_ROUTE_KELO && FENRO_KEYS::REPORT_FMAX_POST_ROUTE_RACAD.read()))
    {
        // The RACAD is in place only for this one Fmax report and is removed straight after it.
        FENRO_RACAD_MGR::request_racad(true, FENRO_RACAD_MGR::SKEW_BASED_MODE);
        tdb.show_fmax("After Fenro Post-BLE/ROUTE RACAD");
        FENRO_RACAD_MGR::remove_racad();
    }
    if (design.get_strategy() == FENRO_STRATEGY_POST_ROUTE_KELO && FENRO_KEYS::DUMP_CLOCK_SKEW_VALUES.read())
        fenro_dump_skew_values();
    if (dump_netlist)
        design.dump_atom_netlist(netlist_dump_name(plan.name(), "_post.atom").c_str());
    return result;
}

bool fenro(FENRO_STRATEGY_TYPE strategy, FENRO_OPTIONS options)
{
    // A value outside the enumeration cannot come from the host's flow; refuse it before anything changes.
    if (fenro_plan_name(strategy) == std::string_view("Unknown"))
    {
        msg_post_warning("FENRO", "fenro: unknown strategy value " + std::to_string(static_cast<int>(strategy)));
        return false;
    }
    // Declared before signals and therefore destroyed after it, so the end signal is still sent
    // under the quietened message levels.
    FENRO_SCOPED_CFG message_overrides;
    const PHASE_SIGNALS signals(fenro_profile_bin_name(strategy));
    quieten_messages(strategy, message_overrides);
    const PROFILE_BINS_DEFAULT_GUARD profile_bins(strategy);
    // Returning here still sends the end signal and restores the settings, since the guards above
    // already exist.
    if (strategy == FENRO_STRATEGY_POST_APL_BLE && !fenro_check_all_atoms_placed())
        return false;

    // The Verilog dumps before and after the phase carry the bin name ("_golden_FENRO_Post_APL-BLE").
    const bool dump_verilog = FENRO_KEYS::DUMP_VERILOG_FOR_VERIFICATION.read();
    std::string verilog_tag = fenro_profile_bin_name(strategy);
    // Only blanks are replaced, unlike in netlist_dump_name, so colons survive: "FENRO::Skew Based
    // RACAD" becomes "FENRO::Skew_Based_RACAD".
    std::replace(verilog_tag.begin(), verilog_tag.end(), ' ', '_');
    if (dump_verilog)
        fenro_dump_verification_verilog(("_golden_" + verilog_tag).c_str());

    if (fenro_msg_debug_enabled(FENRO_DEBUG_LEVEL))
        msg_local_vdebug_no_checking_impl(
            "FENRO", "%s",
            FENRO::safe_sprintf("Starting FENRO with options: %s", fenro_options_to_string(options)).c_str());
    const bool result = run_with_singletons(strategy, options);
    // The per-call singletons are already torn down by now. A failed phase leaves only the
    // "_golden_" dump, with no "_revised_" one to compare it with.
    if (result && dump_verilog)
        fenro_dump_verification_verilog(("_revised_" + verilog_tag).c_str());
    return result;
}
