#include <gtest/gtest.h>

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
        session.install_design(generate_design(*session.get_device(), generator).design);
        create_session_timing_netlist(session);
        A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
        for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
            for (const CDB_ATOM_ITERM* iterm : node->iterms())
                a2c->delete_atom_mapping(CDB_ATOM_LOGICAL_PORT(iterm), true);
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
        session.install_design(generate_design(*session.get_device(), generator).design);
        create_session_timing_netlist(session);
    }
}

}  // namespace
