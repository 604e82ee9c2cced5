/*
 * Exercises the incremental skew run and the state it shares: a set of registers, the installed
 * core, the skew mode and the refresh flag. Tests install a fake core that records each run, fill
 * the set, call RunIncrementalSkewOpt() and compare the record with the state left over. A run
 * consumes the set but keeps the core installed, while ReleaseSkewCore() drops both and resets the
 * mode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fitter/fenro/h/fenro_incr_skew.h"
#include "tests/fenro_design/design_fixture.h"
#include "tests/support/fake_skew_core.h"
#include "tests/support/load_setting_override.h"

namespace {

using TEST_SUPPORT::LOAD_SETTING_OVERRIDE;
using TEST_SUPPORT::SKEW_CORE_RUN;

// The model design's registers, and a skew state left as the library starts.
class INCR_SKEW_TEST : public DesignModel {
protected:
    // Runs after the test body even when a check has failed, so an installed core or a lowered
    // flag cannot reach the next test.
    ~INCR_SKEW_TEST() override
    {
        ReleaseSkewCore();
        fenro_set_skew_refresh_pending(true);
    }
    // Three registers, which is the size the switched-off cases expect to find untouched.
    void fill_set()
    {
        for (const char* name : {"sync1", "reg_b", "reg_a"}) fenro_incr_skew_set().insert(atom(name));
    }
    // Keeps the set's own iteration order, so the caller can check that it is ascending by id.
    std::vector<std::uint32_t> set_ids() const
    {
        std::vector<std::uint32_t> ids;
        for (const CDB_ATOM_NODE* node : fenro_incr_skew_set()) ids.push_back(node->get_id());
        return ids;
    }
};

TEST_F(INCR_SKEW_TEST, RunsTheCoreOnTheSetInModeTwoAndEmptiesItOnce)
{
    std::vector<SKEW_CORE_RUN> runs;
    FENRO_SKEW_CORE* core = TEST_SUPPORT::install_fake_skew_core(runs, true);
    EXPECT_EQ(fenro_skew_mode(), FENRO_SKEW_MODE_INCREMENTAL);
    fill_set();
    // Taken before the run, because the run empties the set and the ids are needed for the
    // comparison with the recorded run.
    const std::vector<std::uint32_t> by_id = set_ids();
    EXPECT_TRUE(std::is_sorted(by_id.begin(), by_id.end()));

    EXPECT_TRUE(RunIncrementalSkewOpt(FENRO_INCR_SKEW_FROM_POST_ROUTE_COSTING));
    EXPECT_EQ(runs, (std::vector<SKEW_CORE_RUN>{{4, 2, by_id}}));
    EXPECT_FALSE(core->incr_set_used());
    EXPECT_TRUE(fenro_incr_skew_set().empty());
    EXPECT_EQ(fenro_skew_mode(), 0);
    EXPECT_TRUE(fenro_skew_refresh_pending()) << "a run leaves the refresh flag alone";

    // The first call emptied the set: the second has nothing to do.
    EXPECT_FALSE(RunIncrementalSkewOpt(FENRO_INCR_SKEW_FROM_SKEW_SOLN));
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(fenro_incr_skew_core(), core);
}

TEST_F(INCR_SKEW_TEST, SwitchedOffRunsNothingAndKeepsTheSet)
{
    struct CASE {
        const char* what;
        bool fill;
        bool post_opt;
        bool disabled;
        bool core;
    };
    // Each row blocks the run for one reason and leaves the other conditions favourable, so every
    // switch is shown to be enough by itself.
    const CASE cases[] = {
        {"empty set", false, false, false, true},
        {"flow_call_post_opt_skew_opt", true, true, false, true},
        {"fenro_disable_incr_skew", true, false, true, true},
        {"no core", true, false, false, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Named objects, so both overrides last until the end of the iteration; an unnamed
        // temporary would end with its own statement.
        const LOAD_SETTING_OVERRIDE post_opt(&FENRO_LOAD_SETTINGS::flow_call_post_opt_skew_opt, c.post_opt);
        const LOAD_SETTING_OVERRIDE disabled(&FENRO_LOAD_SETTINGS::fenro_disable_incr_skew, c.disabled);
        std::vector<SKEW_CORE_RUN> runs;
        if (c.core) TEST_SUPPORT::install_fake_skew_core(runs, true);
        if (c.fill) fill_set();
        // The mode depends on whether a core was installed, so it is compared with its value just
        // before the call and not with a constant.
        const int mode = fenro_skew_mode();
        EXPECT_FALSE(RunIncrementalSkewOpt(FENRO_INCR_SKEW_FROM_SKEW_SOLN));
        EXPECT_TRUE(runs.empty());
        EXPECT_EQ(set_ids().size(), c.fill ? 3u : 0u);
        EXPECT_EQ(fenro_skew_mode(), mode);
        // Also empties the set, so the next row starts without registers or a core from this one.
        ReleaseSkewCore();
    }
}

TEST_F(INCR_SKEW_TEST, ReleaseResetsModeSetAndCoreWithOrWithoutOne)
{
    // The second round has registers in the set but no core, so releasing must clear the set even
    // when there is nothing to release.
    for (const bool with_core : {true, false}) {
        SCOPED_TRACE(with_core);
        std::vector<SKEW_CORE_RUN> runs;
        if (with_core) TEST_SUPPORT::install_fake_skew_core(runs, false);
        fill_set();
        ReleaseSkewCore();
        EXPECT_EQ(fenro_skew_mode(), 0);
        EXPECT_EQ(fenro_incr_skew_core(), nullptr);
        EXPECT_TRUE(fenro_incr_skew_set().empty());
        EXPECT_TRUE(fenro_skew_refresh_pending());
    }
}

}  // namespace
