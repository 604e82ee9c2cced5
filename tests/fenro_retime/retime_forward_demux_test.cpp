#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_reader.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/example_files.h"
#include "tests/support/netlist_sim_compare.h"
#include "tests/support/scratch_dir.h"

namespace forward_demux {

// The pipe design with a clock enable on reg1 (from chain8), one of the three registers lut19 reads (with hf
// and reg3) and lut19 its only load: a forward move across lut19 has to rebuild that enable in front of reg1's
// data first.
std::string enabled_pipe_path()
{
    static const TEST_SUPPORT::SCRATCH_DIR dir("fenro_retime_forward_demux");
    std::string text = TEST_SUPPORT::read_text_file(TEST_SUPPORT::example_design_path("pipe"));
    const std::string net = "net chain8.Q -> chain9.D";
    text.replace(text.find(net), net.size(), net + " reg1.ENA");
    return dir.write("pipe_enabled.net", text);
}

class FORWARD_DEMUX_TEST : public RETIME_TEST {
protected:
    FORWARD_DEMUX_TEST() : RETIME_TEST(enabled_pipe_path())
    {
        start(FENRO_STRATEGY_POST_QUENCH);
        annotate_all();
        retime = &add_retime();
        retime->create_lut_attributes();
        retime->flop_mgr()->Initialize(false, false, false);
        retime->reference_wns_map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    }
    ~FORWARD_DEMUX_TEST() override { retime->flop_mgr()->Reset(false); }

    CDB_ATOM_OTERM* comb(const char* lut) { return atom(lut)->get_output_term_by_type(DB_OPORT_COMB_OUT); }

    // The design as it stands against the design as read, cycle by cycle, every register of the file that is
    // still there observed.
    NETLIST_SIM_COMPARISON simulate()
    {
        const auto before = read_design_file(enabled_pipe_path(), *session.get_device());
        NETLIST_SIM_RUN run;
        run.cycles = 3000;
        run.seed = 9;
        run.options.clock_periods_ps = netlist_sim_clock_periods(*before);
        for (const CDB_ATOM_NODE* node : before->m_netlist->nodes())
            if (node->is_ff() && session.get_atom_netlist()->find_atom(node->get_string_hpath()))
                run.options.observed.push_back(node->get_string_hpath());
        return compare_netlists(*before->m_netlist, *session.get_atom_netlist(), run);
    }

    FENRO_RETIME* retime = nullptr;
};

TEST_F(FORWARD_DEMUX_TEST, TheEnableIsRebuiltBeforeTheBypass)
{
    CDB_ATOM_NODE* lut = atom("lut19");
    CDB_ATOM_ITERM* reg1_input = lut->get_input_term_by_type(DB_IPORT_DATAE);
    ASSERT_EQ(reg1_input->get_source()->get_my_node(), atom("reg1"));
    const std::string image = snapshot();
    {
        FENRO_RTM_STATE<CDB_ATOM_NODE*> state(retime, true, lut, static_cast<int>(lut->get_id()));
        retime->failure_info(true)->set(lut, RTM_LUT_INFO{});
        unsigned mask = 0;
        ASSERT_TRUE(retime->CheckFaninFlops(comb("lut19"), state, mask, nullptr));
        EXPECT_EQ(mask, 1u << ENABLE);
        state.Begin(false, nullptr, false);
        state.Uniquify();
        for (FENRO_RTM_FLOP* fanin : state.get_rtm_flop(comb("lut19"))) {
            CDB_ATOM_NODE* created = nullptr;
            bool merged = false;
            ASSERT_TRUE(retime->DemuxFlop(fanin, nullptr, mask, true, created, merged, state));
            EXPECT_EQ(created != nullptr, fanin->m_atom == atom("reg1")) << fanin->m_atom->get_string_hpath();
        }
        // reg1 holds through the LUT in front of its data now, which reads reg1 itself and the enable.
        const CDB_ATOM_ITERM* enable = atom("reg1")->get_input_term_by_type(DB_IPORT_ENA);
        EXPECT_TRUE(enable == nullptr || !enable->is_connected());
        CDB_ATOM_OTERM* reg1_data = atom("reg1")->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source();
        std::set<const CDB_ATOM_NODE*> sources;
        for (const CDB_ATOM_ITERM* iterm : reg1_data->get_my_node()->iterms())
            if (iterm->get_source()) sources.insert(iterm->get_source()->get_my_node());
        EXPECT_TRUE(sources.contains(atom("reg1")));
        EXPECT_TRUE(sources.contains(atom("chain8")));

        const FENRO_RTM_FLOP* reference = state.get_rtm_flop(comb("lut19")).front();
        CDB_ATOM_NODE* reg = nullptr;
        ASSERT_TRUE(retime->BypassFlopsForward(comb("lut19"), reference, state, &reg, nullptr, nullptr));
        ASSERT_NE(reg, nullptr);
        const CDB_ATOM_ITERM* new_enable = reg->get_input_term_by_type(DB_IPORT_ENA);
        EXPECT_TRUE(new_enable == nullptr || !new_enable->is_connected()) << "the new register has no enable";
        EXPECT_EQ(reg1_input->get_source(), reg1_data) << "lut19 reads what reg1 was about to load";
    }
    EXPECT_EQ(snapshot(), image) << "the unkept move is rolled back";
}

// A Post Quench run on the design: what it keeps leaves every LAB legal and every register's values as they
// were, cycle by cycle.
TEST_F(FORWARD_DEMUX_TEST, ARunKeepsTheFunction)
{
    cfg_set_value("fenro_run_late_retime", "on");
    const auto illegal_labs = [] {
        std::set<int> labs;
        for (int lab = 0; lab < FENRO_DESIGN::Get()->get_lab_mgr()->num_labs(); ++lab)
            if (!FENRO_DESIGN::Get()->is_lab_legal(lab, 0)) labs.insert(lab);
        return labs;
    };
    const std::set<int> illegal_before = illegal_labs();
    retime->flop_mgr()->Reset(false);
    plan = std::make_unique<FENRO_STGY>(FENRO_STRATEGY_POST_QUENCH, true);
    retime = &add_retime();
    plan->Run(1);
    EXPECT_GT(retime->moves_tried, 0u);
    EXPECT_EQ(illegal_labs(), illegal_before);
    const NETLIST_SIM_COMPARISON result = simulate();
    EXPECT_TRUE(result.equal) << result.report;
}

}  // namespace forward_demux
