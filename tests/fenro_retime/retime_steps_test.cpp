/*
 * Exercises single steps of retiming without a full run: the candidate order, the move bookkeeping
 * per LUT, inverter insertion, the debug line of a candidate and the merging of two LUTs. Each
 * test starts the post quench strategy on the example design, prepares by hand the state that its
 * step needs, and calls the step directly. Steps that edit the netlist are judged by who drives
 * the affected loads and by the masks of the new LUTs, not by timing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

using RETIME_STEPS_TEST = RETIME_TEST;

CDB_ATOM_OTERM* comb_out(CDB_ATOM_NODE* lut) { return lut->get_output_term_by_type(DB_OPORT_COMB_OUT); }

TEST_F(RETIME_STEPS_TEST, CandidatesSortNotFailedThenMarginThenImbalanceThenAtom)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    // Low and high refer to atom ids: the last row below holds only if lut0 has a smaller id than
    // lut1.
    CDB_ATOM_OTERM* low = comb_out(atom("lut0"));
    CDB_ATOM_OTERM* high = comb_out(atom("lut1"));
    const auto candidate = [](CDB_ATOM_OTERM* oterm, int margin, int imbalance, bool forward, bool failed) {
        return FENRO_RTM_CANDIDATE{oterm, nullptr, RTM_LUT_INFO{margin, imbalance, forward, failed}};
    };
    struct CASE {
        const char* name;
        FENRO_RTM_CANDIDATE first;
        FENRO_RTM_CANDIDATE second;
    };
    // In each row one key decides, and the keys after it point the other way, so a comparator that
    // looked at them too early would fail. In the first row the failed candidate has the smaller
    // margin (-500 against 0), the larger imbalance (900 against 0) and the smaller id, and still
    // sorts second.
    for (const CASE& c : {
             CASE{"not failed first", candidate(high, 0, 0, false, false), candidate(low, -500, 900, false, true)},
             CASE{"smaller margin", candidate(high, -300, 10, true, false), candidate(low, -200, 900, true, false)},
             CASE{"larger imbalance", candidate(high, -200, 400, true, false), candidate(low, -200, 300, false, false)},
             CASE{"smaller atom id", candidate(low, -200, 300, true, false), candidate(high, -200, 300, true, false)},
         }) {
        // Checking both argument orders catches a comparator that calls each candidate less than
        // the other, which would break the strict ordering that sorting needs.
        EXPECT_TRUE(fenro_rtm_candidate_less(c.first, c.second)) << c.name;
        EXPECT_FALSE(fenro_rtm_candidate_less(c.second, c.first)) << c.name;
    }
    // Candidates that differ only in direction are equivalent.
    EXPECT_FALSE(fenro_rtm_candidate_less(candidate(low, -1, 1, true, false), candidate(low, -1, 1, false, false)));
    EXPECT_FALSE(fenro_rtm_candidate_less(candidate(low, -1, 1, false, false), candidate(low, -1, 1, true, false)));
}

TEST_F(RETIME_STEPS_TEST, MoveOutcomesKeepOneStatePerLutAndDirection)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_RETIME& retime = add_retime();
    // Creates the per-LUT stores that the calls below read and write, since no run does it here.
    retime.create_lut_attributes();
    CDB_ATOM_NODE* lut = atom("lut3");
    const RTM_LUT_INFO pending{-200, 300, true, false};
    // The same LUT gets a forward and a backward entry, so the checks can show that an outcome in
    // one direction leaves the other alone.
    retime.failure_info(true)->set(lut, pending);
    retime.failure_info(false)->set(lut, RTM_LUT_INFO{-100, 200, false, false});

    retime.OnMoveFailed(lut, true);
    RTM_LUT_INFO info;
    ASSERT_TRUE(retime.failure_info(true)->get(lut, info));
    EXPECT_TRUE(info.failed_move());
    // A failure is accepted only for an entry that exists and has not failed yet. The forward
    // entry of lut3 has just failed, and lut4 has no backward entry, so both calls end in the same
    // internal error.
    TEST_SUPPORT::expect_internal_error([&] { retime.OnMoveFailed(lut, true); }, "found && !prev_info.failed_move()",
                                        "FENRO");
    TEST_SUPPORT::expect_internal_error([&] { retime.OnMoveFailed(atom("lut4"), false); },
                                        "found && !prev_info.failed_move()", "FENRO");

    // A backward success marks the LUT retimed backward and drops only its backward entry.
    retime.OnMoveSucceeded(lut, false);
    // Starts as true so that the false read below must have been written by get.
    bool forward = true;
    ASSERT_TRUE(retime.retimed_lut_status()->get(lut, forward));
    EXPECT_FALSE(forward);
    EXPECT_FALSE(retime.failure_info(false)->get(lut, info));
    EXPECT_TRUE(retime.failure_info(true)->get(lut, info));
}

TEST_F(RETIME_STEPS_TEST, InsertInvertersMakesOneInverterPerDriver)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_RETIME& retime = add_retime();
    // Finds inverters by the RTINV in their path over the whole netlist, so the counts below add
    // up from call to call.
    const auto inverters = [this] {
        std::vector<CDB_ATOM_NODE*> out;
        for (CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
            if (node->get_string_hpath().find("RTINV") != std::string::npos) out.push_back(node);
        return out;
    };
    CDB_LUTMASK not_f;
    // The inverter takes its signal on data input F, so its mask has to be the one for !F.
    not_f.set_equation("!F", true);
    CDB_ATOM_OTERM* hf = atom("hf")->get_output_term_by_type(DB_OPORT_Q);
    CDB_ATOM_OTERM* chain0 = atom("chain0")->get_output_term_by_type(DB_OPORT_Q);
    // The loads are copied because the call moves them to a new driver, which changes the fanout
    // list, and the check afterwards still needs the same three. Register hf must have at least
    // three loads for this range to be valid.
    const std::vector<CDB_ATOM_ITERM*> three_of_hf(hf->fanout().begin(), hf->fanout().begin() + 3);
    retime.InsertInverters(three_of_hf);
    ASSERT_EQ(inverters().size(), 1u);
    CDB_ATOM_NODE* inverter = inverters().front();
    EXPECT_EQ(inverter->get_lutmask(), not_f.get_value());
    EXPECT_TRUE(fenro_rtm_is_inverter_lut(inverter));
    EXPECT_FALSE(fenro_rtm_is_buffer_lut(inverter));
    EXPECT_EQ(inverter->get_input_term_by_type(DB_IPORT_DATAF)->get_source(), hf);
    for (const CDB_ATOM_ITERM* load : three_of_hf) EXPECT_EQ(load->get_source()->get_my_node(), inverter);

    // Two loads with different drivers need one inverter each, so the count goes from 1 to 3. The
    // inverter already fed by hf is not used again.
    const std::vector<CDB_ATOM_ITERM*> two_drivers = {hf->fanout().front(), chain0->fanout().front()};
    retime.InsertInverters(two_drivers);
    EXPECT_EQ(inverters().size(), 3u);
    retime.InsertInverters({});
    EXPECT_EQ(inverters().size(), 3u);
}

TEST_F(RETIME_STEPS_TEST, CandidateLineSpellsTheRegistersTiming)
{
    cfg_set_value("fenro_rtm_debug_msg", "on");
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_RETIME& retime = add_retime();
    EXPECT_EQ(retime.debug_level(), 2);
    FENRO_RTM_FLOP_MGR mgr(TDC_INCR_WNS_DOMAIN{}, 3, 0, false);
    mgr.Initialize(false, false, false);
    std::vector<CDB_ATOM_NODE*> atoms;
    // The flops have to be collected before GetFlop can find the one for hf.
    mgr.CollectFlops(100, INT_MAX, 0, atoms);
    const FENRO_RTM_FLOP* flop = mgr.GetFlop(atom("hf"));
    ASSERT_NE(flop, nullptr);
    // PrintCandidate is called outside a run here, so the test sets the reference map itself.
    retime.reference_wns_map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    msg_clear_captured();
    retime.PrintCandidate(flop, "BwdComb");
    const auto texts = channel_texts();
    ASSERT_EQ(texts.size(), 1u);
    const std::string& line = texts.front();
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test. The timing figures vary with the design, so only the fixed parts around
    // them are compared.
    EXPECT_EQ(line.rfind("{-1, -1} BwdComb[0]: input = ", 0), 0u) << line;
    EXPECT_NE(line.find(" dom_wns = (nil) WNS_COST = "), std::string::npos) << line;
    EXPECT_NE(line.find(" SKEW = 0 -- [1, 0] (" + std::to_string(atom("hf")->get_id()) + ")  hf"), std::string::npos)
        << line;
    mgr.Reset(false);

    // Without the debug switch neither line is printed.
    cfg_clear_overrides();
    FENRO_RETIME& quiet = add_retime();
    msg_clear_captured();
    quiet.PrintCandidate(flop, "BwdComb");
    EXPECT_TRUE(channel_texts().empty());
}

}  // namespace

namespace {

// The level a LUT reads on its data input k from the levels of the signals (by source) around it.
bool lut_reads(const CDB_ATOM_NODE* lut, const std::vector<const CDB_ATOM_OTERM*>& signals, unsigned levels)
{
    // Bit k collects the level on data input k. With three signals and levels 0b101, inputs fed by
    // the first or third signal read 1 and those fed by the second read 0. An input that is
    // unconnected or fed by a source outside the list also reads 0, so the list must name each
    // source that matters.
    unsigned inputs = 0;
    for (int k = 0; k < 6; ++k) {
        // Adding k relies on the six data port types A to F having consecutive values.
        const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_IPORT_DATAA + k);
        const CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        for (std::size_t s = 0; s < signals.size(); ++s)
            if (source == signals[s] && ((levels >> s) & 1U) != 0) inputs |= 1U << k;
    }
    return CDB_LUTMASK::lut_output(lut->get_lutmask(), 6, inputs);
}

TEST_F(RETIME_STEPS_TEST, MergeLutComputesTheDemuxOfTheCandidate)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_AMU* amu = FENRO_AMU::Get();
    CDB_ATOM_NODE* candidate = atom("lut0");
    CDB_ATOM_OTERM* chain0 = atom("chain0")->get_output_term_by_type(DB_OPORT_Q);
    // Input A will carry the candidate's output and input B chain0, so this LUT passes the
    // candidate's value while chain0 is low and gives 0 while it is high.
    CDB_LUTMASK and_mask;
    and_mask.set_equation("A&!B", true);
    CDB_ATOM_NODE* rtmux = amu->create_lut(candidate, fenro_rtm_new_atom_name(candidate, "RTMUX"), and_mask, true);
    const auto connect = [&](CDB_ATOM_OTERM* source, int port) {
        FENRO_AMU_CONNECTION connection;
        connection.oterm = source;
        connection.driver_atom = source->get_my_node();
        connection.driver_port_type = source->get_port_type();
        connection.load_atom = rtmux;
        connection.load_port_type = port;
        amu->connect_iterm(connection, true);
    };
    connect(comb_out(candidate), DB_IPORT_DATAA);
    connect(chain0, DB_IPORT_DATAB);
    // The register the demux feeds.
    CDB_ATOM_ITERM* reg_d = atom("reg1")->get_input_term_by_type(DB_IPORT_DATA_IN);
    // Gives the demux a load, so that the test can check that the merged LUT takes it over.
    amu->change_iterms_driver({reg_d}, comb_out(rtmux));

    // The position in this list is the bit number in levels: bit 0 is the source of input C, bit 1
    // the source of input D and bit 2 chain0.
    const std::vector<const CDB_ATOM_OTERM*> signals = {candidate->get_input_term_by_type(DB_IPORT_DATAC)->get_source(),
                                                        candidate->get_input_term_by_type(DB_IPORT_DATAD)->get_source(),
                                                        chain0};
    CDB_ATOM_NODE* merged = FENRO_RTM_FLOP::BuildMergeLut(candidate, rtmux, 7, -1, nullptr);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(reg_d->get_source()->get_my_node(), merged);
    EXPECT_NE(merged->get_string_hpath().find("~MERGE"), std::string::npos);
    // Three signals give eight combinations, and all are compared. For levels 0b011 chain0 is low,
    // so the merged LUT must give what the candidate gives with C and D high. For 0b111 chain0 is
    // high and the result must be 0.
    for (unsigned levels = 0; levels < 8; ++levels) {
        const bool c = lut_reads(candidate, signals, levels);
        const bool expected = c && ((levels >> 2) & 1U) == 0;
        EXPECT_EQ(lut_reads(merged, signals, levels), expected) << levels;
    }
}

}  // namespace
