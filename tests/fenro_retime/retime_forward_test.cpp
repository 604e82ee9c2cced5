#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_reader.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/netlist_sim_compare.h"

namespace {

using STATE = FENRO_RTM_STATE<CDB_ATOM_NODE*>;

// The pipe design in Post Quench. lut41 reads four registers of clock clk (reg19, reg7, chain10, chain5),
// lut26 reads reg9 (clk) and reg10 (clk2), lut0 reads hf and feeds hf back, lut13 reads lut3, and lut9's
// only load, reg2, drives nothing (as lut47, a load of lut41, does).
class RETIME_FORWARD_TEST : public RETIME_TEST {
protected:
    FENRO_RETIME& retime()
    {
        if (!algorithm) {
            start(FENRO_STRATEGY_POST_QUENCH);
            annotate_all();
            algorithm = &add_retime();
            algorithm->create_lut_attributes();
            algorithm->flop_mgr()->Initialize(false, false, false);
            algorithm->reference_wns_map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
        }
        return *algorithm;
    }
    std::unique_ptr<STATE> state_on(CDB_ATOM_NODE* lut)
    {
        retime().failure_info(true)->set(lut, RTM_LUT_INFO{});
        return std::make_unique<STATE>(&retime(), true, lut, static_cast<int>(lut->get_id()));
    }
    CDB_ATOM_OTERM* comb(const char* lut) { return atom(lut)->get_output_term_by_type(DB_OPORT_COMB_OUT); }
    // The fanin check on a fresh state: its answer, the demux mask and the number of registers recorded.
    bool check(const char* lut, unsigned& mask, std::size_t& registers)
    {
        const auto state = state_on(atom(lut));
        mask = 0;
        const bool ok = retime().CheckFaninFlops(comb(lut), *state, mask, nullptr);
        registers = state->get_rtm_flop(comb(lut)).size();
        return ok;
    }
    // The last forward outcome line of the move on `lut`.
    std::string outcome(const char* lut)
    {
        msg_clear_captured();
        CDB_ATOM_NODE* node = atom(lut);
        retime().failure_info(true)->set(node, RTM_LUT_INFO{});
        CDB_ATOM_NODE* reg = node->get_input_term_by_type(DB_IPORT_DATAC)->get_source()->get_my_node();
        FENRO_RTM_FLOP* flop = retime().flop_mgr()->GetFlop(reg);
        retime().RetimeForward(comb(lut), flop ? flop : retime().flop_mgr()->CreateFlop(reg));
        std::string last;
        for (const std::string& line : channel_texts())
            if (line.rfind("Fwd", 0) == 0) last = line;
        return last;
    }
    static std::string line(const char* format, int id)
    {
        char text[200];
        std::snprintf(text, sizeof text, format, id);
        return text;
    }
    // The pipe design as read from its file against the session's netlist, cycle by cycle, every register
    // of the file observed.
    NETLIST_SIM_COMPARISON simulate()
    {
        const auto before = read_design_file(TEST_SUPPORT::example_design_path("pipe"), *session.get_device());
        NETLIST_SIM_RUN run;
        run.cycles = 3000;
        run.seed = 5;
        run.options.clock_periods_ps = netlist_sim_clock_periods(*before);
        for (const CDB_ATOM_NODE* node : before->m_netlist->nodes())
            if (node->is_ff()) run.options.observed.push_back(node->get_string_hpath());
        return compare_netlists(*before->m_netlist, *session.get_atom_netlist(), run);
    }

    static int retime_lab(const CDB_ATOM_NODE* node) { return fenro_rtm_lab_of(node); }

    // chain8 drives reg19's clock enable: reg19 then differs from lut41's other fanin registers in ENABLE.
    void enable_reg19_from_chain8()
    {
        FENRO_AMU_CONNECTION enable;
        CDB_ATOM_OTERM* driver = atom("chain8")->get_output_term_by_type(DB_OPORT_Q);
        enable.oterm = driver;
        enable.driver_atom = driver->get_my_node();
        enable.driver_port_type = DB_OPORT_Q;
        enable.load_atom = atom("reg19");
        enable.load_port_type = DB_IPORT_ENA;
        FENRO_AMU::Get()->connect_iterm(enable, true);
        retime().flop_mgr()->RemoveFlop(atom("reg19"));
    }

    FENRO_RETIME* algorithm = nullptr;
};

TEST_F(RETIME_FORWARD_TEST, FaninRegistersMustAgreeAndNotLoopThroughTheLut)
{
    unsigned mask = 0;
    std::size_t registers = 0;
    EXPECT_TRUE(check("lut41", mask, registers)) << "registers that differ only in their data";
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(registers, 4u);
    EXPECT_FALSE(check("lut26", mask, registers)) << "two clocks";
    EXPECT_FALSE(check("lut13", mask, registers)) << "logic at an input";
    EXPECT_FALSE(check("lut0", mask, registers)) << "hf feeds lut0 and is fed by it";

    // A clock enable on one of them: a difference to demux.
    enable_reg19_from_chain8();
    EXPECT_TRUE(check("lut41", mask, registers));
    EXPECT_EQ(mask, 1u << ENABLE);
}

TEST_F(RETIME_FORWARD_TEST, LoopsAndDemuxFollowTheirSwitches)
{
    cfg_set_value("fenro_rtm_allow_loop_moves", "on");
    cfg_set_value("fenro_rtm_disable_demux", "on");
    unsigned mask = 0;
    std::size_t registers = 0;
    EXPECT_TRUE(check("lut0", mask, registers)) << "hf loops through its data input only";
    EXPECT_TRUE(check("lut41", mask, registers)) << "data differences need no demux";
    enable_reg19_from_chain8();
    EXPECT_FALSE(check("lut41", mask, registers)) << "an enable difference with demux disabled";
}

TEST_F(RETIME_FORWARD_TEST, FailedMovesNameTheirReasonAndLeaveTheDesign)
{
    retime();
    const std::string image = snapshot();
    EXPECT_EQ(outcome("lut26"), line("FwdFailed[%8d]: Flops at fanin are not compatible.", atom("lut26")->get_id()));
    EXPECT_EQ(outcome("lut9"), line("FwdFailed[%8d]: comb_out drives a lut with 0 fanout.", atom("lut9")->get_id()));
    // lut19 reads hf, reg3 and reg1 (all clk) and feeds lut33 and reg24.
    const std::string lut19 = outcome("lut19");
    EXPECT_TRUE(lut19 == line("FwdSucess[%8d](1)", atom("lut19")->get_id()) ||
                lut19 == line("FwdFailed[%8d]: Did not improve timing(0).", atom("lut19")->get_id()))
        << lut19;
    if (lut19.rfind("FwdFailed", 0) == 0) {
        EXPECT_EQ(snapshot(), image) << "an unkept move is undone";
    }
    EXPECT_EQ(retime().moves_tried, 3u);
}

TEST_F(RETIME_FORWARD_TEST, TheBypassKeepsTheFunctionAndTheLabsLegal)
{
    retime();
    CDB_ATOM_NODE* lut = atom("lut41");
    const std::string image = snapshot();
    ASSERT_TRUE(simulate().equal);
    {
        const auto state = state_on(lut);
        unsigned mask = 0;
        ASSERT_TRUE(retime().CheckFaninFlops(comb("lut41"), *state, mask, nullptr));
        state->Begin(false, nullptr, false);
        state->Uniquify();
        const FENRO_RTM_FLOP* reference = state->get_rtm_flop(comb("lut41")).front();
        // What feeds each bypassed register's data input, and the LABs the move touches.
        std::vector<std::pair<const CDB_ATOM_ITERM*, const CDB_ATOM_OTERM*>> expected;
        std::set<int> touched{retime_lab(lut)};
        for (const CDB_ATOM_ITERM* iterm : lut->iterms()) {
            if (!iterm->get_source()) continue;
            const CDB_ATOM_NODE* bypassed = iterm->get_source()->get_my_node();
            expected.emplace_back(iterm, bypassed->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source());
            touched.insert(retime_lab(bypassed));
        }
        ASSERT_EQ(expected.size(), 4u);
        CDB_ATOM_NODE* reg = nullptr;
        ASSERT_TRUE(retime().BypassFlopsForward(comb("lut41"), reference, *state, &reg, nullptr, nullptr));
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->get_string_hpath(), reference->m_atom->get_string_hpath() + "~LRTM");
        EXPECT_EQ(state->m_new_atoms, std::vector<CDB_ATOM_NODE*>{reg});
        // Every LUT input is now fed by what fed its register; the new register takes the LUT's loads.
        for (const auto& [iterm, source] : expected) EXPECT_EQ(iterm->get_source(), source);
        EXPECT_EQ(comb("lut41")->fanout().size(), 1u);
        EXPECT_EQ(reg->get_output_term_by_type(DB_OPORT_Q)->fanout().size(), 2u);
        EXPECT_TRUE(retime().LegalizeAfterMove(lut, reg, *state));
        EXPECT_TRUE(retime().LegalizeScheduledLabs({lut}));
        for (const int lab : touched) EXPECT_TRUE(FENRO_DESIGN::Get()->is_lab_legal(lab, 0)) << "LAB " << lab;
        int ale = -1;
        EXPECT_NE(FENRO_DESIGN::Get()->get_lab_mgr()->get_lab_of_atom(reg, &ale, nullptr), -1);
        EXPECT_NE(ale, -1) << "the new register has a slot";
        const NETLIST_SIM_COMPARISON result = simulate();
        EXPECT_TRUE(result.equal) << result.report;
    }
    EXPECT_EQ(snapshot(), image) << "the unkept move is rolled back";
}

}  // namespace
