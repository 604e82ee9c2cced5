#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/session/h/design_generator.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/netlist_sim_compare.h"

namespace {

// A generated design with one carry chain of four arithmetic LUTs (carry0_bit0..3) from a carry-in tied to GND,
// each bit reading its own launch register (carry0_in0..3), the last sum captured far away by carry0_out; the
// chain's path is the design's worst one, and moving the launch bank across the chain helps it.
class RETIME_CARRY_CHAIN_TEST : public RETIME_TEST {
protected:
    RETIME_CARRY_CHAIN_TEST()
    {
        generator.luts = 8;
        generator.registers = 8;
        generator.chain_length = 2;
        generator.high_fanout = 2;
        generator.max_lut_inputs = 2;
        generator.carry_chains = 1;
        generator.carry_chain_length = 4;
        generator.clock_period_ps = 1000;
        generator.seed = 6;
        generator.route = false;
        install_design(generate_design(*session.get_device(), generator).design);
    }
    FENRO_RETIME& retime()
    {
        if (!algorithm) {
            FENRO_OPTIONS options;
            options.do_post_apl_ble_opts = true;
            start(FENRO_STRATEGY_POST_APL_BLE, options);
            annotate_all();
            algorithm = &add_retime();
            algorithm->create_lut_attributes();
            algorithm->flop_mgr()->Initialize(false, false, false);
            algorithm->reference_wns_map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
        }
        return *algorithm;
    }
    CDB_ATOM_NODE* bit(int j) { return atom("carry0_bit" + std::to_string(j)); }
    CDB_ATOM_OTERM* sum(int j) { return bit(j)->get_output_term_by_type(DB_SUM_OUT); }
    std::vector<CDB_ATOM_OTERM*> whole_chain()
    {
        std::vector<CDB_ATOM_OTERM*> chain;
        for (int j = 0; j < 4; ++j) chain.push_back(sum(j));
        return chain;
    }
    CDB_ATOM_NETLIST& netlist() { return *session.get_atom_netlist(); }
    void connect(CDB_ATOM_NODE* driver, int out_port, CDB_ATOM_NODE* sink, int in_port)
    {
        netlist().connect(netlist().get_or_create_oterm(driver, out_port, 0),
                          netlist().get_or_create_iterm(sink, in_port, 0));
    }
    // The forward chain move from carry0_in0's record on bit0's sum; its last outcome line.
    std::string forward_outcome()
    {
        msg_clear_captured();
        FENRO_RTM_FLOP* flop = retime().flop_mgr()->GetFlop(atom("carry0_in0"));
        retime().failure_info(true)->set(bit(0), RTM_LUT_INFO{});
        retime().RetimeForwardCarryChain(sum(0), flop ? flop : retime().flop_mgr()->CreateFlop(atom("carry0_in0")));
        std::string last;
        for (const std::string& line : channel_texts())
            if (line.rfind("Fwd", 0) == 0) last = line;
        return last;
    }
    // carry0_out drives lut5 (through an input its mask ignores): a register without loads has no valid record.
    void load_carry_out()
    {
        connect(atom("carry0_out"), DB_OPORT_Q, atom("lut5"), DB_IPORT_DATAA);
        prepare_design();
    }
    // The backward chain move from carry0_out's record on bit0's sum; its last outcome line.
    std::string backward_outcome()
    {
        msg_clear_captured();
        FENRO_RTM_FLOP* flop = retime().flop_mgr()->GetFlop(atom("carry0_out"));
        retime().failure_info(false)->set(bit(0), RTM_LUT_INFO{});
        retime().MoveBackwardCC(sum(0), flop ? flop : retime().flop_mgr()->CreateFlop(atom("carry0_out")));
        std::string last;
        for (const std::string& line : channel_texts())
            if (line.rfind("Bwd", 0) == 0) last = line;
        return last;
    }
    std::string line(const char* format)
    {
        char text[200];
        std::snprintf(text, sizeof text, format, static_cast<int>(bit(0)->get_id()));
        return text;
    }
    // The generated design against the session's netlist, cycle by cycle, every register still there observed.
    NETLIST_SIM_COMPARISON simulate()
    {
        const auto reference = generate_design(*session.get_device(), generator).design;
        NETLIST_SIM_RUN run;
        run.cycles = 2000;
        run.seed = 9;
        for (const CDB_ATOM_NODE* node : reference->m_netlist->nodes())
            if (node->is_ff() && netlist().find_atom(node->get_string_hpath()))
                run.options.observed.push_back(node->get_string_hpath());
        return compare_netlists(*reference->m_netlist, netlist(), run);
    }

    static std::set<int> illegal_labs()
    {
        std::set<int> out;
        const FENRO_DESIGN* design = FENRO_DESIGN::Get();
        for (int lab = 0; lab < design->get_lab_mgr()->num_labs(); ++lab)
            if (!design->is_lab_legal(lab, 0)) out.insert(lab);
        return out;
    }

    DESIGN_GENERATOR_OPTIONS generator;
    FENRO_RETIME* algorithm = nullptr;
};

TEST_F(RETIME_CARRY_CHAIN_TEST, TheChainIsCollectedWholeFromAnyOfItsSums)
{
    for (const int j : {0, 2, 3}) EXPECT_EQ(retime().CollectCarryChain(sum(j)), whole_chain()) << "from bit " << j;
    EXPECT_TRUE(retime().IsRetimableCarryChain(whole_chain()));

    // A cell spliced in between bits 1 and 2 without a sum output is passed over while it reads nothing...
    CDB_ATOM_NODE* extra = netlist().create_atom(CDB_ATOM_LCELL_COMB, "extra");
    netlist().disconnect(bit(2)->get_input_term_by_type(DB_IPORT_CARRY_IN));
    connect(bit(1), DB_OPORT_CARRY_OUT, extra, DB_IPORT_CARRY_IN);
    connect(extra, DB_OPORT_CARRY_OUT, bit(2), DB_IPORT_CARRY_IN);
    EXPECT_EQ(retime().CollectCarryChain(sum(3)), whole_chain());
    // ...but not once a register feeds it: that register would stay behind the moved ones.
    connect(atom("carry0_in1"), DB_OPORT_Q, extra, DB_IPORT_DATAC);
    EXPECT_TRUE(retime().CollectCarryChain(sum(3)).empty());
    EXPECT_TRUE(retime().CollectCarryChain(sum(0)).empty());
}

TEST_F(RETIME_CARRY_CHAIN_TEST, ChainsThroughOtherAtomsOrInALoopAreNotCollected)
{
    // The carry-in of bit 0 driven by a register.
    netlist().get_or_create_iterm(bit(0), DB_IPORT_CARRY_IN, 0)->untie();
    connect(atom("carry0_in1"), DB_OPORT_Q, bit(0), DB_IPORT_CARRY_IN);
    EXPECT_TRUE(retime().CollectCarryChain(sum(2)).empty());
    // The carry of bit 3 back into bit 0.
    netlist().disconnect(bit(0)->get_input_term_by_type(DB_IPORT_CARRY_IN));
    connect(bit(3), DB_OPORT_CARRY_OUT, bit(0), DB_IPORT_CARRY_IN);
    EXPECT_TRUE(retime().CollectCarryChain(sum(2)).empty());
}

TEST_F(RETIME_CARRY_CHAIN_TEST, ChainsThatCannotBeRetimed)
{
    struct CASE {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<CASE> cases{
        {"carry-in not tied", [&] { bit(0)->get_input_term_by_type(DB_IPORT_CARRY_IN)->untie(); }},
        {"carry-out of the last bit used", [&] { connect(bit(3), DB_OPORT_CARRY_OUT, atom("lut5"), DB_IPORT_DATAA); }},
        {"a combinational output used", [&] { connect(bit(2), DB_OPORT_COMB_OUT, atom("lut5"), DB_IPORT_DATAA); }},
        {"an extended LUT", [&] { bit(1)->set_bit(CDB_ATOM_BITS_EXTENDED_LUT); }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        if (algorithm) {
            plan.reset();
            algorithm = nullptr;
            FENRO_AMU::destroy();
            fenro_delete_design();
            install_design(generate_design(*session.get_device(), generator).design);
        }
        ASSERT_TRUE(retime().IsRetimableCarryChain(whole_chain()));
        c.change();
        EXPECT_FALSE(retime().IsRetimableCarryChain(whole_chain()));
    }
}

TEST_F(RETIME_CARRY_CHAIN_TEST, ForwardFailuresNameTheirReasonAndLeaveTheDesign)
{
    cfg_set_value("fenro_rtm_disable_carry_chain", "on");
    EXPECT_EQ(forward_outcome(), line("FwdFailedCC[%8d]: This is not a retimeable carry-chain."));
    // Logic at a data input of one cell.
    netlist().disconnect(bit(2)->get_input_term_by_type(DB_IPORT_DATAC));
    connect(atom("lut5"), DB_OPORT_COMB_OUT, bit(2), DB_IPORT_DATAC);
    EXPECT_EQ(forward_outcome(), line("FwdFailedCC[%8d]: Flops at fanin are not compatible."));
    // A chain that cannot be collected ends at once, without a line.
    netlist().get_or_create_iterm(bit(0), DB_IPORT_CARRY_IN, 0)->untie();
    connect(atom("carry0_in1"), DB_OPORT_Q, bit(0), DB_IPORT_CARRY_IN);
    EXPECT_EQ(forward_outcome(), "");
    EXPECT_EQ(retime().moves_tried, 2u);
}

TEST_F(RETIME_CARRY_CHAIN_TEST, TheForwardMoveCrossesTheWholeChainAndKeepsTheFunction)
{
    retime();
    ASSERT_TRUE(simulate().equal);
    std::vector<const CDB_ATOM_OTERM*> feeds;
    for (int j = 0; j < 4; ++j)
        feeds.push_back(atom("carry0_in" + std::to_string(j))->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source());
    const std::set<int> illegal_before = illegal_labs();
    const std::string outcome = forward_outcome();
    EXPECT_EQ(outcome, line("FwdSuccessCC[%8d][  4](1)"));
    // Every bit reads what fed its launch register, which is gone; one new register sits on the last sum.
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(netlist().find_atom("carry0_in" + std::to_string(j)), nullptr) << j;
        EXPECT_EQ(bit(j)->get_input_term_by_type(DB_IPORT_DATAC)->get_source(), feeds[static_cast<std::size_t>(j)]);
    }
    ASSERT_EQ(sum(3)->fanout().size(), 1u);
    const CDB_ATOM_NODE* moved = sum(3)->get_first_fanout()->get_my_node();
    EXPECT_TRUE(moved->is_ff());
    EXPECT_EQ(atom("carry0_out")->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source()->get_my_node(), moved);
    EXPECT_EQ(illegal_labs(), illegal_before) << "no LAB made illegal";
    const NETLIST_SIM_COMPARISON result = simulate();
    EXPECT_TRUE(result.equal) << result.report;
}

TEST_F(RETIME_CARRY_CHAIN_TEST, BackwardFailuresNameTheirReasonAndLeaveTheDesign)
{
    cfg_set_value("fenro_rtm_disable_carry_chain", "on");
    load_carry_out();
    retime();
    const std::string image = snapshot();
    EXPECT_EQ(backward_outcome(), line("BwdFailedCC[%8d]: This is not a retimeable carry-chain"));
    EXPECT_EQ(snapshot(), image);
}

TEST_F(RETIME_CARRY_CHAIN_TEST, ABackwardMoveNeedsARegisterOnTheLastSum)
{
    netlist().disconnect(atom("carry0_out")->get_input_term_by_type(DB_IPORT_DATA_IN));
    connect(bit(2), DB_SUM_OUT, atom("carry0_out"), DB_IPORT_DATA_IN);
    load_carry_out();
    retime();
    const std::string image = snapshot();
    EXPECT_EQ(backward_outcome(), "");
    EXPECT_EQ(snapshot(), image);
    EXPECT_EQ(retime().moves_tried, 1u);
}

// carry0_out's path through the chain is the worst one; moved back, its register copies sit at every bit's input.
TEST_F(RETIME_CARRY_CHAIN_TEST, TheBackwardMoveGivesEveryCellItsRegisterAndKeepsTheFunction)
{
    load_carry_out();
    retime();
    const std::set<int> illegal_before = illegal_labs();
    EXPECT_EQ(backward_outcome(), line("BwdSuccessCC[%8d][  4](1)"));
    EXPECT_EQ(netlist().find_atom("carry0_out"), nullptr);
    for (int j = 0; j < 4; ++j) {
        const CDB_ATOM_NODE* reg = bit(j)->get_input_term_by_type(DB_IPORT_DATAC)->get_source()->get_my_node();
        EXPECT_TRUE(reg->is_ff()) << j;
        EXPECT_EQ(reg->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source()->get_my_node(),
                  atom("carry0_in" + std::to_string(j)));
    }
    EXPECT_EQ(illegal_labs(), illegal_before) << "no LAB made illegal";
    const NETLIST_SIM_COMPARISON result = simulate();
    EXPECT_TRUE(result.equal) << result.report;
}

}  // namespace
