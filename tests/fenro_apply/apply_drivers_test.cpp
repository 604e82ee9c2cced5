#include "tests/fenro_apply/apply_fixture.h"

#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "host/core/h/cfg.h"
#include "tests/support/load_setting_override.h"

#include <gtest/gtest.h>

namespace {
// The per-domain and TNS passes on the model design before routing, with generators whose solutions the
// tests script.
class ApplyDrivers : public ApplyStep {
protected:
    ApplyDrivers()
    {
        std::vector<TDC_INCR_WNS_DOMAIN> domains;
        tdb->get_wns_domains(domains, false);
        EXPECT_FALSE(domains.empty());
        domain = domains.front();
    }
    // Proposes `per_driver` solutions for every driver, each made by `make` (driver index, solution index).
    SCRIPTED_GENERATOR every_driver(int per_driver, std::function<std::unique_ptr<TEST_SOLN>(int, int)> make)
    {
        return SCRIPTED_GENERATOR(
            [per_driver, make](const FENRO_APPLY_DRIVER& driver, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& list) {
                for (int i = 0; i < per_driver; ++i) list.push_back(make(driver.m_index, i));
            });
    }
    // Kept without any change: an area gain needs no timing gain.
    std::unique_ptr<TEST_SOLN> kept_unchanged(std::string label = "KEPT")
    {
        auto made = scripted(std::move(label), [] { return true; });
        made->m_area = -1;
        return made;
    }
    // Kept, and the WNS cost rises by `gain` ps (a longer clock period).
    std::unique_ptr<TEST_SOLN> kept_raising(int gain)
    {
        auto made = scripted("RAISE", [this, gain] {
            period += gain;
            tdb->get_timing_netlist()->set_clock_period(0, period);
            sta_full_update_timing();
            return true;
        });
        made->m_area = -1;
        return made;
    }

    TDC_INCR_WNS_DOMAIN domain;
    int period = 300;
};

TEST_F(ApplyDrivers, DriverCountLimitEndsThePassBeforeAnyTry)
{
    SCRIPTED_GENERATOR script = every_driver(1, [&](int, int) { return scripted("REJECTED", [] { return false; }); });
    int drivers = 0;
    {
        const TEST_SUPPORT::LOAD_SETTING_OVERRIDE off(&FENRO_LOAD_SETTINGS::fenro_max_driver_count, 0);
        EXPECT_FALSE(engine->apply_generator(&script, domain));
        drivers = script.m_generated;
    }
    ASSERT_GE(drivers, 2);
    EXPECT_EQ(static_cast<int>(tried.size()), drivers);
    for (const int limit : {drivers - 1, drivers}) {
        SCOPED_TRACE(limit);
        const TEST_SUPPORT::LOAD_SETTING_OVERRIDE max(&FENRO_LOAD_SETTINGS::fenro_max_driver_count, limit);
        engine = new_engine();
        script.m_generated = 0;
        tried.clear();
        EXPECT_FALSE(engine->apply_generator(&script, domain));
        EXPECT_EQ(script.m_generated, limit == drivers ? drivers : 0);
        EXPECT_EQ(static_cast<int>(tried.size()), script.m_generated);
        EXPECT_TRUE(engine->m_drivers.empty());
    }
}

// "-bob" with a batch limit of 8 and 5 solutions per driver: the batch stops after the second driver (10
// waiting) and all 10 are tried, largest margin first.
TEST_F(ApplyDrivers, BatchOfSeveralDriversStopsPastTheLimitAndIsTriedSorted)
{
    cfg_set_value("fenro_apply_max_bob", "8");
    engine = new_engine();
    SCRIPTED_GENERATOR script = every_driver(5, [&](int driver, int i) {
        const int margin = i * 10 + driver;  // interleaves the two drivers' solutions once sorted
        return scripted(
            std::to_string(margin), [] { return false; }, margin);
    });
    script.m_apply_per_driver = false;
    EXPECT_FALSE(engine->apply_generator(&script, domain));
    EXPECT_EQ(script.m_generated, 2);
    EXPECT_EQ(tried, (std::vector<std::string>{"41", "40", "31", "30", "21", "20", "11", "10", "1", "0"}));
    EXPECT_TRUE(engine->m_solutions.empty());
}

// With "-ma" 1 each per-generator pass makes one iteration even after a kept solution, and a domain whose
// kept solutions leave the WNS cost unchanged stops after the fifth iteration.
TEST_F(ApplyDrivers, DomainStopsAfterFiveIterationsWithoutGain)
{
    SCRIPTED_GENERATOR script = every_driver(1, [&](int, int) { return kept_unchanged(); });
    script.m_ma_value = 1;
    EXPECT_TRUE(engine->apply_domain({&script}, domain));
    EXPECT_EQ(script.m_generated, 5);
    EXPECT_EQ(engine->accepted_count(), 5);
    EXPECT_EQ(engine->m_pass_context, nullptr);
}

// Iterations that raise the WNS cost do not reset the count: raising and keeping in turn, the domain stops
// after the tenth iteration (the fifth that kept it).
TEST_F(ApplyDrivers, ImprovingIterationsDoNotResetTheCount)
{
    int made = 0;
    SCRIPTED_GENERATOR script =
        every_driver(1, [&](int, int) { return made++ % 2 == 0 ? kept_raising(10) : kept_unchanged(); });
    script.m_ma_value = 1;
    const int start = cost();
    EXPECT_TRUE(engine->apply_domain({&script}, domain));
    EXPECT_EQ(script.m_generated, 10);
    EXPECT_EQ(cost(), start + 50);
}

// Without "-ma" a per-generator pass iterates while it keeps something: every driver is kept once (its atom
// is marked before the try) and the pass ends when no unmarked driver is left.
TEST_F(ApplyDrivers, PassIteratesUntilNothingIsKept)
{
    SCRIPTED_GENERATOR script = every_driver(1, [&](int, int) { return kept_unchanged(); });
    EXPECT_TRUE(engine->apply_generator(&script, domain));
    EXPECT_GE(engine->accepted_count(), 1);
    EXPECT_EQ(script.m_generated, engine->accepted_count()) << "one driver per iteration, then none";
}

// The newer TNS pass stops after five passes without WNS gain: with kept atoms left unmarked every pass
// keeps a solution of each candidate again. The older one repeats until a repetition keeps nothing: each
// driver, marked before its try, is kept once.
TEST_F(ApplyDrivers, TnsPassesStopByTheirOwnRules)
{
    cfg_set_value("fenro_tns_only_neg", "0");
    engine = new_engine();
    SCRIPTED_GENERATOR newer = every_driver(1, [&](int, int) { return kept_unchanged(); });
    newer.m_marks_before_try = false;
    EXPECT_TRUE(engine->apply_tns_inner_new(&newer, 1000000));
    ASSERT_GT(newer.m_generated, 0);
    EXPECT_EQ(newer.m_generated % 5, 0);
    EXPECT_EQ(engine->accepted_count(), newer.m_generated);
    EXPECT_TRUE(engine->m_tns_oterms.empty());

    engine = new_engine();
    SCRIPTED_GENERATOR older = every_driver(1, [&](int, int) { return kept_unchanged(); });
    EXPECT_TRUE(engine->apply_tns_inner(&older, 1000000));
    EXPECT_GT(older.m_generated, 0);
    EXPECT_EQ(engine->accepted_count(), older.m_generated) << "every driver once";
    EXPECT_EQ(engine->m_marked, nullptr);

    SCRIPTED_GENERATOR unused = every_driver(1, [&](int, int) { return kept_unchanged(); });
    EXPECT_FALSE(engine->apply_tns_outer({}, 1000000, 3, true));
    EXPECT_FALSE(engine->apply_tns_outer({&unused}, 1000000, 0, true));
    EXPECT_EQ(unused.m_generated, 0);
}

// With fenro_tns_only_neg on (the default) only failing nodes are worked on: at a clock every path meets,
// nothing is.
TEST_F(ApplyDrivers, TnsLeavesPassingNodesAloneByDefault)
{
    tdb->get_timing_netlist()->set_clock_period(0, 100000);
    sta_full_update_timing();
    engine = new_engine();
    SCRIPTED_GENERATOR script = every_driver(1, [&](int, int) { return kept_unchanged(); });
    EXPECT_FALSE(engine->apply_tns_inner_new(&script, 1000000));
    EXPECT_FALSE(engine->apply_tns_inner(&script, 1000000));
    EXPECT_EQ(script.m_generated, 0);
}

// The post-DFS pass tries every output the endpoint walks meet, without a timing check: a worsening change
// is kept on its implementation alone.
TEST_F(ApplyDrivers, PostDfsTriesTheWalkedOutputsWithoutATimingCheck)
{
    int made = 0;
    SCRIPTED_GENERATOR script = every_driver(1, [&](int, int) {
        return made++ == 0 ? scripted("WORSEN", [&] { return lengthen_a_path(); }) : kept_unchanged();
    });
    const int start = cost();
    engine->apply_post_dfs(&script);
    ASSERT_GE(script.m_generated, 2);
    EXPECT_EQ(engine->accepted_count(), script.m_generated);
    EXPECT_EQ(count("Found "), 1);
    EXPECT_EQ(count("Accepted " + std::to_string(script.m_generated) + " post-dfs tricks"), 1);
    EXPECT_LT(FENRO_TDB_API::get_wns_cost(tdb->get_wns_map()), start);
    EXPECT_EQ(engine->m_marked, nullptr);
}

// The critical-path pass holds one RACAD request while it runs, in the mode the flow asks for, and removes
// only a request it made: an outer request stays open.
TEST_F(ApplyDrivers, CriticalPathPassHoldsItsOwnRacadRequest)
{
    struct CASE {
        const char* what;
        bool flow;
        int racad_mode;
        bool use_racad;
        int mode_seen;  // 0: no request of its own
    };
    const std::vector<CASE> cases{
        {"RACAD on its own", false, 5, true, 3},
        {"the flow's mode", true, 4, false, 4},
        {"the flow's default mode", true, 3, true, 3},
        {"neither", true, 3, false, 0},
    };
    const int saved_mode = fenro_racad_mode;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        FENRO_RACAD_MGR::create(FENRO_STRATEGY_POST_QUENCH);
        cfg_set_value("flow_call_global_skew_opt", c.flow ? "on" : "off");
        cfg_set_value("fenro_apply_use_racad", c.use_racad ? "on" : "off");
        fenro_racad_mode = c.racad_mode;
        engine = new_engine();
        std::vector<std::pair<int, int>> seen;  // requests and mode while the pass runs
        SCRIPTED_GENERATOR script([&](const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>&) {
            seen.emplace_back(FENRO_RACAD_MGR::racad_requests(), FENRO_RACAD_MGR::get()->get_racad_mode());
        });
        const bool outer = c.mode_seen == 0;
        if (outer) FENRO_RACAD_MGR::request_racad(false, 5);
        engine->apply_crit_paths_one(&script, &domain);
        ASSERT_FALSE(seen.empty());
        if (outer)
            EXPECT_EQ(seen.front(), std::make_pair(1, 5));
        else
            EXPECT_EQ(seen.front(), std::make_pair(1, c.mode_seen));
        EXPECT_EQ(FENRO_RACAD_MGR::racad_requests(), outer ? 1 : 0);
        if (outer) FENRO_RACAD_MGR::remove_racad();
        FENRO_RACAD_MGR::destroy();
    }
    fenro_racad_mode = saved_mode;
}
}  // namespace
