// A register's skew setting written through the edit layer re-times its clock edge, and undoing the edit
// puts the undelayed edge back.

#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_skew_calibration.h"
#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_skew_tables.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {
class SKEW_SETTING_EDIT_TEST : public RETIME_TEST {};
}  // namespace

TEST_F(SKEW_SETTING_EDIT_TEST, SettingRetimesTheClockEdgeAndUndoPutsItBack)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_AMU* amu = FENRO_AMU::Get();
    FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    CDB_ATOM_NODE* reg = atom("chain1");
    tdb->update_timing();
    ASSERT_EQ(tdb->get_clock_edge_delay(reg), 0);

    FENRO_CTREE_MARKER* marker = amu->ctree()->get_marker();
    SetFlopSkewValue(*amu, reg, 2);
    EXPECT_EQ(cdb_clock_skew_step(*reg), 2);
    tdb->update_timing();
    const int step2 = tdb->get_clock_edge_delay(reg);
    EXPECT_GT(step2, 0);
    SetFlopSkewValue(*amu, reg, 3);
    tdb->update_timing();
    EXPECT_GT(tdb->get_clock_edge_delay(reg), step2);

    amu->ctree()->goto_marker(marker);
    tdb->update_timing();
    EXPECT_EQ(cdb_clock_skew_step(*reg), 0);
    EXPECT_EQ(tdb->get_clock_edge_delay(reg), 0);
    amu->ctree()->free_marker(marker);

    TEST_SUPPORT::expect_internal_error([&] { SetFlopSkewValue(*amu, reg, 5); }, "skew_index >= 0 && skew_index <= 4",
                                        "FENRO");
}

TEST_F(SKEW_SETTING_EDIT_TEST, CalibrationMeasuresTheHostDelaysOfEachSetting)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    FENRO_AMU* amu = FENRO_AMU::Get();
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_TDB_API* tdb = design->get_tdb();
    tdb->update_timing();
    const FENRO_SKEW_TABLES tables({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false, false, true, false});
    FENRO_SKEW_CLOCK_VALUES values;
    FENRO_SKEW_DELAYS delays;
    const FENRO_SKEW_VALUE_CONTEXT context{tables, nullptr, false};
    const FENRO_SKEW_CELL_FILTER filter;
    const FENRO_SKEW_CALIBRATION_SCOPE scope{*design, values, context, filter};
    std::vector<CDB_ATOM_NODE*> registers;
    for (CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
        if (node->is_ff()) registers.push_back(node);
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
    set_all(0);

    const CDB_ATOM_ITERM* clock = atom("chain1")->get_input_term_by_type(DB_IPORT_CLK);
    EXPECT_EQ(values.GetClockSkewValue(clock), 0);
    const std::vector<FENRO_DELAY_VECTOR>* deltas = delays.clock_deltas(clock);
    ASSERT_NE(deltas, nullptr);
    ASSERT_EQ(deltas->size(), 3u);
    const int slow[] = {100, 225, 350};
    for (int type = 1; type <= 3; ++type) {
        const FENRO_4_DELAYS& d = (*deltas)[static_cast<std::size_t>(type - 1)][0];
        EXPECT_EQ(d.max_rise, slow[type - 1]) << type;
        EXPECT_EQ(d.max_fall, slow[type - 1]) << type;
        EXPECT_NEAR(d.min_rise, slow[type - 1] * 0.85, 1.0) << type;
        EXPECT_LT((*deltas)[static_cast<std::size_t>(type - 1)][1].max_rise, slow[type - 1]) << "fast corner " << type;
    }
    EXPECT_EQ(delays.skew_type_max_delay(3), 350);
    EXPECT_EQ(delays.skew_type_max_delay(1), 100);
}
