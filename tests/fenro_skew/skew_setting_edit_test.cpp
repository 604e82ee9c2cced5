// A register's skew setting written through the edit layer re-times its clock edge, and undoing the edit
// puts the undelayed edge back.

#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "fitter/fenro/h/fenro_skew_calibration.h"
#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_skew_commit.h"
#include "fitter/fenro/h/fenro_skew_tables.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/place/h/place_db.h"
#include "host/timing/h/tdb_edge.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {
// Exercises register skew settings on the retiming fixture, from the edit that writes a setting to
// the calibrated deltas that predict its effect and the commit that records it. A test starts the
// design, writes a setting, calls update_timing and then reads the clock edge, because a setting
// written by an edit is checked after re-timing. The calibrated writers change the edge itself, so
// their results are read at once. Calibration has to come before a prediction, and slots have to
// be created before a commit can use them.
class SKEW_SETTING_EDIT_TEST : public RETIME_TEST {};
}  // namespace

// Steps one register through settings 0, 2 and 3, expecting a longer clock-edge delay each time,
// then rolls both edits back together.
TEST_F(SKEW_SETTING_EDIT_TEST, SettingRetimesTheClockEdgeAndUndoPutsItBack)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_AMU* amu = FENRO_AMU::Get();
    FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    CDB_ATOM_NODE* reg = atom("chain1");
    tdb->update_timing();
    ASSERT_EQ(tdb->get_clock_edge_delay(reg), 0);

    // The marker is taken before the first setting. Going back to it therefore removes settings 2
    // and 3 in one step and lands on 0, not on 2.
    FENRO_CTREE_MARKER* marker = amu->ctree()->get_marker();
    SetFlopSkewValue(*amu, reg, 2);
    EXPECT_EQ(cdb_clock_skew_step(*reg), 2);
    tdb->update_timing();
    const int step2 = tdb->get_clock_edge_delay(reg);
    EXPECT_GT(step2, 0);
    SetFlopSkewValue(*amu, reg, 3);
    tdb->update_timing();
    EXPECT_GT(tdb->get_clock_edge_delay(reg), step2);

    // Going back restores the stored setting. The edge delay is read after another update_timing,
    // as after the forward edits, and the marker is freed once it is no longer needed.
    amu->ctree()->goto_marker(marker);
    tdb->update_timing();
    EXPECT_EQ(cdb_clock_skew_step(*reg), 0);
    EXPECT_EQ(tdb->get_clock_edge_delay(reg), 0);
    amu->ctree()->free_marker(marker);

    // Settings run from 0 to 4, so 5 is the first value past the upper bound.
    TEST_SUPPORT::expect_internal_error([&] { SetFlopSkewValue(*amu, reg, 5); }, "skew_index >= 0 && skew_index <= 4",
                                        "FENRO");
}

// Calibrates by measurement: every register gets the same setting, the design is re-timed, and the
// clock delays are taken as that type's sample. The resulting deltas are then used to predict a
// setting and to check one.
TEST_F(SKEW_SETTING_EDIT_TEST, CalibrationMeasuresTheHostDelaysOfEachSetting)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_AMU* amu = FENRO_AMU::Get();
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_TDB_API* tdb = design->get_tdb();
    tdb->update_timing();
    FENRO_SKEW_TABLES tables({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false, false, true, false});
    FENRO_SKEW_CLOCK_VALUES values;
    FENRO_SKEW_DELAYS delays;
    const FENRO_SKEW_VALUE_CONTEXT context{tables, nullptr, false};
    const FENRO_SKEW_CELL_FILTER filter;
    const FENRO_SKEW_CALIBRATION_SCOPE scope{*design, values, context, filter};
    std::vector<CDB_ATOM_NODE*> registers;
    for (CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
        if (node->is_ff()) registers.push_back(node);
    // Timing is updated once after all registers are written, so each calibration call sees one
    // uniform setting across the design.
    const auto set_all = [&](int step) {
        for (CDB_ATOM_NODE* reg : registers) SetFlopSkewValue(*amu, reg, step);
        tdb->update_timing();
    };

    // The order of the run preparation: type 1 last, written over the unskewed delays.
    CalibrateSkewType(0, delays, scope);
    set_all(2);
    CalibrateSkewType(2, delays, scope);
    set_all(3);
    CalibrateSkewType(3, delays, scope);
    set_all(1);
    CalibrateSkewType(1, delays, scope);
    // The registers return to setting 0, but the edges are not re-timed here. The update_timing
    // before the delta check brings them back to the undelayed state.
    set_all(0);

    const CDB_ATOM_ITERM* clock = atom("chain1")->get_input_term_by_type(DB_IPORT_CLK);
    // Calibration fills the delay store and leaves the planned clock values alone, so this clock
    // still has value 0.
    EXPECT_EQ(values.GetClockSkewValue(clock), 0);
    const std::vector<FENRO_DELAY_VECTOR>* deltas = delays.clock_deltas(clock);
    ASSERT_NE(deltas, nullptr);
    // Type 0 is the reference and has no delta of its own. Types 1 to 3 sit at positions 0 to 2,
    // hence the type - 1 below.
    ASSERT_EQ(deltas->size(), 3u);
    const int slow[] = {100, 225, 350};
    for (int type = 1; type <= 3; ++type) {
        const FENRO_4_DELAYS& d = (*deltas)[static_cast<std::size_t>(type - 1)][0];
        EXPECT_EQ(d.max_rise, slow[type - 1]) << type;
        EXPECT_EQ(d.max_fall, slow[type - 1]) << type;
        // The min delay is 85 percent of the max. For type 2 that is 225 * 0.85 = 191.25, and the
        // tolerance of 1 lets an integer delay such as 191 pass.
        EXPECT_NEAR(d.min_rise, slow[type - 1] * 0.85, 1.0) << type;
        EXPECT_LT((*deltas)[static_cast<std::size_t>(type - 1)][1].max_rise, slow[type - 1]) << "fast corner " << type;
    }
    EXPECT_EQ(delays.skew_type_max_delay(3), 350);
    EXPECT_EQ(delays.skew_type_max_delay(1), 100);

    // The calibrated deltas predict a setting on the clock edge before the register is re-timed.
    CDB_ATOM_NODE* reg = atom("chain1");
    // The edge pointer is fetched once and read after each write with no update_timing between,
    // which shows that the prediction goes straight onto the edge.
    const TDB_EDGE* edge = tdb->get_clock_edge(clock);
    ASSERT_TRUE(WriteCalibratedSkew(*tdb, delays, reg, clock, 3));
    EXPECT_EQ(edge->get_4_delays(0)[0], 350);
    ASSERT_TRUE(WriteCalibratedSkew(*tdb, delays, reg, clock, 0));
    EXPECT_EQ(edge->get_4_delays(0), (std::array<int, 4>{}));
    // A terminal without calibrated deltas makes this call return false. ApplyCalibratedBlockSkew
    // raises an internal error in the same situation.
    EXPECT_FALSE(WriteCalibratedSkew(*tdb, delays, reg, atom("lut5")->iterms().front(), 1));

    // The delta check: recorded on the undelayed edge, a host setting of the recorded index matches its
    // calibrated delta, another setting does not.
    tdb->update_timing();
    // The discrete map ties the recorded value 100 to index 1, which lets the check find the
    // calibrated delta to compare with.
    tables.BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM::DISCRETE);
    values.SetClockSkewValue(clock, 100);
    FENRO_SKEW_ZERO_DELAYS zero;
    // With true the call stores the undelayed delays as the reference for later calls. One entry
    // results, because chain1 is the one clock given a value here.
    EXPECT_EQ(VerifySkewDeltas(zero, true, delays, scope), 0);
    ASSERT_EQ(zero.size(), 1u);
    SetFlopSkewValue(*amu, reg, 1);
    tdb->update_timing();
    EXPECT_EQ(VerifySkewDeltas(zero, false, delays, scope), 0);
    // The recorded value is still 100 while the host now delays the edge by 225, so the check
    // reports a mismatch.
    SetFlopSkewValue(*amu, reg, 2);
    tdb->update_timing();
    EXPECT_GT(VerifySkewDeltas(zero, false, delays, scope), 0);
    // chain2 gets its value after the undelayed delays were stored, so the check finds no
    // reference for it and stops.
    values.SetClockSkewValue(atom("chain2")->get_input_term_by_type(DB_IPORT_CLK), 100);
    TEST_SUPPORT::expect_internal_error([&] { VerifySkewDeltas(zero, false, delays, scope); },
                                        "zero_iter != zero_delay_cache.end()", "FENRO");
}

// Covers block clocks, whose edges have a base delay of their own: a change of type must replace
// the old delta and keep the base.
TEST_F(SKEW_SETTING_EDIT_TEST, BlockSkewAddsTheNewDeltaAndTakesTheOldOneOff)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    tdb->update_timing();
    const CDB_ATOM_ITERM* clock = atom("chain1")->get_input_term_by_type(DB_IPORT_CLK);
    TDB_EDGE* edge = tdb->get_clock_edge(clock);
    // Two corners with different bases, 10 and 5, so that a mix-up of corners would show in the
    // sums.
    const FENRO_DELAY_VECTOR base{{10, 10, 10, 10}, {5, 5, 5, 5}};
    FENRO_SKEW_DELAYS delays;
    const auto shifted = [&](int by) {
        FENRO_DELAY_VECTOR v = base;
        for (FENRO_4_DELAYS& d : v) d = {d.max_rise + by, d.min_rise + by, d.max_fall + by, d.min_fall + by};
        return v;
    };
    // Type 0 supplies the base that the other samples are compared with, so 200 over base gives
    // type 2 a delta of 200. Type 1 again comes last.
    delays.CalibrateInput(clock, 0, VLT_RAM, base, 2);
    delays.CalibrateInput(clock, 2, VLT_RAM, shifted(200), 2);
    delays.CalibrateInput(clock, 3, VLT_RAM, shifted(500), 2);
    delays.CalibrateInput(clock, 1, VLT_RAM, shifted(100), 2);

    ApplyCalibratedBlockSkew(*tdb, delays, clock, edge, base, 0, 1);
    EXPECT_EQ(edge->get_4_delays(0)[0], 110) << "from none to type 1 adds the type-1 delta only";
    // The delays passed in already hold type 1: 110 - 100 + 200 = 210 in the first corner and 105
    // - 100 + 200 = 205 in the second.
    ApplyCalibratedBlockSkew(*tdb, delays, clock, edge, shifted(100), 1, 2);
    EXPECT_EQ(edge->get_4_delays(0)[0], 210) << "type 1 to type 2";
    EXPECT_EQ(edge->get_4_delays(1)[1], 205);
    RemoveClockSkewDelta(*tdb, delays, clock, VLT_RAM, 2);
    EXPECT_EQ(edge->get_4_delays(0)[0], 10) << "the type-2 delta taken off";
    EXPECT_EQ(edge->get_4_delays(1)[1], 5);
    // For a register cell the edge is set to zero. Subtracting the type-2 delta from 10 would have
    // given -190.
    RemoveClockSkewDelta(*tdb, delays, clock, ALM_FF, 2);
    EXPECT_EQ(edge->get_4_delays(0), (std::array<int, 4>{})) << "a register goes back to the undelayed edge";
    TEST_SUPPORT::expect_internal_error(
        [&] { ApplyCalibratedBlockSkew(*tdb, delays, atom("lut5")->iterms().front(), edge, base, 0, 1); },
        "clk_iter != m_flop_clk_delay_cache.end()", "FENRO");
}

// Commits an accepted move, which updates values, slots, register records and the changed-location
// map, then rejected ones, which put the old prediction back on the edge.
TEST_F(SKEW_SETTING_EDIT_TEST, CommitWritesValuesAndSlotsOrPutsThePredictionBack)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_TDB_API* tdb = design->get_tdb();
    tdb->update_timing();
    FENRO_SKEW_TABLES tables({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false, false, true, false});
    tables.BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM::DISCRETE);
    FENRO_SKEW_CLOCK_VALUES values;
    FENRO_SKEW_DELAYS delays;
    FENRO_SKEW_SLOTS slots;
    FENRO_RTM_FLOP_MGR flop_mgr(TDC_INCR_WNS_DOMAIN{}, 3, 0, true);
    KTL_HASH_LITE<std::int64_t, bool> changed;
    const FENRO_SKEW_VALUE_CONTEXT context{tables, nullptr, false};
    FENRO_SKEW_COMMIT_SCOPE scope{*design, values, context, slots, delays, flop_mgr, changed};
    CDB_ATOM_NODE* a = atom("chain1");
    CDB_ATOM_NODE* b = atom("chain2");
    FENRO_RTM_FLOP* record = flop_mgr.CreateFlop(a);
    ASSERT_NE(record, nullptr);
    // The key has the layout GetLocationKey returns, x = 2 in the high half and y = 3 in the low
    // half. It is made up for the test and need not match where the atoms are placed.
    constexpr std::int64_t key = (std::int64_t{2} << 32) + 3;
    slots.Create(key, 2);

    // Both registers go from index 0 to index 2 in slot 0. Index 2 stands for 225 in the discrete
    // map, so both clocks get 225 and the slot counts two registers.
    CommitSkewMove({key, ALM_FF, {a, b}, 0, 2, 0, false}, true, scope);
    EXPECT_EQ(values.GetClockSkewValue(a->get_input_term_by_type(DB_IPORT_CLK)), 225);
    EXPECT_EQ(values.GetClockSkewValue(b->get_input_term_by_type(DB_IPORT_CLK)), 225);
    EXPECT_EQ(slots.Slots(key)[0].index, 2);
    EXPECT_EQ(slots.Slots(key)[0].ref_cnt(), 2);
    EXPECT_TRUE(changed.find(key) != changed.end());
    if (record->is_valid()) {
        EXPECT_TRUE(record->test(FENRO_RTM_FLOP::REFRESH_Q));
        EXPECT_TRUE(record->test(FENRO_RTM_FLOP::REFRESH_INPUTS));
    }

    // A rejected trial of the calibrated flow puts the old setting's prediction back on the clock edge.
    const CDB_ATOM_ITERM* clock = a->get_input_term_by_type(DB_IPORT_CLK);
    const FENRO_DELAY_VECTOR zero(2);
    // The samples are 100 per type, so type 2 is 200 here and cannot be confused with the 225 of
    // the discrete map.
    for (const int type : {0, 2, 3, 1}) {
        const int ps = type == 0 ? 0 : 100 * type;
        delays.CalibrateInput(clock, type, ALM_FF, FENRO_DELAY_VECTOR(2, FENRO_4_DELAYS{ps, ps, ps, ps}), 2);
    }
    ASSERT_TRUE(WriteCalibratedSkew(*tdb, delays, a, clock, 3));
    // The edge holds the type-3 prediction of 300. Rejecting the move from 1 to 3 brings it back
    // to 100, and rejecting the next one, from 0 to 1, brings it to 0.
    CommitSkewMove({key, ALM_FF, {a}, 1, 3, 1, false}, false, scope);
    EXPECT_EQ(tdb->get_clock_edge(clock)->get_4_delays(0)[0], 100);
    CommitSkewMove({key, ALM_FF, {a}, 0, 1, 1, false}, false, scope);
    EXPECT_EQ(tdb->get_clock_edge(clock)->get_4_delays(0)[0], 0);
}

// A placed atom's key packs x above y. For coordinates that are not negative the key is not
// negative either, so -1 can mark an unplaced atom without clashing with a location.
TEST_F(SKEW_SETTING_EDIT_TEST, LocationKeysOfPlacedAndUnplacedAtoms)
{
    CDB_ATOM_NODE* reg = atom("chain1");
    int x = -1;
    int y = -1;
    ASSERT_TRUE(PLACE_DB::get()->get_xy_from_gid(reg->get_location_index(), x, y));
    EXPECT_EQ(GetLocationKey(reg), (std::int64_t{x} << 32) + y);
    PLACE_DB::get()->place_atom(reg, -1, 0, false);
    EXPECT_EQ(GetLocationKey(reg), -1);
}
