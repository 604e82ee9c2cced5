/*
 * Runs whole retiming plans on generated designs and on the pipe example, then judges the result
 * by timing, LAB legality and function. Each pass installs a design, sets the options, starts a
 * phase, records the worst slacks and illegal LABs, runs the plan and updates timing before
 * comparing. The function is checked by simulating the edited netlist against a fresh copy of the
 * same design. Every pass then removes the plan, AMU and design and clears the options, so the
 * next phase starts from an unmodified design.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "host/place/h/fmain_lab_manager.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/design_generator.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/netlist_sim_compare.h"

namespace {

// A generated design whose two launch registers reach one capture register through eight LUTs and another
// through one: the long paths fail the 1500 ps clock, and forward moves spread their registers (the candidate
// search offers no backward move there: every critical register's input side is the failing one).
class RETIME_ROAD_TEST : public RETIME_TEST {
protected:
    // The options stay in a member because the tests generate the design again as a reference. The
    // fixed seed makes both copies the same, so registers can be matched by their path names.
    RETIME_ROAD_TEST()
    {
        generator.luts = 24;
        generator.registers = 16;
        generator.deep_paths = 2;
        generator.deep_path_depth = 8;
        generator.clock_period_ps = 1500;
        generator.seed = 3;
        generator.route = false;
        install_design(generate_design(*session.get_device(), generator).design);
    }
    // The design has one clock domain (clk to clk).
    static int worst_slack(const FENRO_WNS_MAP& map)
    {
        EXPECT_EQ(map.size(), 1u);
        // The expectation above does not stop the test, so an empty map has to be caught here
        // before its first entry is read.
        return map.empty() ? 0 : map.begin()->second.first;
    }
    std::set<int> illegal_labs() const
    {
        std::set<int> out;
        const FENRO_DESIGN* design = FENRO_DESIGN::Get();
        for (int lab = 0; lab < design->get_lab_mgr()->num_labs(); ++lab)
            if (!design->is_lab_legal(lab, 0)) out.insert(lab);
        return out;
    }

    DESIGN_GENERATOR_OPTIONS generator;
};

TEST_F(RETIME_ROAD_TEST, MovesImproveTheFailingDomainAndKeepTheFunction)
{
    struct CASE {
        FENRO_STRATEGY_TYPE strategy;
        bool duplicate;  // unkept backward moves try copies of the registers they reused
    };
    // Each case gets its own design and plan, so moves kept in one phase do not help the next one.
    for (const CASE& c : {CASE{FENRO_STRATEGY_POST_APL_BLE, false}, CASE{FENRO_STRATEGY_POST_APL_BLE, true},
                          CASE{FENRO_STRATEGY_POST_QUENCH, false}}) {
        const FENRO_STRATEGY_TYPE strategy = c.strategy;
        SCOPED_TRACE(testing::Message() << strategy << (c.duplicate ? " with duplication" : ""));
        msg_clear_captured();
        // The early and late switches are both set, whichever phase runs; the strategy given to
        // start selects the phase.
        cfg_set_value("fenro_run_early_retime", "on");
        cfg_set_value("fenro_run_late_retime", "on");
        if (c.duplicate) cfg_set_value("fenro_rtm_dup_bwd_flops", "on");
        FENRO_OPTIONS options;
        options.do_post_apl_ble_opts = true;
        start(strategy, options);
        annotate_all();
        FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
        const int wns_before = worst_slack(tdb->get_wns_map());
        const std::set<int> illegal_before = illegal_labs();
        add_retime();
        plan->Run(1);
        // The slack after the run is read only once timing has been brought up to date with the
        // edited netlist.
        tdb->update_timing();
        const int wns_after = worst_slack(tdb->get_wns_map());
        const std::vector<std::string> lines = channel_texts();
        std::printf("%s: estimated WNS clk -> clk %d ps -> %d ps, %d backward and %d forward moves kept\n",
                    strategy == FENRO_STRATEGY_POST_APL_BLE ? "Post APL-BLE" : "Post Quench", wns_before, wns_after,
                    count(lines, "BwdSucess["), count(lines, "FwdSucess["));
        EXPECT_LT(wns_before, 0);
        // Asks for more than 500 ps of gain: from -900 ps, a result of -400 ps would still fail
        // and -399 ps would pass.
        EXPECT_GT(wns_after, wns_before + 500) << wns_before << " -> " << wns_after;
        // The searched text has to match the log's own spelling, which differs from the
        // FwdSuccessCC[ of carry chain moves.
        EXPECT_GT(count(lines, "FwdSucess["), 0);
        // The sets have to be equal, so LABs that were illegal before the run are tolerated, but
        // the run may not change which ones they are.
        EXPECT_EQ(illegal_labs(), illegal_before) << "no LAB made illegal";

        // Every register of the generated design that is still there shows the same values, cycle by cycle.
        const auto reference = generate_design(*session.get_device(), generator).design;
        NETLIST_SIM_RUN run;
        run.cycles = 2000;
        // A move can replace a register by one with another name, so only paths found in both
        // netlists can be compared. Moved registers are still covered indirectly, through the
        // values that reach the remaining ones.
        for (const CDB_ATOM_NODE* node : reference->m_netlist->nodes())
            if (node->is_ff() && session.get_atom_netlist()->find_atom(node->get_string_hpath()))
                run.options.observed.push_back(node->get_string_hpath());
        // Guards against an empty comparison: with hardly any register left to observe, the
        // simulation would agree without proving much.
        EXPECT_GT(run.options.observed.size(), 10u);
        const NETLIST_SIM_COMPARISON result = compare_netlists(*reference->m_netlist, *session.get_atom_netlist(), run);
        EXPECT_TRUE(result.equal) << result.report;

        // The order is plan, AMU, design, then options. Clearing the options keeps the duplication
        // switch of the second case from reaching the third.
        plan.reset();
        FENRO_AMU::destroy();
        fenro_delete_design();
        cfg_clear_overrides();
        install_design(generate_design(*session.get_device(), generator).design);
    }
}

// The generator's carry chains on a small base design that leaves them the critical paths: launch banks read
// by chains of four arithmetic LUTs whose last sum is captured far away, at a 1000 ps clock. Both phases move
// a launch bank across its whole chain, raise the domain's slack, keep every LAB legal and the function.
TEST_F(RETIME_ROAD_TEST, CarryChainRegistersMoveAndKeepTheFunction)
{
    // These values replace the ones set by the constructor, whose design is already installed; the
    // new options take effect with the install_design call in the loop.
    generator.luts = 8;
    generator.registers = 8;
    generator.chain_length = 2;
    generator.high_fanout = 2;
    generator.max_lut_inputs = 2;
    generator.seed = 6;
    // Removes the two deep paths of the fixture, which would otherwise compete with the carry
    // chains for the worst slack.
    generator.deep_paths = 0;
    generator.carry_chains = 2;
    generator.carry_chain_length = 4;
    generator.clock_period_ps = 1000;
    for (const FENRO_STRATEGY_TYPE strategy : {FENRO_STRATEGY_POST_APL_BLE, FENRO_STRATEGY_POST_QUENCH}) {
        SCOPED_TRACE(strategy);
        install_design(generate_design(*session.get_device(), generator).design);
        cfg_set_value("fenro_run_early_retime", "on");
        cfg_set_value("fenro_run_late_retime", "on");
        FENRO_OPTIONS options;
        options.do_post_apl_ble_opts = true;
        start(strategy, options);
        annotate_all();
        FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
        const int wns_before = worst_slack(tdb->get_wns_map());
        const std::set<int> illegal_before = illegal_labs();
        // Cleared before the run, so the carry chain moves counted below belong to this phase.
        msg_clear_captured();
        FENRO_RETIME& retime = add_retime();
        plan->Run(1);
        tdb->update_timing();
        const int wns_after = worst_slack(tdb->get_wns_map());
        std::printf("carry chains, strategy %d: WNS %d ps -> %d ps\n", static_cast<int>(strategy), wns_before,
                    wns_after);
        EXPECT_LT(wns_before, 0);
        // Any gain is enough here, unlike the 500 ps asked of the deep paths.
        EXPECT_GT(wns_after, wns_before) << wns_before << " -> " << wns_after;
        EXPECT_GT(count(channel_texts(), "FwdSuccessCC["), 0);
        EXPECT_GT(retime.moves_succeeded, 0u);
        EXPECT_EQ(illegal_labs(), illegal_before) << "no LAB made illegal";
        // Counts which of the 2 * 4 launch registers, carry0_in0 to carry1_in3, are still found by
        // name. With nothing moved all 8 are there; a single missing one gives 7 and passes.
        int launch_registers_left = 0;
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 4; ++j)
                launch_registers_left += session.get_atom_netlist()->find_atom("carry" + std::to_string(k) + "_in" +
                                                                               std::to_string(j)) != nullptr;
        EXPECT_LT(launch_registers_left, 8) << "the launch banks moved";

        const auto reference = generate_design(*session.get_device(), generator).design;
        NETLIST_SIM_RUN run;
        run.cycles = 2000;
        for (const CDB_ATOM_NODE* node : reference->m_netlist->nodes())
            if (node->is_ff() && session.get_atom_netlist()->find_atom(node->get_string_hpath()))
                run.options.observed.push_back(node->get_string_hpath());
        const NETLIST_SIM_COMPARISON result = compare_netlists(*reference->m_netlist, *session.get_atom_netlist(), run);
        EXPECT_TRUE(result.equal) << result.report;

        plan.reset();
        FENRO_AMU::destroy();
        fenro_delete_design();
        // No design is installed here because the loop installs one at the start of each pass.
        cfg_clear_overrides();
    }
}

// The example design in both phases (Post APL-BLE also with the duplication of reused registers): backward
// moves (and forward ones) are kept, no domain's estimated WNS
// gets worse and a failing one improves, no LAB turns illegal, and every register still there shows the same
// values cycle by cycle.
TEST_F(RETIME_TEST, PipeMovesBothWaysImproveAndKeepTheFunction)
{
    struct CASE {
        FENRO_STRATEGY_TYPE strategy;
        bool duplicate;  // unkept backward moves try copies of the registers they reused
    };
    for (const CASE& c : {CASE{FENRO_STRATEGY_POST_APL_BLE, false}, CASE{FENRO_STRATEGY_POST_APL_BLE, true},
                          CASE{FENRO_STRATEGY_POST_QUENCH, false}}) {
        const FENRO_STRATEGY_TYPE strategy = c.strategy;
        SCOPED_TRACE(testing::Message() << strategy << (c.duplicate ? " with duplication" : ""));
        msg_clear_captured();
        cfg_set_value("fenro_run_early_retime", "on");
        cfg_set_value("fenro_run_late_retime", "on");
        if (c.duplicate) cfg_set_value("fenro_rtm_dup_bwd_flops", "on");
        FENRO_OPTIONS options;
        options.do_post_apl_ble_opts = true;
        start(strategy, options);
        annotate_all();
        FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
        // Kept as a copy, so the values from before the run are still there to compare with once
        // timing has been updated.
        const FENRO_WNS_MAP before = tdb->get_wns_map();
        const auto illegal_labs = [] {
            std::set<int> labs;
            for (int lab = 0; lab < FENRO_DESIGN::Get()->get_lab_mgr()->num_labs(); ++lab)
                if (!FENRO_DESIGN::Get()->is_lab_legal(lab, 0)) labs.insert(lab);
            return labs;
        };
        const std::set<int> illegal_before = illegal_labs();
        add_retime();
        plan->Run(1);
        tdb->update_timing();
        const FENRO_WNS_MAP after = tdb->get_wns_map();
        const std::vector<std::string> lines = channel_texts();
        const char* phase = strategy == FENRO_STRATEGY_POST_QUENCH ? "Post Quench"
                            : c.duplicate                          ? "Post APL-BLE with duplication"
                                                                   : "Post APL-BLE";
        std::printf("%s: %d backward and %d forward moves kept\n", phase, count(lines, "BwdSucess["),
                    count(lines, "FwdSucess["));
        bool improved = false;
        for (const auto& [domain, values] : before) {
            const auto now = after.find(domain);
            // Stops the test when a domain has disappeared, since its entry is read right below.
            ASSERT_NE(now, after.end());
            std::printf("%s: estimated WNS {%d, %d}: %d ps -> %d ps\n", phase, domain.launch_clock, domain.latch_clock,
                        values.first, now->second.first);
            EXPECT_GE(now->second.first, values.first);
            // Only a domain that failed before counts as improved: -120 ps to -80 ps does, 30 ps
            // to 50 ps does not. The check above separately forbids any domain to get worse.
            improved = improved || (values.first < 0 && now->second.first > values.first);
        }
        EXPECT_TRUE(improved);
        EXPECT_GT(count(lines, "BwdSucess["), 0) << "backward moves edit";
        const std::set<int> illegal_after = illegal_labs();
        // Accepts repaired LABs but no new illegal ones: with 3 and 7 illegal before, 7 alone
        // passes, while 7 and 9 fail. std::includes needs sorted ranges, which std::set provides.
        EXPECT_TRUE(
            std::includes(illegal_before.begin(), illegal_before.end(), illegal_after.begin(), illegal_after.end()))
            << "no LAB made illegal";

        const auto reference = read_design_file(TEST_SUPPORT::example_design_path("pipe"), *session.get_device());
        NETLIST_SIM_RUN run;
        run.cycles = 3000;
        run.seed = 11;
        // The pipe design has registers on more than one clock, so the simulation is given the
        // clock periods taken from the reference.
        run.options.clock_periods_ps = netlist_sim_clock_periods(*reference);
        for (const CDB_ATOM_NODE* node : reference->m_netlist->nodes())
            if (node->is_ff() && session.get_atom_netlist()->find_atom(node->get_string_hpath()))
                run.options.observed.push_back(node->get_string_hpath());
        const NETLIST_SIM_COMPARISON result = compare_netlists(*reference->m_netlist, *session.get_atom_netlist(), run);
        EXPECT_TRUE(result.equal) << result.report;

        plan.reset();
        FENRO_AMU::destroy();
        fenro_delete_design();
        cfg_clear_overrides();
        // Loads the unmodified pipe design again, since the moves of this case have edited the
        // session's netlist.
        load("pipe");
    }
}

}  // namespace
