// The incremental skew core of a post-route apply pass and the "Incr-Skew-Opt" solution that feeds it.

#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_skew_kinds.h"
#include "fitter/fenro/h/fenro_skew_opt_soln.h"
#include "fitter/fenro/h/fenro_skew_shared_tables.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/load_setting_override.h"

namespace {
class INCR_SKEW_CORE_TEST : public RETIME_TEST {
protected:
    ~INCR_SKEW_CORE_TEST() override
    {
        ReleaseSkewCore();
        fenro_set_skew_refresh_pending(true);
        // The shared tables hold the test design's clock inputs, which go with it.
        FENRO_SKEW_SHARED_TABLES::shared().Clear();
    }
    // A skew solution generated for the connection from `driver`'s output into `sink`'s data input.
    std::unique_ptr<FENRO_SKEW_OPT_SOLN> solution(const std::string& driver, const std::string& sink)
    {
        auto soln = std::make_unique<FENRO_SKEW_OPT_SOLN>();
        soln->m_oterm = atom(driver)->get_output_term_by_type(DB_OPORT_Q);
        soln->m_iterm = atom(sink)->get_input_term_by_type(DB_IPORT_DATA_IN);
        return soln;
    }
};

TEST_F(INCR_SKEW_CORE_TEST, CreateInstallsAGreedyOrGlobalCoreInModeTwo)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    CreateSkewCore(nullptr, true);
    EXPECT_EQ(fenro_incr_skew_core(), nullptr);
    EXPECT_EQ(fenro_skew_mode(), 0);

    const TDC_INCR_WNS_DOMAIN domain{0, 0, 0, 0};
    CreateSkewCore(&domain, true);
    const auto* greedy = dynamic_cast<const FENRO_GREEDY_SKEW*>(fenro_incr_skew_core());
    ASSERT_NE(greedy, nullptr);
    EXPECT_EQ(greedy->domain(), domain);
    EXPECT_EQ(greedy->stgy()->stgy(), FENRO_STRATEGY_POST_ROUTE_KELO);
    EXPECT_EQ(fenro_skew_mode(), FENRO_SKEW_MODE_INCREMENTAL);

    CreateSkewCore(&domain, false);
    const auto* global = dynamic_cast<const FENRO_GLOBAL_SKEW*>(fenro_incr_skew_core());
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->stgy()->stgy(), FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL);

    ReleaseSkewCore();
    EXPECT_EQ(fenro_incr_skew_core(), nullptr);
    EXPECT_EQ(fenro_skew_mode(), 0);
}

// With fenro_disable_incr_skew every skew solution reports not implemented; its atom stays in the set
// until the core is released.
TEST_F(INCR_SKEW_CORE_TEST, DisabledIncrementalSkewLeavesTheAtomInTheSet)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    const TEST_SUPPORT::LOAD_SETTING_OVERRIDE disabled(&FENRO_LOAD_SETTINGS::fenro_disable_incr_skew, true);
    const TDC_INCR_WNS_DOMAIN domain{0, 0, 0, 0};
    CreateSkewCore(&domain, true);
    EXPECT_FALSE(solution("chain0", "chain1")->implement());
    ASSERT_EQ(fenro_incr_skew_set().size(), 1u);
    EXPECT_EQ(*fenro_incr_skew_set().begin(), atom("chain0"));
    ReleaseSkewCore();
    EXPECT_TRUE(fenro_incr_skew_set().empty());
}

// A solution runs the core once on its atom, in mode 2, and leaves the skew mode and the set as it found
// them; the core's register records follow the netlist only while it runs.
TEST_F(INCR_SKEW_CORE_TEST, SolutionRunsTheCoreOnceOnItsAtom)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    cfg_set_value("fenro_skew_crit_range", "100000");
    const TDC_INCR_WNS_DOMAIN all{};
    CreateSkewCore(&all, true);
    auto* core = dynamic_cast<FENRO_GREEDY_SKEW*>(fenro_incr_skew_core());
    ASSERT_NE(core, nullptr);
    const std::unique_ptr<FENRO_SKEW_OPT_SOLN> soln = solution("chain0", "chain1");
    EXPECT_STREQ(soln->name(), "Incr-Skew-Opt");
    EXPECT_EQ(soln->type_id(), 15);
    const bool kept = soln->implement();
    EXPECT_LE(core->moves_tried, 1u) << "a set of one register gets one attempt";
    EXPECT_EQ(kept, core->moves_succeeded == 1);
    EXPECT_TRUE(fenro_incr_skew_set().empty());
    EXPECT_EQ(fenro_skew_mode(), 0);
    EXPECT_FALSE(core->observing());
}

TEST_F(INCR_SKEW_CORE_TEST, GeneratorProposesOneSolutionForSkewableSinks)
{
    start(FENRO_STRATEGY_POST_ROUTE_KELO);
    FENRO_APPLY engine;
    FENRO_APPLY_DRIVER driver;
    for (const bool enabled : {true, false}) {
        FENRO_SKEW_OPT_SOLN_GENERATOR generator(enabled);
        EXPECT_STREQ(generator.name(), "Incr-Skew-Opt");
        std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> out;
        generator.generate(engine, driver, out);
        EXPECT_EQ(out.size(), enabled ? 1u : 0u);
    }

    FENRO_SKEW_OPT_SOLN_GENERATOR generator(true);
    CDB_ATOM_OTERM* chain0 = atom("chain0")->get_output_term_by_type(DB_OPORT_Q);
    const CDB_ATOM_NODE* chain1 = atom("chain1");
    // The register's own output and input, a LUT sink: no driver.
    EXPECT_EQ(generator.visit_driver(engine, chain0, atom("chain0")->get_input_term_by_type(DB_IPORT_DATA_IN)),
              nullptr);
    EXPECT_EQ(generator.visit_driver(engine, chain0, atom("lut7")->get_input_term_by_type(DB_IPORT_DATAD)), nullptr);
    const bool marked = CUT_ATOM_UTIL::is_lab_marked_reg(chain1) || CUT_ATOM_UTIL::is_kelo_marked_reg(chain1);
    EXPECT_EQ(generator.visit_driver(engine, chain0, chain1->get_input_term_by_type(DB_IPORT_DATA_IN)) != nullptr,
              marked);
}
}  // namespace
