/*
 * Checks the price that the router puts on a connection's delay, given its minimum and maximum
 * delay budgets, and the trace text that explains the price. A delay below the minimum target adds
 * a short-path cost, and the maximum delay adds a long-path cost with a quadratic part once it
 * exceeds its budget. The fixture's two helpers wrap the raw picosecond numbers, call a traced
 * function and require its untraced counterpart to give the same result. Both price with the
 * fixture's m_params, so a test changes a coefficient there before it calls them.
 */
#include <atomic>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_message_stream.h"
#include "fitter/tarvon/h/tarvon_rcv_cost.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "infra_test_support.h"

namespace {

using TARVON::COST;
using TARVON::DELAY_PICOS;
using TARVON::RCV_COST_PARAMS;
using TEST_SUPPORT::captured_debug_lines;
using Lines = std::vector<std::string>;

// The raw undefined value lets the tables below mix missing budgets with plain picosecond numbers.
constexpr std::int64_t UNDEF = DELAY_PICOS::UNDEF_VALUE;

class RcvCostTest : public tarvon_infra_test::INFRA_TEST {
protected:
    // The cost, with the trace lines it printed. Pricing takes the untraced form, which must give the cost the
    // trace reports.
    std::pair<COST, Lines> price(std::int64_t min_delay, std::int64_t max_delay, std::int64_t min_db,
                                 std::int64_t max_db)
    {
        // Drops lines captured by earlier calls, so that a table of cases can compare exact
        // traces.
        msg_clear_captured();
        COST cost;
        {
            // The scope ends before the lines are read, so that a trace line still pending in the
            // stream is emitted. The cost is declared outside to outlive it.
            TARVON::MESSAGE_STREAM stream(false, nullptr, &m_level);
            cost = TARVON::compute_rcv_delay_cost(DELAY_PICOS(min_delay), DELAY_PICOS(max_delay), DELAY_PICOS(min_db),
                                                  DELAY_PICOS(max_db), m_params, stream);
        }
        EXPECT_EQ(TARVON::rcv_delay_cost(DELAY_PICOS(min_delay), DELAY_PICOS(max_delay), DELAY_PICOS(min_db),
                                         DELAY_PICOS(max_db), m_params),
                  cost);
        return {cost, captured_debug_lines()};
    }

    COST short_path(std::int64_t min_delay, std::int64_t max_delay, std::int64_t min_db, std::int64_t max_db) const
    {
        // A default-constructed stream is disabled, so this helper checks costs without leaving
        // trace lines.
        TARVON::MESSAGE_STREAM quiet;
        const COST cost = TARVON::rcv_short_path_cost(DELAY_PICOS(min_delay), DELAY_PICOS(max_delay),
                                                      DELAY_PICOS(min_db), DELAY_PICOS(max_db), m_params, quiet);
        // The untraced form takes no maximum delay, so agreement here also shows that the maximum
        // delay has no influence on the short-path cost. The callers pass 0 for it.
        EXPECT_EQ(
            TARVON::rcv_short_path_part(DELAY_PICOS(min_delay), DELAY_PICOS(min_db), DELAY_PICOS(max_db), m_params)
                .total(),
            cost);
        return cost;
    }

    RCV_COST_PARAMS m_params;
    std::atomic<std::int32_t> m_level{0};
};

TEST_F(RcvCostTest, DefaultCoefficients)
{
    struct CASE {
        std::int64_t min_delay, max_delay, min_db, max_db;
        COST cost;
        // The expected trace in print order. The "total min delay" line appears only when the
        // minimum delay is under its budget, so the other cases list a single line.
        Lines lines;
    };
    const CASE cases[] = {
        // Slack on both sides lowers the priced delay by 2 x min(20, 200, 50).
        {120, 300, 100, 500, COST(260u), {"total max delay: 300 (-40), maxDB: 500, LPL: 260, LPQ: 0"}},
        // 20 ps too fast: SPL 60, SPQ 0.4 rounds to 0; no modifier without min slack.
        {80,
         300,
         100,
         500,
         COST(360u),
         {"total min delay: 80, minDB: 100, SPL: 60, SPQ: 0",
          "total max delay: 300 (0), maxDB: 500, LPL: 300, LPQ: 0"}},
        // The modifier is capped at 2 x 50.
        {200, 300, 100, 500, COST(200u), {"total max delay: 300 (-100), maxDB: 500, LPL: 200, LPQ: 0"}},
        // No budgets: only the linear long-path part.
        {50, 300, UNDEF, UNDEF, COST(300u), {"total max delay: 300 (0), maxDB: undef, LPL: 300, LPQ: 0"}},
        // 100 ps over the maximum budget: LPQ = 100 x 0.02 x 100.
        {100, 600, UNDEF, 500, COST(800u), {"total max delay: 600 (0), maxDB: 500, LPL: 600, LPQ: 200"}},
        {0, -5, UNDEF, UNDEF, COST(0u), {"total max delay: -5 (0), maxDB: undef, LPL: 0, LPQ: 0"}},
    };
    for (const CASE& c : cases) {
        // The last line is the long-path trace, which is present in every case and so can name the
        // one that fails.
        SCOPED_TRACE(c.lines.back());
        const auto [cost, lines] = price(c.min_delay, c.max_delay, c.min_db, c.max_db);
        EXPECT_EQ(cost, c.cost);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(RcvCostTest, HugeViolationsAreClampedInTheQuadraticParts)
{
    const auto [cost, lines] = price(0, 2000000100, 2000000000, 100);
    // Computed in float, in the same order as the formula, so that the expected value carries the
    // same rounding: about 2e16 for a violation clamped to 1e9.
    const COST long_quadratic(1e9f * 0.02f * 1e9f);
    // The clamp leaves the linear parts alone: SPL is 3 x 2000000000. LPL shows float rounding,
    // since neighbouring floats of this size are 128 apart and 2000000100 becomes 2000000128.
    EXPECT_EQ(lines, (Lines{"total min delay: 0, minDB: 2000000000, SPL: 6000000000, SPQ: 1000 (violation clamped to "
                            "1000000000)",
                            "total max delay: 2000000100 (0), maxDB: 100, LPL: 2000000128, LPQ: " +
                                std::to_string(long_quadratic.value()) + " (violation clamped to 1000000000)"}));
    EXPECT_EQ(cost, COST(6000000000u) + COST(1000u) + COST(2000000128u) + long_quadratic);
}

TEST_F(RcvCostTest, QuantisedAndGuardBandedMinimumTarget)
{
    m_params.m_mindb_quantization = 200;
    m_params.m_mindb_quantization_maxdb_ratio = 0.5f;
    m_params.m_max_delay_modifier_coef = 0;
    // target = min(200, max(100, 300 x 0.5)) = 150
    EXPECT_EQ(short_path(140, 0, 100, 300), COST(30u));
    // Reaching the target exactly is no violation. One line up, 140 misses 150 by 10 ps, which
    // costs 3 x 10 = 30.
    EXPECT_EQ(short_path(150, 0, 100, 300), COST(0u));
    // A budget above the quantisation value keeps its own target.
    EXPECT_EQ(short_path(240, 0, 250, 300), COST(30u));
    // Without a maximum budget the target stays the minimum budget.
    EXPECT_EQ(short_path(95, 0, 100, UNDEF), COST(15u));

    m_params.m_mindb_quantization_maxdb_ratio = -1;  // the quantisation value itself
    // A negative ratio takes the maximum budget out of the target, which becomes 200, so 190 is
    // again 10 ps short.
    EXPECT_EQ(short_path(190, 0, 100, 300), COST(30u));

    // With quantisation at zero the target depends on the guard band alone, although the ratio is
    // still -1 from the step above.
    m_params.m_mindb_quantization = 0;
    m_params.m_mindb_guardband = 30;  // target = max(100, 100 + 30)
    EXPECT_EQ(short_path(120, 0, 100, 300), COST(30u));
    m_params.m_short_path_const_cost = 7;  // charged only when violated
    // 10 ps short of 130 costs 30, plus the constant 7. At 130 the constant disappears together
    // with the violation.
    EXPECT_EQ(short_path(120, 0, 100, 300), COST(37u));
    EXPECT_EQ(short_path(130, 0, 100, 300), COST(0u));
}

TEST_F(RcvCostTest, ParametersReadFromTheRoutersOptions)
{
    TARVON::ROUTER_SERVICES messages;
    messages.configure("c", {{"tarvon_rcv_short_path_linear_coef", "5"}, {"tarvon_rcv_mindb_quantization", "150"}});
    // Set outside the option list and after configure, yet the read below still finds it. It
    // replaces the cap of 50 seen in the default cases.
    cfg_set_value("tarvon_rcv_max_delay_modifier_cap_off", "9");
    const RCV_COST_PARAMS params = RCV_COST_PARAMS::read(messages.config_manager(), {});
    EXPECT_FLOAT_EQ(params.m_short_path_linear_coef, 5.0f);
    EXPECT_EQ(params.m_mindb_quantization, 150);
    EXPECT_EQ(params.m_max_delay_modifier_cap_off, 9);
    // Options that nobody set keep their defaults.
    EXPECT_FLOAT_EQ(params.m_long_path_quad_coef, 0.02f);
    EXPECT_FLOAT_EQ(params.m_astar_fac, 0.3f);
    EXPECT_EQ(params.m_delay_upper_limit, 100000000);
}

}  // namespace
