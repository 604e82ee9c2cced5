/*
 * Turns a strategy and its settings into an ordered list of steps, each an algorithm kind with a
 * clock domain, and maps kinds and strategies to names. fenro_plan_list tries the unit script
 * first, then the strategies with a short plan of their own, and leaves the rest to
 * PLAN_BUILDER::build_general. Nothing is executed here; the order of the add calls is the order
 * of the plan. The name lookups share one table, which also decides what counts as an algorithm
 * name.
 */
#include "fitter/fenro/h/fenro_plan_list.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"

namespace
{

// A default-constructed domain marks a step that is not tied to one clock pair.
constexpr TDC_INCR_WNS_DOMAIN WHOLE_DESIGN{};

struct PLAN_BUILDER
{
    const FENRO_PLAN_INPUT& in;
    FENRO_PLAN_LIST list;
    // Stays empty unless build_general fills it on its domain-specific path, so skipped() is false
    // for every domain until then.
    std::set<TDC_INCR_WNS_DOMAIN> skip;

    void add(FENRO_ALG_KIND kind, const TDC_INCR_WNS_DOMAIN& domain = WHOLE_DESIGN)
    {
        list.steps.push_back({kind, domain});
    }
    // Repeats stay together by domain: domains A and B with two iterations give A, A, B, B. The
    // skip set is not consulted, and zero iterations add nothing.
    void add_per_domain(FENRO_ALG_KIND kind)
    {
        for (const TDC_INCR_WNS_DOMAIN& d : in.domains)
            for (int i = 0; i < in.iterations; ++i)
                add(kind, d);
    }
    bool skipped(const TDC_INCR_WNS_DOMAIN& d) const { return skip.contains(d); }
    int length() const { return static_cast<int>(list.steps.size()); }

    void build_general();
};

// Every general plan opens with a whole-design SDUP. Plans that are not domain-specific add two
// more whole-design steps and end; the others continue with per-domain work, followed by closing
// steps that depend on the strategy.
void PLAN_BUILDER::build_general()
{
    const FENRO_STRATEGY_TYPE s = in.strategy;
    // The post-APL strategy is per-domain only with early_interleave; the pre-APL and post-route
    // KeLo strategies always are, and the remaining ones never.
    const bool domain_specific = s == FENRO_STRATEGY_POST_APL_BLE
                                     ? in.early_interleave
                                     : s == FENRO_STRATEGY_PRE_APL_BLE || s == FENRO_STRATEGY_POST_ROUTE_KELO;
    add(FENRO_ALG_KIND::SDUP);
    if (!domain_specific)
    {
        if (s == FENRO_STRATEGY_POST_APL_BLE)
        {
            add(FENRO_ALG_KIND::RETIME);
            add(FENRO_ALG_KIND::DISPATCH);
        }
        else
        {
            add(FENRO_ALG_KIND::DISPATCH);
            add(FENRO_ALG_KIND::HOLD_PATCH);
        }
        return;
    }
    fenro_debug_printf("Using Domain-specific optimization.");
    if (s == FENRO_STRATEGY_POST_APL_BLE)
    {
        add(FENRO_ALG_KIND::REGPACK);
        add(FENRO_ALG_KIND::QDUP);
    }
    // The callback is optional and is called at most once, after the whole-design plans have
    // already returned.
    if (in.skip_domains)
        skip = in.skip_domains();
    const bool post_route = s == FENRO_STRATEGY_POST_ROUTE_KELO;
    if (post_route && in.kelo_family)
    {
        // This first skew round covers all domains, including those in the skip set; the later
        // round in the main domain loop leaves the skipped ones out.
        if (in.two_round_skew)
            add_per_domain(FENRO_ALG_KIND::GREEDY_SKEW);
        add(FENRO_ALG_KIND::IRTM);
        for (const TDC_INCR_WNS_DOMAIN& d : in.domains)
        {
            if (skipped(d))
                continue;
            add(FENRO_ALG_KIND::LUT_ROT, d);
            add(FENRO_ALG_KIND::PR_RESYN, d);
            add(FENRO_ALG_KIND::PR_RMINV, d);
        }
        add(FENRO_ALG_KIND::DISPATCH);
        add(FENRO_ALG_KIND::WIRELUT_REMOVAL);
    }
    for (const TDC_INCR_WNS_DOMAIN& d : in.domains)
    {
        if (skipped(d))
            continue;
        if (post_route)
        {
            // Without the KeLo family a post-route domain adds no step here, so that plan is just
            // SDUP and the closing AIC.
            if (in.kelo_family)
                for (int i = 0; i < in.iterations; ++i)
                    add(FENRO_ALG_KIND::GREEDY_SKEW, d);
            continue;
        }
        // Taken before the first RETIME is added, so the length equals the index that step will
        // get. Later domains find it set and leave it alone.
        if (list.first_retime_index == -1)
            list.first_retime_index = length();
        for (int i = 0; i < in.iterations; ++i)
        {
            add(FENRO_ALG_KIND::RETIME, d);
            add(FENRO_ALG_KIND::DISPATCH, d);
        }
        // Each domain overwrites both, so the last domain not skipped wins; this relies on at
        // least one iteration. With SDUP, REGPACK and QDUP at 0 to 2 and two iterations, the first
        // domain fills 3 to 6: the length is 7, the last retime 5 and the last dispatch 6.
        list.last_retime_index = length() - 2;
        list.last_dispatch_index = length() - 1;
    }
    if (s == FENRO_STRATEGY_POST_APL_BLE)
    {
        add(FENRO_ALG_KIND::DISPATCH);
        if (in.do_post_apl_ble_opts)
        {
            add(FENRO_ALG_KIND::SHIFTREG);
            add(FENRO_ALG_KIND::CONVEX_HULL);
        }
        add(FENRO_ALG_KIND::AIC);
    }
    else if (post_route)
    {
        add(FENRO_ALG_KIND::AIC);
    }
}

} // namespace

FENRO_PLAN_LIST fenro_plan_list(const FENRO_PLAN_INPUT& input)
{
    PLAN_BUILDER b{input, {}, {}};
    // A unit script overrides the strategy: the plan is then the single UNIT step.
    if (!input.unit_script.empty())
    {
        b.add(FENRO_ALG_KIND::UNIT);
        return b.list;
    }
    switch (input.strategy)
    {
    case FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL: b.add(FENRO_ALG_KIND::WIRELUT_REMOVAL); return b.list;
    case FENRO_STRATEGY_POST_ROUTE_EARLY:
        // Outside the KeLo family this strategy has an empty plan, whereas the skew strategies
        // below fall through to the general plan in that case.
        if (!input.kelo_family)
            return b.list;
        for (const TDC_INCR_WNS_DOMAIN& d : input.domains)
        {
            b.add(FENRO_ALG_KIND::LUT_ROT, d);
            b.add(FENRO_ALG_KIND::PR_RESYN, d);
        }
        b.add(FENRO_ALG_KIND::DISPATCH);
        return b.list;
    case FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY:
    case FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL:
    case FENRO_STRATEGY_SKEW_RACAD:
        if (input.kelo_family)
        {
            b.add_per_domain(input.strategy == FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY ? FENRO_ALG_KIND::GREEDY_SKEW
                             : input.strategy == FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL
                                 ? FENRO_ALG_KIND::GLOBAL_SKEW
                                 : FENRO_ALG_KIND::SKEW_BASED_RACAD);
            return b.list;
        }
        break;
    default: break;
    }
    b.build_general();
    return b.list;
}

namespace
{

struct ALG_INFO
{
    FENRO_ALG_KIND kind;
    const char* class_name;
    const char* name;
};

// The skew classes carry the skew core's name, so one disabled name covers every skew instance.
constexpr ALG_INFO ALGORITHMS[] = {
    {FENRO_ALG_KIND::RETIME, "FENRO_RETIME", "fenro_retime"},
    {FENRO_ALG_KIND::DISPATCH, "FENRO_DISPATCH", "Flow Dispatch"},
    {FENRO_ALG_KIND::UNIT, "FENRO_UNIT", "Unit Tester"},
    {FENRO_ALG_KIND::SHIFTREG, "FENRO_SHIFTREG", "Flow ShiftReg"},
    {FENRO_ALG_KIND::REGPACK, "FENRO_REGPACK", "Flow RegPack"},
    {FENRO_ALG_KIND::CONVEX_HULL, "FENRO_CONVEX_HULL", "Flow Convex Hull"},
    {FENRO_ALG_KIND::QDUP, "FENRO_QDUP", "Flow QDUP"},
    {FENRO_ALG_KIND::GLOBAL_SKEW, "FENRO_GLOBAL_SKEW", "fenro_useful_skew_opt"},
    {FENRO_ALG_KIND::GREEDY_SKEW, "FENRO_GREEDY_SKEW", "fenro_useful_skew_opt"},
    {FENRO_ALG_KIND::SKEW_BASED_RACAD, "FENRO_SKEW_BASED_RACAD", "fenro_useful_skew_opt"},
    {FENRO_ALG_KIND::SDUP, "FENRO_SDUP", "fenro_sdup"},
    {FENRO_ALG_KIND::HOLD_PATCH, "FENRO_HOLD_PATCH", "fenro_hold_patch"},
    {FENRO_ALG_KIND::LUT_ROT, "FENRO_LUT_ROT", "fenro_lut_rot"},
    {FENRO_ALG_KIND::PR_RESYN, "FENRO_PR_RESYN", "fenro_pr_resyn"},
    {FENRO_ALG_KIND::PR_RMINV, "FENRO_PR_RMINV", "fenro_pr_rminv"},
    {FENRO_ALG_KIND::IRTM, "FENRO_IRTM", "fenro_irtm"},
    {FENRO_ALG_KIND::WIRELUT_REMOVAL, "FENRO_WIRELUT_REMOVAL", "fenro_wirelut_removal"},
    {FENRO_ALG_KIND::AIC, "FENRO_AIC", "aic"},
};

// A linear search that treats a missing kind as an internal error, so a new FENRO_ALG_KIND needs a
// row in ALGORITHMS before its name is asked for.
const ALG_INFO& info(FENRO_ALG_KIND kind)
{
    for (const ALG_INFO& alg : ALGORITHMS)
        if (alg.kind == kind)
            return alg;
    FENRO_INTERNAL_ERROR("known algorithm kind");
}

} // namespace

const char* fenro_alg_class_name(FENRO_ALG_KIND kind)
{
    return info(kind).class_name;
}

const char* fenro_alg_name(FENRO_ALG_KIND kind)
{
    return info(kind).name;
}

// Compares exactly, case included, with the name column and not the class name: "fenro_retime" is
// known, "FENRO_RETIME" is not.
bool fenro_is_algorithm_name(std::string_view name)
{
    for (const ALG_INFO& alg : ALGORITHMS)
        if (name == alg.name)
            return true;
    return false;
}

const char* fenro_plan_name(FENRO_STRATEGY_TYPE strategy)
{
    switch (strategy)
    {
    case FENRO_STRATEGY_POST_APL_BLE: return "FENRO::Post APL BLE";
    case FENRO_STRATEGY_POST_CLUSTER: return "FENRO::Post Cluster";
    case FENRO_STRATEGY_POST_LEGALIZER: return "FENRO::Post Legalizer";
    case FENRO_STRATEGY_POST_QUENCH: return "FENRO::Post Quench";
    case FENRO_STRATEGY_PRE_APL_BLE: return "FENRO::Pre APL BLE";
    case FENRO_STRATEGY_POST_ROUTE_KELO: return "FENRO::Post Route (KeLo Device)";
    case FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL: return "FENRO::Post Route Wirelut Removal Only";
    case FENRO_STRATEGY_POST_ROUTE_EARLY: return "FENRO::Post Route Early (KeLo Device)";
    case FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY: return "FENRO::Post Route greedy skew-opt";
    case FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL: return "FENRO::Post Route global skew-opt";
    case FENRO_STRATEGY_SKEW_RACAD: return "FENRO::Skew Based RACAD";
    }
    // Reached for a strategy value without a case above.
    return "Unknown";
}
