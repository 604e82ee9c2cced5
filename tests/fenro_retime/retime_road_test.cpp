#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "host/place/h/fmain_lab_manager.h"
#include "host/session/h/design_generator.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/netlist_sim_compare.h"

namespace {

// A generated design whose two launch registers reach one capture register through eight LUTs and another
// through one: the long paths fail the 1500 ps clock, and forward moves spread their registers.
class RETIME_ROAD_TEST : public RETIME_TEST {
protected:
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

TEST_F(RETIME_ROAD_TEST, ForwardMovesImproveTheFailingDomainAndKeepTheFunction)
{
    for (const FENRO_STRATEGY_TYPE strategy : {FENRO_STRATEGY_POST_APL_BLE, FENRO_STRATEGY_POST_QUENCH}) {
        SCOPED_TRACE(strategy);
        cfg_set_value("fenro_run_early_retime", "on");
        cfg_set_value("fenro_run_late_retime", "on");
        FENRO_OPTIONS options;
        options.do_post_apl_ble_opts = true;
        start(strategy, options);
        annotate_all();
        FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
        const int wns_before = worst_slack(tdb->get_wns_map());
        const std::set<int> illegal_before = illegal_labs();
        FENRO_RETIME& retime = add_retime();
        plan->Run(1);
        tdb->update_timing();
        const int wns_after = worst_slack(tdb->get_wns_map());
        EXPECT_LT(wns_before, 0);
        EXPECT_GT(wns_after, wns_before + 500) << wns_before << " -> " << wns_after;
        EXPECT_GT(retime.moves_succeeded, 0u);
        EXPECT_EQ(illegal_labs(), illegal_before) << "no LAB made illegal";

        // Every register of the generated design that is still there shows the same values, cycle by cycle.
        const auto reference = generate_design(*session.get_device(), generator).design;
        NETLIST_SIM_RUN run;
        run.cycles = 2000;
        for (const CDB_ATOM_NODE* node : reference->m_netlist->nodes())
            if (node->is_ff() && session.get_atom_netlist()->find_atom(node->get_string_hpath()))
                run.options.observed.push_back(node->get_string_hpath());
        EXPECT_GT(run.options.observed.size(), 10u);
        const NETLIST_SIM_COMPARISON result = compare_netlists(*reference->m_netlist, *session.get_atom_netlist(), run);
        EXPECT_TRUE(result.equal) << result.report;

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
    generator.luts = 8;
    generator.registers = 8;
    generator.chain_length = 2;
    generator.high_fanout = 2;
    generator.max_lut_inputs = 2;
    generator.seed = 6;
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
        msg_clear_captured();
        FENRO_RETIME& retime = add_retime();
        plan->Run(1);
        tdb->update_timing();
        const int wns_after = worst_slack(tdb->get_wns_map());
        std::printf("carry chains, strategy %d: WNS %d ps -> %d ps\n", static_cast<int>(strategy), wns_before,
                    wns_after);
        EXPECT_LT(wns_before, 0);
        EXPECT_GT(wns_after, wns_before) << wns_before << " -> " << wns_after;
        EXPECT_GT(count(channel_texts(), "FwdSuccessCC["), 0);
        EXPECT_GT(retime.moves_succeeded, 0u);
        EXPECT_EQ(illegal_labs(), illegal_before) << "no LAB made illegal";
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
        cfg_clear_overrides();
    }
}

}  // namespace
