#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_reader.h"
#include "host/timing/h/tdc_accessories.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/netlist_sim_compare.h"
#include "tests/support/scratch_dir.h"

namespace backward_moves {

CDB_ATOM_OTERM* comb_out(CDB_ATOM_NODE* lut) { return lut->get_output_term_by_type(DB_OPORT_COMB_OUT); }
CDB_ATOM_OTERM* q_of(CDB_ATOM_NODE* reg) { return reg->get_output_term_by_type(DB_OPORT_Q); }
CDB_ATOM_ITERM* d_of(CDB_ATOM_NODE* reg) { return reg->get_input_term_by_type(DB_IPORT_DATA_IN); }

class BACKWARD_TEST : public RETIME_TEST {
protected:
    explicit BACKWARD_TEST(const std::string& design = "pipe") : RETIME_TEST(design) {}

    // A retiming object with the records of every register, and timing up to date.
    FENRO_RETIME& prepared_retime()
    {
        FENRO_RETIME& retime = add_retime();
        annotate_all();
        retime.flop_mgr()->Initialize(false, false, false);
        std::vector<CDB_ATOM_NODE*> atoms;
        retime.flop_mgr()->CollectFlops(100, INT_MAX, 0, atoms);
        retime.reference_wns_map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
        retime.create_lut_attributes();
        msg_clear_captured();
        return retime;
    }
    // A backward attempt at the LUT is pending, as the run notes before each move.
    static void note_attempt(FENRO_RETIME& retime, CDB_ATOM_NODE* lut)
    {
        retime.failure_info(false)->set(lut, RTM_LUT_INFO{0, 0, false, false});
    }
    FENRO_RTM_FLOP* record(FENRO_RETIME& retime, const std::string& name)
    {
        FENRO_RTM_FLOP* flop = retime.flop_mgr()->GetFlop(atom(name));
        EXPECT_NE(flop, nullptr) << name;
        return flop;
    }
    void move_data_input(const std::string& reg, CDB_ATOM_OTERM* to)
    {
        FENRO_AMU::Get()->change_iterms_driver({d_of(atom(reg))}, to);
    }
    std::vector<std::string> failures()
    {
        std::vector<std::string> out;
        for (const std::string& line : channel_texts())
            if (line.rfind("BwdFailed", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST_F(BACKWARD_TEST, DelayCalculatorMustAcceptTheRegisterPair)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_RETIME& retime = prepared_retime();
    const FENRO_RTM_FLOP* a = record(retime, "reg1");
    const FENRO_RTM_FLOP* b = record(retime, "reg3");
    bool demuxable = true;
    unsigned mismatch = 99;
    EXPECT_TRUE(a->IsCompatible(*b, true, false, demuxable, mismatch, false));
    EXPECT_FALSE(a->IsCompatible(*b, false, false, demuxable, mismatch, false));
    EXPECT_TRUE(demuxable);
    EXPECT_EQ(mismatch, 1u << DATA);

    tdc_get_accessories()->set_register_pair_refused(b->m_q, a->m_q, true);
    EXPECT_FALSE(a->IsCompatible(*b, true, false, demuxable, mismatch, false));
    EXPECT_FALSE(demuxable);
    EXPECT_EQ(mismatch, 0u);
    tdc_get_accessories()->clear_rtm_controls();
    EXPECT_TRUE(a->IsCompatible(*b, true, false, demuxable, mismatch, false));
}

// Registers merge only when either may stand for the other from power-up: a low one never stands for a high one.
TEST_F(BACKWARD_TEST, MergedRegistersPowerUpAlike)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_RETIME& retime = prepared_retime();
    const FENRO_RTM_FLOP* a = record(retime, "reg1");
    const FENRO_RTM_FLOP* b = record(retime, "reg3");
    struct CASE {
        CDB_POWER_UP a, b;
        bool compatible;
    };
    for (const CASE& c : {CASE{CDB_POWER_UP::LOW, CDB_POWER_UP::LOW, true},
                          CASE{CDB_POWER_UP::DONT_CARE, CDB_POWER_UP::DONT_CARE, true},
                          CASE{CDB_POWER_UP::LOW, CDB_POWER_UP::HIGH, false},
                          CASE{CDB_POWER_UP::DONT_CARE, CDB_POWER_UP::HIGH, false}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.a) << " vs " << static_cast<int>(c.b));
        atom("reg1")->set_power_up(c.a);
        atom("reg3")->set_power_up(c.b);
        bool demuxable = false;
        unsigned mismatch = 0;
        EXPECT_EQ(a->IsCompatible(*b, true, false, demuxable, mismatch, false), c.compatible);
        EXPECT_TRUE(a->IsCompatible(*b, true, true, demuxable, mismatch, false)) << "the test can be skipped";
        EXPECT_EQ(a->IsCompatibleWithFF(atom("reg3"), true, false, false), c.compatible);
    }
}

// lut5 feeds only reg22 (clk2); reg20 is on clk2 too, reg19 on clk.
TEST_F(BACKWARD_TEST, BackwardCombFailureMessages)
{
    struct CASE {
        const char* name;
        const char* threshold;
        const char* extra_load;  // a register whose data input moves onto lut5 as well
        bool cut_fanout;
        bool loop;
        std::string expected;  // after "BwdFailed[%8d]: ", empty when every check passes
    };
    const std::vector<CASE> cases = {
        {"one register", nullptr, nullptr, false, false, ""},
        {"no fanout", nullptr, nullptr, true, false, "Flops at fanout of LUT cannot be merged"},
        {"clocks differ", nullptr, "reg19", false, false, "Flops at fanout of LUT cannot be merged"},
        {"threshold reached", "2", "reg20", false, false, ""},
        {"one past the threshold", "1", "reg20", false, false, "Too many fanouts need demuxing (2/1)."},
        {"loop", nullptr, nullptr, false, true, "Flop in a loop with comb."},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        cfg_clear_overrides();
        if (c.threshold) cfg_set_value("fenro_retime_fanout_threshold", c.threshold);
        start(FENRO_STRATEGY_POST_QUENCH);
        FENRO_AMU* amu = FENRO_AMU::Get();
        CDB_ATOM_NODE* lut = atom("lut5");
        CDB_ATOM_NODE* reg = atom("reg22");
        FENRO_CTREE_MARKER* marker = amu->ctree()->get_marker();
        if (c.extra_load) move_data_input(c.extra_load, comb_out(lut));
        if (c.cut_fanout) amu->disconnect_iterm(d_of(reg), nullptr, false);
        if (c.loop) {
            std::vector<CDB_ATOM_ITERM*> loads(q_of(reg)->fanout().begin(), q_of(reg)->fanout().end());
            amu->change_iterms_driver(loads, q_of(atom("hf")));
            FENRO_AMU_CONNECTION back;
            back.oterm = q_of(reg);
            back.driver_atom = reg;
            back.driver_port_type = DB_OPORT_Q;
            back.load_atom = lut;
            back.load_port_type = DB_IPORT_DATAF;
            amu->connect_iterm(back, true);
        }
        FENRO_RETIME& retime = prepared_retime();
        FENRO_RTM_FLOP* flop = retime.flop_mgr()->GetFlop(c.cut_fanout ? atom("reg20") : reg);
        ASSERT_NE(flop, nullptr);
        note_attempt(retime, lut);
        const int tried = static_cast<int>(retime.moves_tried);
        const bool kept = retime.MoveBackwardComb(comb_out(lut), flop);
        const std::vector<std::string> lines = failures();
        if (c.expected.empty()) {
            // Every check passed: the move edited and ended with its timing verdict.
            const std::vector<std::string> all = channel_texts();
            EXPECT_TRUE(count(all, "BwdSucess[") + count(all, "BwdFailed[") == 1) << c.name;
            for (const std::string& line : lines)
                for (const CASE& other : cases) {
                    if (other.expected.empty()) continue;
                    EXPECT_EQ(line.find(other.expected), std::string::npos) << line;
                }
            EXPECT_EQ(static_cast<int>(retime.moves_tried), tried + 1);
        } else {
            char prefix[32];
            std::snprintf(prefix, sizeof(prefix), "BwdFailed[%8d]: ", static_cast<int>(lut->get_id()));
            EXPECT_FALSE(kept);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines.front(), prefix + c.expected);
        }
        retime.flop_mgr()->Reset(false);
        amu->ctree()->goto_marker(marker);
        amu->ctree()->free_marker(marker);
        plan.reset();
        FENRO_AMU::destroy();
        fenro_delete_design();
    }
}

TEST_F(BACKWARD_TEST, FanoutMaskHoldsTheDriverFedPinsAndTheDifferences)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    move_data_input("reg20", comb_out(atom("lut5")));
    FENRO_RETIME& retime = prepared_retime();
    note_attempt(retime, atom("lut5"));
    FENRO_RTM_STATE<CDB_ATOM_NODE*> state(&retime, false, atom("lut5"), 1);
    unsigned mask = 0x40;
    // Without a reference the mask starts again; both registers read lut5 on DATA.
    EXPECT_TRUE(retime.CheckFanoutFlops(comb_out(atom("lut5")), state, mask, nullptr));
    EXPECT_EQ(mask, 1u << DATA);
    EXPECT_EQ(state.get_rtm_flop(comb_out(atom("lut5"))).size(), 2u);
}

TEST_F(BACKWARD_TEST, EquivalentRegisterIsFoundAndMergedInto)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_RETIME& retime = prepared_retime();
    CDB_ATOM_NODE* copy = retime.CreateRetimedRegister(atom("reg22"), nullptr);

    // The copy hangs on lut5 like reg22 does: it stands for reg22's record (data input ignored).
    FENRO_AMU::Get()->change_iterms_driver({d_of(copy)}, comb_out(atom("lut5")));
    const FENRO_RTM_FLOP* flop = record(retime, "reg22");
    CDB_ATOM_NODE* found = retime.FindEquivalentRegisterAtFanout(comb_out(atom("lut5")), flop);
    EXPECT_TRUE(found == atom("reg22") || found == copy);
    EXPECT_EQ(retime.FindEquivalentRegisterAtFanout(comb_out(atom("lut4")), record(retime, "reg22")), nullptr);

    // Merging moves the loads and deletes the merged register.
    CDB_ATOM_NODE* merged = atom("reg22");
    std::vector<CDB_ATOM_ITERM*> loads(q_of(merged)->fanout().begin(), q_of(merged)->fanout().end());
    retime.MergeFlops(copy, merged);
    for (const CDB_ATOM_ITERM* load : loads) EXPECT_EQ(load->get_source(), q_of(copy));
    EXPECT_EQ(session.get_atom_netlist()->find_atom("reg22"), nullptr);

    retime.flop_mgr()->Reset(false);
}

TEST_F(BACKWARD_TEST, AlongWireLooksOnlyAtImbalancedRegisters)
{
    cfg_set_value("fenro_retime_along_wire", "on");
    start(FENRO_STRATEGY_PRE_APL_BLE);
    FENRO_RETIME& retime = prepared_retime();
    FENRO_RTM_FLOP* flop = record(retime, "reg22");
    int x = 0;
    int y = 0;
    ASSERT_TRUE(atom("reg22")->get_eplace_location(x, y));
    // 10 plus the margin difference of 100: 109 apart is not looked at.
    flop->m_input_margin = 0;
    flop->m_q_margin = 109;
    retime.RetimeFlopAlongWire(flop, false);
    EXPECT_EQ(retime.bwd_moves_along_wire + retime.fwd_moves_along_wire, 0u);
    int now_x = 0;
    int now_y = 0;
    ASSERT_TRUE(atom("reg22")->get_eplace_location(now_x, now_y));
    EXPECT_EQ(now_x, x);
    EXPECT_EQ(now_y, y);
    // Far apart with the input side critical: the register slides to its driver (lut5 sits elsewhere).
    flop->m_input_margin = -5000;
    flop->m_q_margin = 5000;
    retime.RetimeFlopAlongWire(flop, false);
    EXPECT_EQ(retime.bwd_moves_along_wire, 1u);
    retime.flop_mgr()->Reset(false);
}

// A register with every synchronous control, one with synchronous load only, and one with none.
const std::string CONTROLS_DESIGN = R"(design controls
atom clk clkbuf
atom a io in
atom b io in
atom e io in
atom s io in
atom l io in
atom d io in
atom x lut 0x8888888888888888
atom r ff
atom q ff powerup 1
atom p ff
atom yr io out
atom yq io out
atom yp io out
clock clk period 2000 pin clk
place x 1 3 0
place r 1 3 4
place q 1 3 5
place p 1 3 10
net clk.COMBOUT -> r.CLK q.CLK p.CLK
net a.COMBOUT -> x.DATAA
net b.COMBOUT -> x.DATAB
net x.COMBOUT -> r.D q.D p.D
net e.COMBOUT -> r.ENA
net s.COMBOUT -> r.SCLR
net l.COMBOUT -> r.SLOAD q.SLOAD
net d.COMBOUT -> r.SDATA q.SDATA
net r.Q -> yr.DATAA
net q.Q -> yq.DATAA
net p.Q -> yp.DATAA
)";

std::string controls_design_path()
{
    static const TEST_SUPPORT::SCRATCH_DIR dir("fenro_retime_demux");
    return dir.write("controls.net", CONTROLS_DESIGN);
}

class DEMUX_TEST : public BACKWARD_TEST {
protected:
    DEMUX_TEST() : BACKWARD_TEST(controls_design_path()) {}
};

TEST_F(DEMUX_TEST, MaskSelectsTheDemuxDriverByPriority)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_RETIME& retime = prepared_retime();
    const auto driver = [&](const std::string& reg, unsigned mask) {
        return record(retime, reg)->DemuxDriverOfMask(mask);
    };
    CDB_ATOM_OTERM* e = comb_out(atom("e"));
    CDB_ATOM_OTERM* s = comb_out(atom("s"));
    CDB_ATOM_OTERM* x = comb_out(atom("x"));
    struct CASE {
        const char* reg;
        unsigned mask;
        const CDB_ATOM_OTERM* expected;
    };
    for (const CASE& c : {
             CASE{"r", 1u << ENABLE, e},
             CASE{"r", (1u << ENABLE) | (1u << SYNCH_CLEAR), e},
             CASE{"r", 1u << SYNCH_CLEAR, s},
             CASE{"r", 1u << DATA, x},
             CASE{"r", 1u << SYNCH_DATA, x},
             CASE{"r", 1u << CLOCK, nullptr},
             CASE{"q", 1u << ENABLE, x},  // no ENABLE, no SYNCH_CLEAR: DATA's source under SYNCH_LOAD
             CASE{"q", 1u << SYNCH_LOAD, x},
             CASE{"p", 1u << ENABLE, nullptr},
             CASE{"p", 1u << DATA, nullptr},
         }) {
        EXPECT_EQ(driver(c.reg, c.mask), c.expected) << c.reg << " mask " << c.mask;
    }
    retime.flop_mgr()->Reset(false);
}

TEST_F(DEMUX_TEST, DemuxKeepsTheFunctionCycleByCycle)
{
    const unsigned mask = (1u << ENABLE) | (1u << SYNCH_CLEAR) | (1u << SYNCH_LOAD);
    const auto demux = [&](FENRO_RETIME& retime, const char* name, bool& merged) {
        note_attempt(retime, atom("x"));
        FENRO_RTM_STATE<CDB_ATOM_NODE*> state(&retime, false, atom("x"), 1);
        FENRO_RTM_FLOP* flop = record(retime, name);
        CDB_ATOM_NODE* created = nullptr;
        const bool ok = retime.DemuxFlop(flop, nullptr, mask, false, created, merged, state);
        EXPECT_NE(created, nullptr) << name;
        const CDB_ATOM_NODE* reg = atom(name);
        for (const int port : {DB_IPORT_ENA, DB_IPORT_SCLR, DB_IPORT_SLOAD, DB_IPORT_SDATA}) {
            const CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(port);
            EXPECT_TRUE(iterm == nullptr || !iterm->is_connected()) << name << " port " << port;
        }
        EXPECT_EQ(d_of(atom(name))->get_source()->get_my_node(), created) << name;
        EXPECT_TRUE(flop->is_modified()) << name;
        retime.flop_mgr()->Reset(false);
        return ok;
    };
    // r's RTMUX reads seven signals with x's inputs, too many to fold into x: with a frozen LUT count the
    // new LUT is refused. q's (no enable, no clear) folds into x.
    cfg_set_value("fenro_rtm_freeze_lut_count", "on");
    start(FENRO_STRATEGY_POST_QUENCH);
    bool merged = true;
    EXPECT_FALSE(demux(prepared_retime(), "r", merged));
    EXPECT_FALSE(merged);
    EXPECT_NE(d_of(atom("r"))->get_source()->get_my_node()->get_string_hpath().find("~RTMUX"), std::string::npos);
    EXPECT_TRUE(demux(prepared_retime(), "q", merged));
    EXPECT_TRUE(merged);
    EXPECT_NE(d_of(atom("q"))->get_source()->get_my_node()->get_string_hpath().find("~MERGE"), std::string::npos);

    // The same random vectors on the design as loaded and as demuxed, compared cycle by cycle.
    const auto before = read_design_file(controls_design_path(), *session.get_device());
    NETLIST_SIM_RUN run;
    run.cycles = 2000;
    run.seed = 5;
    const NETLIST_SIM_COMPARISON result = compare_netlists(*before->m_netlist, *session.get_atom_netlist(), run);
    EXPECT_TRUE(result.equal) << result.report;
}

}  // namespace backward_moves

namespace backward_moves {

TEST_F(BACKWARD_TEST, BypassMovesTheRegisterToTheInputsAndKeepsTheFunction)
{
    start(FENRO_STRATEGY_PRE_APL_BLE);
    FENRO_RETIME& retime = prepared_retime();
    note_attempt(retime, atom("lut5"));
    const std::string image = snapshot();
    {
        FENRO_RTM_STATE<CDB_ATOM_NODE*> state(&retime, false, atom("lut5"), 1);
        unsigned mask = 0;
        ASSERT_TRUE(retime.CheckFanoutFlops(comb_out(atom("lut5")), state, mask, record(retime, "reg22")));
        state.BuildUniqueFlops();
        state.Begin(false, nullptr, false);
        std::vector<CDB_ATOM_NODE*> registers;
        ASSERT_TRUE(retime.BypassFlopBackward(record(retime, "reg22"), state, comb_out(atom("lut5")), true, true,
                                              &registers, nullptr, nullptr, nullptr, record(retime, "reg22")));
        // Each of lut5's three driven inputs reads a register now; reg22's loads read lut5.
        EXPECT_EQ(registers.size(), 3u);
        for (const CDB_ATOM_NODE* reg : registers) EXPECT_TRUE(reg->is_ff());
        EXPECT_EQ(atom("lut2")->get_input_term_by_type(DB_IPORT_DATAE)->get_source(), comb_out(atom("lut5")));

        // Power-up kept: at power-up lut5 reads its new registers and gives what reg22 powered up to.
        const CDB_ATOM_NODE* lut = atom("lut5");
        unsigned levels = 0;
        for (int k = 0; k < 6; ++k) {
            const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_IPORT_DATAA + k);
            if (!iterm || !iterm->get_source()) continue;
            const CDB_ATOM_NODE* reg = iterm->get_source()->get_my_node();
            ASSERT_TRUE(reg->is_ff()) << k;
            if (reg->powers_up_high() != iterm->is_inverted()) levels |= 1U << k;
        }
        EXPECT_EQ(CDB_LUTMASK::lut_output(lut->get_lutmask(), 6, levels), atom("reg22")->powers_up_high());
    }
    // The move was not kept: the state undid it.
    retime.flop_mgr()->Reset(false);
    EXPECT_EQ(snapshot(), image);
}

}  // namespace backward_moves

namespace backward_moves {

// x, a five-input AND, feeds two registers that differ in their clock enable only. x and an RTMUX of r1 read
// more signals than one LUT has, so the RTMUX stays a LUT of its own. Nothing is placed yet.
const std::string ENABLE_PAIR_DESIGN = R"(design enable_pair
atom clk clkbuf
atom a io in
atom b io in
atom c io in
atom d io in
atom f io in
atom e io in
atom x lut 0x8000000080000000
atom r1 ff
atom r2 ff
atom y1 io out
atom y2 io out
clock clk period 2000 pin clk
net clk.COMBOUT -> r1.CLK r2.CLK
net a.COMBOUT -> x.DATAA
net b.COMBOUT -> x.DATAB
net c.COMBOUT -> x.DATAC
net d.COMBOUT -> x.DATAD
net f.COMBOUT -> x.DATAE
net x.COMBOUT -> r1.D r2.D
net e.COMBOUT -> r1.ENA
net r1.Q -> y1.DATAA
net r2.Q -> y2.DATAA
)";

std::string enable_pair_design_path()
{
    static const TEST_SUPPORT::SCRATCH_DIR dir("fenro_retime_fanout_demux");
    return dir.write("enable_pair.net", ENABLE_PAIR_DESIGN);
}

class FANOUT_DEMUX_TEST : public BACKWARD_TEST {
protected:
    FANOUT_DEMUX_TEST() : BACKWARD_TEST(enable_pair_design_path()) {}
};

TEST_F(FANOUT_DEMUX_TEST, RegistersThatDifferInTheirEnableBecomeOneRegisterAtTheDriver)
{
    start(FENRO_STRATEGY_PRE_APL_BLE);
    FENRO_RETIME& retime = prepared_retime();
    retime.attach_or_detach_observers(true);
    CDB_ATOM_NODE* x = atom("x");
    note_attempt(retime, x);
    const std::string image = snapshot();
    {
        FENRO_RTM_STATE<CDB_ATOM_NODE*> state(&retime, false, x, static_cast<int>(x->get_id()));
        unsigned mask = 0;
        ASSERT_TRUE(retime.CheckFanoutFlops(comb_out(x), state, mask, record(retime, "r1")));
        EXPECT_EQ(mask, (1u << DATA) | (1u << ENABLE));
        state.Begin(false, nullptr, false);
        FENRO_RTM_FLOP* carried = retime.DemuxFanout(state, mask, record(retime, "r1"), comb_out(x), nullptr);
        ASSERT_NE(carried, nullptr);

        // r1's enable went into an RTMUX in front of r1's data, and r1 moved back across it: the RTMUX holds its
        // value through a register on its own output and reads the enable and x through registers of their
        // own. The one on x carries the move on; beside r2 it is the only register x feeds, neither enabled.
        EXPECT_TRUE(FENRO_AMU::Get()->is_deleted_node(atom("r1")));
        std::set<const CDB_ATOM_NODE*> at_x;
        for (const CDB_ATOM_ITERM* load : comb_out(x)->fanout()) {
            at_x.insert(load->get_my_node());
            const CDB_ATOM_ITERM* enable = load->get_my_node()->get_input_term_by_type(DB_IPORT_ENA);
            EXPECT_TRUE(enable == nullptr || !enable->is_connected());
        }
        EXPECT_EQ(at_x, (std::set<const CDB_ATOM_NODE*>{atom("r2"), carried->m_atom}));
        const CDB_ATOM_ITERM* y1 = atom("y1")->get_input_term_by_type(DB_IPORT_DATAA);
        CDB_ATOM_NODE* rtmux = y1->get_source()->get_my_node();
        EXPECT_NE(rtmux->get_string_hpath().find("~RTMUX"), std::string::npos);
        std::set<const CDB_ATOM_NODE*> rtmux_sources;
        for (const CDB_ATOM_ITERM* iterm : rtmux->iterms())
            if (iterm->get_source()) rtmux_sources.insert(iterm->get_source()->get_my_node());
        EXPECT_TRUE(rtmux_sources.contains(carried->m_atom));
        for (const CDB_ATOM_NODE* source : rtmux_sources) EXPECT_TRUE(source->is_ff()) << source->get_string_hpath();
        EXPECT_EQ(rtmux_sources.size(), 3u) << "own value, enable, data";

        // Nothing at x needs demuxing any more: the move goes on with r2 alone.
        CDB_ATOM_NODE* created = nullptr;
        bool merged = true;
        EXPECT_TRUE(retime.Demux(comb_out(x), 0, carried, state, created, merged, nullptr));
        EXPECT_EQ(created, nullptr);
        EXPECT_FALSE(merged);
    }
    retime.attach_or_detach_observers(false);
    retime.flop_mgr()->Reset(false);
    EXPECT_EQ(snapshot(), image) << "the unkept demux is rolled back";
}

}  // namespace backward_moves
