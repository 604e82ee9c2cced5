/*
 * Keeps the process-wide state of incremental skew optimization: the mode, a few flags, the set of
 * nodes to work on, and one core with its plan. CreateSkewCore builds the pair,
 * RunIncrementalSkewOpt runs it on the collected set, and ReleaseSkewCore drops core, plan and
 * set. The state is plain statics without locking, so it must not be changed from several threads
 * at once.
 */
#include "fitter/fenro/h/fenro_incr_skew.h"

#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_skew_core.h"
#include "fitter/fenro/h/fenro_skew_kinds.h"
#include "fitter/fenro/h/fenro_skew_opt.h"
#include "fitter/fenro/h/fenro_stgy.h"

namespace
{
int s_skew_mode = 0;
bool s_skew_refresh_pending = true;
bool s_last_skew_alg = false;
bool s_ideal_clk_skew_flow = false;
FENRO_INCR_SKEW_SET s_incr_skew_set;
// The core's plan outlives the core, which keeps a pointer to it.
std::unique_ptr<FENRO_STGY> s_incr_skew_plan;
// Declared after the plan so that at program exit it is destroyed first.
std::unique_ptr<FENRO_SKEW_CORE> s_incr_skew_core;
} // namespace

int fenro_skew_mode()
{
    return s_skew_mode;
}

bool fenro_skew_refresh_pending()
{
    return s_skew_refresh_pending;
}

void fenro_set_skew_refresh_pending(bool pending)
{
    s_skew_refresh_pending = pending;
}

bool fenro_ideal_clk_skew_flow()
{
    return s_ideal_clk_skew_flow;
}

void fenro_set_ideal_clk_skew_flow(bool on)
{
    s_ideal_clk_skew_flow = on;
}

bool fenro_last_skew_alg()
{
    return s_last_skew_alg;
}

void fenro_set_last_skew_alg(bool last)
{
    s_last_skew_alg = last;
}

FENRO_INCR_SKEW_SET& fenro_incr_skew_set()
{
    return s_incr_skew_set;
}

void fenro_install_incr_skew_core(std::unique_ptr<FENRO_SKEW_CORE> core)
{
    s_incr_skew_core = std::move(core);
    s_skew_mode = FENRO_SKEW_MODE_INCREMENTAL;
}

FENRO_SKEW_CORE* fenro_incr_skew_core()
{
    return s_incr_skew_core.get();
}

void CreateSkewCore(const TDC_INCR_WNS_DOMAIN* domain, bool greedy)
{
    // Without a domain, a core installed earlier stays in place.
    if (domain == nullptr)
        return;
    auto plan = std::make_unique<FENRO_STGY>(
        greedy ? FENRO_STRATEGY_POST_ROUTE_KELO : FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL, true);
    std::unique_ptr<FENRO_SKEW_CORE> core;
    if (greedy)
        core = std::make_unique<FENRO_GREEDY_SKEW>(plan.get(), *domain);
    else
        core = std::make_unique<FENRO_GLOBAL_SKEW>(plan.get(), *domain);
    // The old core still points to the old plan, so it must go before the plan is replaced.
    s_incr_skew_core.reset();
    s_incr_skew_plan = std::move(plan);
    fenro_install_incr_skew_core(std::move(core));
}

void ReleaseSkewCore()
{
    s_skew_mode = 0;
    s_incr_skew_core.reset();
    s_incr_skew_plan.reset();
    s_incr_skew_set.clear();
}

bool RunIncrementalSkewOpt(FENRO_INCR_SKEW_ORIGIN origin)
{
    const FENRO_LOAD_SETTINGS& settings = fenro_settings();
    // Code that reads the set takes an empty one as the whole netlist, so it is refused here. This
    // return leaves the set and the mode as they were.
    if (s_incr_skew_set.empty() || settings.flow_call_post_opt_skew_opt || settings.fenro_disable_incr_skew ||
        s_incr_skew_core == nullptr)
        return false;
    s_skew_mode = FENRO_SKEW_MODE_INCREMENTAL;
    const bool changed = s_incr_skew_core->RunSkewOpt(origin);
    s_incr_skew_core->clear_incr_set_used();
    // The core stays installed, but the mode falls back to 0 and the set is emptied, so the next
    // run needs newly collected nodes.
    s_skew_mode = 0;
    s_incr_skew_set.clear();
    return changed;
}
