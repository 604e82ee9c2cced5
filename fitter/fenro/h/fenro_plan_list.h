#pragma once
// Which algorithms a phase runs, in which order and on which timing domain: a pure function of the
// strategy, the device family and the design's domains, so that the plan and its tests share one table.

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fitter/fenro/h/fenro_strategy.h"
#include "host/timing/h/tdc_incr_domain.h"

// The algorithm classes a plan creates, with the type id each returns from GetAlgType.
enum class FENRO_ALG_KIND : int
{
    RETIME = 0,
    DISPATCH = 1,
    UNIT = 2,
    SHIFTREG = 3,
    REGPACK = 4,
    CONVEX_HULL = 5,
    QDUP = 6,
    GLOBAL_SKEW = 9,
    GREEDY_SKEW = 10,
    SKEW_BASED_RACAD = 11,
    SDUP = 12,
    HOLD_PATCH = 13,
    LUT_ROT = 16,
    PR_RESYN = 17,
    PR_RMINV = 18,
    IRTM = 19,
    WIRELUT_REMOVAL = 20,
    AIC = 21,
};

// The class name ("FENRO_RETIME", ...) and the name fenro_disable_algs_list matches ("fenro_retime", ...).
const char* fenro_alg_class_name(FENRO_ALG_KIND kind);
const char* fenro_alg_name(FENRO_ALG_KIND kind);
// Whether a plan algorithm carries this name.
bool fenro_is_algorithm_name(std::string_view name);

struct FENRO_PLAN_STEP
{
    FENRO_ALG_KIND kind;
    TDC_INCR_WNS_DOMAIN domain; // all -1: the whole design

    friend bool operator==(const FENRO_PLAN_STEP& a, const FENRO_PLAN_STEP& b)
    {
        return a.kind == b.kind && a.domain == b.domain;
    }
};

// What the list depends on, read from the configuration and the timing analysis by the plan.
struct FENRO_PLAN_INPUT
{
    FENRO_STRATEGY_TYPE strategy;
    bool kelo_family = false;
    std::vector<TDC_INCR_WNS_DOMAIN> domains{}; // D, in the analysis' order
    // The hopeless domains; asked once, and only when the list has its per-domain part.
    std::function<std::set<TDC_INCR_WNS_DOMAIN>()> skip_domains{};
    std::string unit_script{};         // fenro_run_unit_script
    bool two_round_skew = true;        // fenro_two_round_skew_opt_flow
    int iterations = 20;               // fenro_domain_max_iter
    bool early_interleave = true;      // fenro_run_early_interleave (strategy 1)
    bool do_post_apl_ble_opts = false; // the options record's flag
};

struct FENRO_PLAN_LIST
{
    std::vector<FENRO_PLAN_STEP> steps;
    // -1: none. The span from the first retiming to the last dispatch is the one the verifier covers.
    int first_retime_index = -1;
    int last_retime_index = -1;
    int last_dispatch_index = -1;
};

FENRO_PLAN_LIST fenro_plan_list(const FENRO_PLAN_INPUT& input);

// The devices whose phases run the kelo lists: family codes 28, 29, 44 and 67.
constexpr bool fenro_is_kelo_plan_family(int family)
{
    return family == 28 || family == 29 || family == 44 || family == 67;
}

// The phase name a plan carries ("FENRO::Post APL BLE", ...; "Unknown" for any other value).
const char* fenro_plan_name(FENRO_STRATEGY_TYPE strategy);
