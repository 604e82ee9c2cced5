/*
 * Runs whole fenro() calls on the model design and checks what each call leaves behind: captured
 * messages, profile bin names, configuration values, the skew refresh flag and the phase's
 * singletons. Messages, bins and settings are process-wide, so the fixture clears the first two
 * before a test, and loops that count messages clear them again per case. Inputs range from plain
 * phases through refused strategies, placements and counts to a phase that ends in an internal
 * error. Most tests close with expect_torn_down(), since a finished or refused call must leave no
 * design or manager for the next one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "host/core/h/gen_profile.h"
#include "host/core/h/host_input_error.h"
#include "tests/fenro_design/design_fixture.h"
#include "tests/support/fake_skew_core.h"
#include "tests/support/internal_error_expect.h"

namespace {

// The model design on the base-29 device (a kelo family), with its timing netlist.
class ENTRY_TEST : public DesignModel {
protected:
    // The base class has already built the model design when this body runs, so clearing here
    // drops whatever that setup logged. Level 2 is needed for the FENRO debug lines that the tests
    // count.
    ENTRY_TEST()
    {
        msg_set_tag_level("FENRO", 2);
        msg_clear_captured();
        GEN_PROFILE_BINS::clear_opened_names();
    }
    // Copies the texts out of the records, so a result stays usable after the next
    // msg_clear_captured().
    static std::vector<std::string> texts(MSG_KIND kind, const std::string& tag)
    {
        std::vector<std::string> out;
        for (const MSG_RECORD& record : msg_captured(kind, tag)) out.push_back(record.text);
        return out;
    }
    // rfind with start position 0 can match only at the beginning of a line, so the comparison
    // adds 1 for a line that starts with the prefix and 0 for one that merely contains it.
    static int count_prefix(const std::vector<std::string>& lines, const std::string& prefix)
    {
        int n = 0;
        for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
        return n;
    }
    // Uses non-fatal checks, so one leftover object does not hide the others. The last check
    // expects the profile-bin default to read true again once the call is over.
    static void expect_torn_down()
    {
        EXPECT_EQ(FENRO_DESIGN::Get(), nullptr);
        EXPECT_EQ(FENRO_AMU::Get(), nullptr);
        EXPECT_EQ(FENRO_RACAD_MGR::get(), nullptr);
        EXPECT_TRUE(fenro_disable_profile_bins_default());
    }
};

TEST_F(ENTRY_TEST, PhaseRunsUnderItsBinAndSignalsAndTearsDown)
{
    struct CASE {
        FENRO_STRATEGY_TYPE strategy;
        const char* bin;
    };
    // POST_CLUSTER has no bin name of its own and is expected under "FENRO Unknown"; the other two
    // pin the names of their bins.
    for (const CASE& c :
         {CASE{FENRO_STRATEGY_POST_CLUSTER, "FENRO Unknown"}, CASE{FENRO_STRATEGY_POST_QUENCH, "FENRO Post Quench"},
          CASE{FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL, "FENRO Post Route Wirelut Removal"}}) {
        msg_clear_captured();
        GEN_PROFILE_BINS::clear_opened_names();
        EXPECT_TRUE(fenro(c.strategy, FENRO_OPTIONS{})) << c.bin;
        // Looks at the first opened name because the phase's bin has to enclose the rest; bins
        // opened later inside it do not matter here.
        EXPECT_EQ(GEN_PROFILE_BINS::opened_names().front(), c.bin);
        EXPECT_EQ(texts(MSG_KIND::POST, "FITAPI_FITTER_FENRO_START").size(), 1u) << c.bin;
        EXPECT_EQ(texts(MSG_KIND::POST, "FITAPI_FITTER_FENRO_END").size(), 1u) << c.bin;
        const auto debug = texts(MSG_KIND::DEBUG, "FENRO");
        // The prefix reaches into the printed options up to the first item, so it also shows that
        // the options follow the start line directly. The remaining items are left unchecked.
        EXPECT_EQ(count_prefix(debug, "Starting FENRO with options: (\n  do_post_apl_ble_opts: False,"), 1) << c.bin;
        expect_torn_down();
    }
}

TEST_F(ENTRY_TEST, RefusedInputCreatesNothing)
{
    EXPECT_FALSE(fenro(static_cast<FENRO_STRATEGY_TYPE>(3), FENRO_OPTIONS{}));
    // Comparing the whole vector demands exactly one FENRO warning, not just the presence of this
    // text.
    EXPECT_EQ(texts(MSG_KIND::WARNING, "FENRO"), std::vector<std::string>{"fenro: unknown strategy value 3"});

    CDB_ATOM_NODE* lut = atom("lut_b");
    // An unplaced atom with a negative coordinate is an illegal location. The call has to return
    // false and post the atom's hierarchical path, so that the user can find it.
    lut->set_location(CDB_ATOM_UNPLACED);
    lut->set_eplace_location(-1.0f, 5.0f);
    msg_clear_captured();
    host_call_log_enable(true);
    EXPECT_FALSE(fenro(FENRO_STRATEGY_POST_APL_BLE, FENRO_OPTIONS{}));
    bool illegal_reported = false;
    // Scans the posted messages for the path and ORs the matches, so one matching record is
    // enough, whatever else was posted.
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::POST, ""))
        illegal_reported |= record.text == lut->get_string_hpath();
    EXPECT_TRUE(illegal_reported);
    // The missing start line shows that the placement was rejected before the phase announced its
    // options.
    EXPECT_EQ(count_prefix(texts(MSG_KIND::DEBUG, "FENRO"), "Starting FENRO"), 0);
    expect_torn_down();
}

TEST_F(ENTRY_TEST, PostRouteRepeatsWhileTheCostImprovesUnderRestoredOverrides)
{
    struct CASE {
        const char* max_iteration;  // empty: the kelo family's default 2
        const char* iter_list;
        // Number of cost checks expected. A check decides whether another pass follows, so a limit
        // of 1 needs none and the default 2 needs one. From 3 on, the second check ends the loop,
        // which is why 3 and 5 both give 2.
        int checks;
    };
    // The cost never improves: with 3 iterations the first check runs another pass and the second stops.
    const CASE cases[] = {{"", "", 1}, {"3", "", 2}, {"5", "", 2}, {"1", "", 0}, {"3", "\"fenro_lut_rot=on\"", 2}};
    for (const CASE& c : cases) {
        cfg_set_value("fenro_post_route_max_iteration", c.max_iteration);
        cfg_set_value("fenro_post_route_iter_ini_list", c.iter_list);
        // The last case overrides this same key through the iteration list, so reading "keep"
        // afterwards proves a restore and not just an untouched key.
        cfg_set_value("fenro_lut_rot", "keep");
        msg_clear_captured();
        EXPECT_TRUE(fenro(FENRO_STRATEGY_POST_ROUTE_KELO, FENRO_OPTIONS{}));
        EXPECT_EQ(count_prefix(texts(MSG_KIND::DEBUG, "FENRO"), "fenro_post_route_iteration["), c.checks)
            << c.max_iteration;
        EXPECT_EQ(cfg_get_value("fenro_lut_rot"), "keep");
        // The test leaves this key and the next one unset, so any value found here would have
        // leaked out of the phase.
        EXPECT_EQ(cfg_get_value("fenro_disable_algs_list"), "");
        EXPECT_EQ(cfg_get_value("pti_debug_msg_level"), "");
        expect_torn_down();
    }
}

TEST_F(ENTRY_TEST, RepeatedPostRoutePassRequestsSkewRefreshUnlessAnIncrementalCoreIsActive)
{
    struct CASE {
        const char* max_iteration;
        bool incremental_core;
        bool refresh;
    };
    // Each row changes one condition: a limit of 2 repeats the pass and requests a refresh, a
    // limit of 1 has no repeated pass, and with an incremental core the repeated pass requests
    // nothing.
    const CASE cases[] = {{"2", false, true}, {"1", false, false}, {"2", true, false}};
    // The plan's last skew step requests a refresh of its own when it finishes.
    cfg_set_value("fenro_run_post_route_skewopt", "off");
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max_iteration << " core " << c.incremental_core);
        cfg_set_value("fenro_post_route_max_iteration", c.max_iteration);
        // Declared before the core is installed, because the fake core records its runs here while
        // the phase is running.
        std::vector<TEST_SUPPORT::SKEW_CORE_RUN> runs;
        if (c.incremental_core) TEST_SUPPORT::install_fake_skew_core(runs, false);
        // Starts from false so that a true flag afterwards can only come from this call.
        fenro_set_skew_refresh_pending(false);
        EXPECT_TRUE(fenro(FENRO_STRATEGY_POST_ROUTE_KELO, FENRO_OPTIONS{}));
        EXPECT_EQ(fenro_skew_refresh_pending(), c.refresh);
        ReleaseSkewCore();
    }
    // The flag outlives the fixture, so it goes back to true for whichever test runs next.
    fenro_set_skew_refresh_pending(true);
}

// The phase's RACAD Fmax report takes one skew-plan request on the call's manager and releases it, which
// writes the saved clock-edge delays back.
TEST_F(ENTRY_TEST, PostRouteRacadFmaxReportRunsOnTheCallsManager)
{
    cfg_set_value("report_fmax_post_route_racad_fmax", "on");
    // With one pass allowed, a repeated pass cannot add to the line count checked below.
    cfg_set_value("fenro_post_route_max_iteration", "1");
    EXPECT_TRUE(fenro(FENRO_STRATEGY_POST_ROUTE_KELO, FENRO_OPTIONS{}));
    EXPECT_EQ(count_prefix(texts(MSG_KIND::DEBUG, "FENRO"), "Set "), 1);
    // A count above zero would mean that the report took a request on the manager without
    // releasing it.
    EXPECT_EQ(FENRO_RACAD_MGR::racad_requests(), 0);
    expect_torn_down();
}

// Counts that drive the plan's size or the number of whole passes are refused, naming the setting, its value
// and the bound, before the phase changes anything.
TEST_F(ENTRY_TEST, CountsBeyondTheirBoundsStopThePhaseBeforeItStarts)
{
    struct CASE {
        const char* key;
        const char* value;
        const char* bounds;
    };
    // The values sit just outside the bounds (-1 below 0, 101 above 100) or at the largest int,
    // where a loop or plan size derived from the count would be enormous.
    const CASE cases[] = {{"fenro_domain_max_iter", "2147483647", "0 and 1000"},
                          {"fenro_domain_max_iter", "-1", "0 and 1000"},
                          {"fenro_post_route_max_iteration", "2147483647", "0 and 100"},
                          {"fenro_post_route_max_unchg_iteration", "101", "0 and 100"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.key + std::string(" = ") + c.value);
        cfg_set_value(c.key, c.value);
        msg_clear_captured();
        // Returning normally reaches ADD_FAILURE. An exception of another type is not caught here,
        // and gtest reports it as a failure of the test.
        try {
            fenro(FENRO_STRATEGY_POST_ROUTE_KELO, FENRO_OPTIONS{});
            ADD_FAILURE() << "accepted";
        } catch (const HOST_INPUT_ERROR& error) {
            EXPECT_EQ(error.what(),
                      c.key + std::string(" = \"") + c.value + "\" (override) must be between " + c.bounds);
        }
        EXPECT_EQ(count_prefix(texts(MSG_KIND::DEBUG, "FENRO"), "fenro_post_route_iteration["), 0);
        expect_torn_down();
        // Without this reset the next case would still carry the bad value: the third row, for
        // example, could be refused for the -1 of fenro_domain_max_iter instead of its own key.
        cfg_set_value(c.key, "");
    }
}

TEST_F(ENTRY_TEST, ThrowingPhaseStillRestoresEverySettingItChanged)
{
    // Without a timing netlist the design cannot be built: the call ends in an internal error.
    TDB_MANAGER::get()->delete_tdb_netlist();
    cfg_set_value("fenro_disable_pti_messages", "on");
    // A value other than empty tells a true restore from a plain clear: this key must return to
    // "4", while the two keys left unset must read empty again.
    cfg_set_value("pti_debug_msg_level", "4");
    // The lambda delays the call until the helper is ready for the internal error, so the checks
    // below still run.
    TEST_SUPPORT::internal_error_text([] { fenro(FENRO_STRATEGY_POST_ROUTE_KELO, FENRO_OPTIONS{}); }, "FENRO");
    EXPECT_EQ(cfg_get_value("pti_debug_msg_level"), "4");
    EXPECT_EQ(cfg_get_value("msg_debug_per_subsystem"), "");
    EXPECT_EQ(cfg_get_value("u2b2_core_debug_msg_level"), "");
    const auto posts = texts(MSG_KIND::POST, "");
    EXPECT_EQ(posts.size(), 2u);  // the end signal follows the start signal
    expect_torn_down();
}

}  // namespace
