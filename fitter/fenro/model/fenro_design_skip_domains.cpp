/*
 * Collects the clock domains judged unlikely to meet their constraint. The configured threshold is
 * read, replaced by the default when negative and scaled for the strategy; each domain's period
 * and worst slack are then tested against it. Matching domains are added to the caller's set,
 * which is not cleared first.
 */
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_skip_domains.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg_capture.h"
#include "host/timing/h/sta.h"

namespace
{

constexpr FENRO_NUMBER_KEY SKIP_THRESHOLD = FENRO_KEYS::TIMING_OPT_SKIP_THRESHOLD;
constexpr int DEFAULT_SKIP_THRESHOLD_NS = SKIP_THRESHOLD.default_value;

} // namespace

std::int64_t fenro_skip_threshold_setting_ns()
{
    const int threshold = SKIP_THRESHOLD.read();
    if (threshold >= 0)
        return threshold;
    const CFG_LOOKUP lookup = cfg_lookup(SKIP_THRESHOLD.key);
    msg_post_warning("FENRO", "value \"" + lookup.value + "\" of key \"" + SKIP_THRESHOLD.key + "\" (" + lookup.origin +
                                  ") is negative; using the default " + std::to_string(DEFAULT_SKIP_THRESHOLD_NS));
    return DEFAULT_SKIP_THRESHOLD_NS;
}

std::int64_t fenro_skip_threshold_ns(FENRO_STRATEGY_TYPE strategy, std::int64_t threshold_ns)
{
    // The default is recognised by its value, so a threshold configured to that same number also
    // gets the fixed 12 or 25 below.
    const bool is_default = threshold_ns == DEFAULT_SKIP_THRESHOLD_NS;
    switch (strategy)
    {
    // Integer division rounds down: a non-default threshold of 70 becomes 52 here, 23 in the next
    // group and 42 for the early strategy.
    case FENRO_STRATEGY_POST_QUENCH: return threshold_ns * 3 / 4;
    case FENRO_STRATEGY_POST_ROUTE_KELO:
    case FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL:
    case FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY: return is_default ? 12 : threshold_ns / 3;
    case FENRO_STRATEGY_POST_ROUTE_EARLY: return is_default ? 25 : threshold_ns * 3 / 5;
    default: return threshold_ns;
    }
}

void FENRO_DESIGN::GetTimingOptSkipDomains(std::set<TDC_INCR_WNS_DOMAIN>& out) const
{
    const std::int64_t threshold = fenro_skip_threshold_ns(m_strategy, fenro_skip_threshold_setting_ns());
    const FENRO_WNS_MAP wns_map = m_tdb->get_wns_map();
    const TDC_CLOCK_UTIL* clocks = tdc_get_clock_util();
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
    m_tdb->get_wns_domains(domains, true);
    for (const TDC_INCR_WNS_DOMAIN& d : domains)
    {
        const auto entry = wns_map.find(d);
        // A domain without a slack entry or a latch clock offers nothing to compare.
        if (entry == wns_map.end() || d.latch_clock < 0)
            continue;
        const int period = clocks->get_period(d.latch_clock);
        const int wns = entry->second.second;
        if (!fenro_domain_unlikely_to_meet(threshold, period, wns))
            continue;
        out.insert(d);
        // A period of 2000 with a slack of -500 is reported as 400 MHz against a 500 MHz
        // constraint.
        fenro_debug_printf("WARNING: Clock: '%s', FMax: %f MHz, is unlikely to meet the %f MHz constraint with FENRO.",
                           clocks->get_clock_name(d.latch_clock), 1e6 / (period - wns), 1e6 / period);
    }
}
