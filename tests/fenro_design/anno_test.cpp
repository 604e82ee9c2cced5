/*
 * Checks how the annotator estimates the delay of a connection and writes it onto timing edges.
 * Strategy, settings and the place fix-up flag select the delay source while the design is
 * created, so tests set them first and then call anno() or writable(). The first group reads
 * estimates, which come from a table, a fixed-delay entry or the delay model, or are zero for
 * undriven and dedicated connections. The second group writes edges and works with the per-node
 * deltas that carry the host's delays across a re-annotation.
 */
#include "design_fixture.h"

#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_unit.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/csu_table_timing_model.h"
#include "host/timing/h/pti_dem.h"
#include "tests/support/internal_error_expect.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {
// Delays the model gives between two points, as edge delays in the annotator's four-delay order.
FENRO_4_DELAYS model_four_delays(int x1, int y1, int x2, int y2)
{
    PTI_DEM::IC_DELAY model;
    PTI_DEM::get_instance(nullptr, 0)->get_xy_delay(model, x1, y1, x2, y2, true, DEV_ELEMENT_GENERIC, 9);
    // Seconds become whole picoseconds by rounding: in single precision a product can land just
    // under the whole number, and truncation would then lose a picosecond.
    const auto ps = [](float seconds) { return static_cast<std::int32_t>(std::roundf(seconds * 1e12f)); };
    // The model lists min rise, min fall, max rise, max fall; the annotator wants max rise, min
    // rise, max fall, min fall, hence the indices 2, 0, 3, 1.
    return {ps(model.delays[2]), ps(model.delays[0]), ps(model.delays[3]), ps(model.delays[1])};
}

class Annotator : public DesignModel {
protected:
    // Both switches are process-wide, so a test that stops at a fatal assertion would otherwise
    // leave them on for the next one.
    ~Annotator() override
    {
        FENRO_UNIT::s_is_enabled = false;
        RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(false);
    }

    // Creates the design as well, so settings have to be in place before the call, and the
    // returned reference is dead once fenro_delete_design() has run.
    const FENRO_ANNO& anno(FENRO_STRATEGY_TYPE strategy)
    {
        const FENRO_ANNO* annotator = create(strategy).get_tdb()->get_anno();
        EXPECT_NE(annotator, nullptr);
        return *annotator;
    }

    CDB_ATOM_ITERM* iterm(const char* name, int port_type) { return atom(name)->get_input_term_by_type(port_type); }

    // LAB and ALE ids keep their defaults here; a test that wants them to take part fills them in
    // afterwards.
    FENRO_DELAY_HINT hint(CDB_ATOM_ITERM* sink, int x1, int y1, int x2, int y2)
    {
        FENRO_DELAY_HINT result;
        result.iterm = sink;
        result.x1 = x1, result.y1 = y1, result.x2 = x2, result.y2 = y2;
        return result;
    }

    // Needs a created design, because the LAB manager is taken from it.
    int lab_at(int x, int y) { return FENRO_DESIGN::Get()->get_lab_mgr()->fetch_lab_id_at_location(x, y); }
};

struct SWITCH_CASE {
    const char* name;
    FENRO_STRATEGY_TYPE strategy;
    const char* off_switch;  // a switch turned off first, or null
    bool place_fixup;
    // The expected answers, in the order in which the loop checks them; table_model serves for
    // both use_table_model() and has_timing_model().
    bool curr_anno, table_model, pti_dem, preserve_kelo, four_delays, rf, min_delta;
};

TEST_F(Annotator, SwitchesFollowStrategyFamilyAndSettings)
{
    // Under post quench two things bring in the current annotation: switching the delay model off,
    // and place fix-up. Fix-up keeps the model but gives up the four delays for rise and fall
    // values and turns the minimum delta on. Pre APL-BLE relies on the table alone, so its two
    // rows expect the same answers although the second sets both the switch and fix-up.
    const std::vector<SWITCH_CASE> cases{
        {"post quench", FENRO_STRATEGY_POST_QUENCH, nullptr, false, false, false, true, true, true, false, false},
        {"post quench, 4 delays off", FENRO_STRATEGY_POST_QUENCH, "fenro_anno_4_delays", false, false, false, true,
         true, false, false, false},
        {"post quench without model", FENRO_STRATEGY_POST_QUENCH, "fenro_pti_dem", false, true, false, false, true,
         true, false, false},
        {"post quench place fix-up", FENRO_STRATEGY_POST_QUENCH, nullptr, true, true, false, true, true, false, true,
         true},
        {"post APL-BLE", FENRO_STRATEGY_POST_APL_BLE, nullptr, false, false, false, true, false, false, false, false},
        {"post cluster", FENRO_STRATEGY_POST_CLUSTER, nullptr, false, false, false, true, false, false, false, false},
        {"pre APL-BLE", FENRO_STRATEGY_PRE_APL_BLE, nullptr, false, false, true, false, false, false, false, false},
        {"pre APL-BLE ignores the model switch", FENRO_STRATEGY_PRE_APL_BLE, "fenro_pti_dem", true, false, true, false,
         false, false, false, false},
    };
    for (const SWITCH_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first keeps the switch turned off by one row from reaching the next; all of
        // this has to come before anno(), which builds the annotator.
        cfg_clear_overrides();
        if (c.off_switch != nullptr) cfg_set_value(c.off_switch, "off");
        RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(c.place_fixup);
        const FENRO_ANNO& a = anno(c.strategy);
        EXPECT_EQ(a.use_curr_anno(), c.curr_anno);
        EXPECT_EQ(a.use_table_model(), c.table_model);
        EXPECT_EQ(a.has_timing_model(), c.table_model);
        EXPECT_EQ(a.get_pti_dem() != nullptr, c.pti_dem);
        EXPECT_EQ(a.preserve_kelo(), c.preserve_kelo);
        EXPECT_EQ(a.anno_4_delays(), c.four_delays);
        EXPECT_EQ(a.anno_rf(), c.rf);
        EXPECT_EQ(a.use_min_delta(), c.min_delta);
        EXPECT_EQ(a.get_tdb_netlist(), FENRO_DESIGN::Get()->get_tdb()->get_timing_netlist());
        // Ends this row's design, and the annotator with it, before the next row creates its own.
        fenro_delete_design();
    }
    // The last row left fix-up on, so it is turned off before the early post-route design is
    // created. That strategy has no annotator, and get_anno() returns null there.
    RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(false);
    EXPECT_EQ(create(FENRO_STRATEGY_POST_ROUTE_EARLY).get_tdb()->get_anno(), nullptr);
}

TEST_F(Annotator, SinkWithoutDriverIsFreeBeforeAnyCoordinateCheck)
{
    for (FENRO_STRATEGY_TYPE strategy :
         {FENRO_STRATEGY_POST_APL_BLE, FENRO_STRATEGY_POST_QUENCH, FENRO_STRATEGY_PRE_APL_BLE}) {
        SCOPED_TRACE(strategy);
        CDB_ATOM_ITERM* undriven = session.get_atom_netlist()->get_or_create_iterm(atom("lut_c"), DB_IPORT_DATAD, 0);
        // The non-zero start values show that the early return clears the output as well, instead
        // of leaving the caller's old numbers in it.
        FENRO_4_DELAYS delays{1, 2, 3, 4};
        EXPECT_EQ(anno(strategy).estimate_ic_delay(hint(undriven, -1, -1, -1, -1), delays), 0);
        EXPECT_EQ(delays, FENRO_4_DELAYS{});
        fenro_delete_design();
    }
}

TEST_F(Annotator, TableModelIgnoresCoordinatesAndForcesTheLutInput)
{
    // LUT inputs are counted from 0, so 2 selects DATAC. The value is set before the design is
    // created.
    cfg_set_int_value("fenro_tobel_lut_input", 2);
    const FENRO_ANNO& a = anno(FENRO_STRATEGY_PRE_APL_BLE);
    FENRO_4_DELAYS delays;
    // DATAB is looked up as DATAC: two LEIM steps above the intra-LAB delay, not one.
    const int lut_ps = a.estimate_ic_delay(hint(iterm("lut_c", DB_IPORT_DATAB), -1, -1, -1, -1), delays);
    EXPECT_EQ(lut_ps, 90 + 2 * CSU_TABLE_TIMING_MODEL::LEIM_STEP_PS);
    // A table lookup gives a single number, which fills all four delays.
    EXPECT_EQ(delays, (FENRO_4_DELAYS{lut_ps, lut_ps, lut_ps, lut_ps}));
    // A register's data input is looked up as it stands.
    EXPECT_EQ(a.estimate_ic_delay(hint(iterm("reg_a", DB_IPORT_DATA_IN), -1, -1, -1, -1), delays), 90);
}

TEST_F(Annotator, MissingCoordinatesAreZeroOnlyUnderTheUnitTester)
{
    const FENRO_ANNO& a = anno(FENRO_STRATEGY_POST_CLUSTER);
    CDB_ATOM_ITERM* sink = iterm("lut_c", DB_IPORT_DATAB);
    FENRO_4_DELAYS delays;
    // One missing coordinate is enough to raise the error; the other three are valid here.
    TEST_SUPPORT::expect_internal_error([&] { a.estimate_ic_delay(hint(sink, -1, 2, 3, 5), delays); },
                                        "x1 != -1 && y1 != -1 && x2 != -1 && y2 != -1", "FENRO");
    TEST_SUPPORT::expect_internal_error([&] { a.estimate_ic_delay(FENRO_DELAY_HINT{}, delays); }, "delay_hint.iterm",
                                        "FENRO");
    // With the unit tester enabled, the missing x1 counts as 0, so (-1,2) and (0,2) must give the
    // same estimate. The final check that it is positive keeps two zeros from passing as
    // agreement.
    FENRO_UNIT::s_is_enabled = true;
    FENRO_4_DELAYS as_zero;
    const int ps = a.estimate_ic_delay(hint(sink, -1, 2, 3, 5), delays);
    EXPECT_EQ(ps, a.estimate_ic_delay(hint(sink, 0, 2, 3, 5), as_zero));
    EXPECT_EQ(delays, as_zero);
    EXPECT_GT(ps, 0);
}

TEST_F(Annotator, LabPositionsReplaceCoordinatesAndKeyTheFixedDelays)
{
    FENRO_ANNO& a = *create(FENRO_STRATEGY_POST_CLUSTER).get_tdb()->get_anno();
    FMAIN_LAB_MANAGER& labs = *FENRO_DESIGN::Get()->get_lab_mgr();
    const int src_lab = lab_at(2, 2);
    const int dst_lab = lab_at(3, 5);
    // LAB positions are rounded to whole numbers for the table key: 3.5 becomes 4 and 7.49 becomes
    // 7, which matches the entry {4, 7, 3, 5}.
    labs.set_lab_location(src_lab, 3.5f, 7.49f);
    a.add_fdi_delay({4, 7, 3, 5}, 321);
    a.add_fdi_delay({4, 7, 3, 5}, 999);  // the first delay of a key stays

    // The coordinates (9,9) and (1,1) are decoys: if they were used, the lookup would miss the
    // entry and the result would not be 321.
    FENRO_DELAY_HINT h = hint(iterm("lut_c", DB_IPORT_DATAB), 9, 9, 1, 1);
    h.src_lab = src_lab;
    h.dst_lab = dst_lab;
    FENRO_4_DELAYS delays;
    EXPECT_EQ(a.estimate_ic_delay(h, delays), 321);
    EXPECT_EQ(delays, (FENRO_4_DELAYS{321, 321, 321, 321}));

    // Off the table the model is asked between the LAB positions, not the given coordinates.
    labs.set_lab_location(src_lab, 2.0f, 2.0f);
    const FENRO_4_DELAYS expected = model_four_delays(2, 2, 3, 5);
    // The maxima have already been rounded to picoseconds before this mean is taken, while the
    // annotator starts from seconds, so the two can differ by 1.
    const int mean = static_cast<int>(std::lround((expected.max_rise + expected.max_fall) / 2.0));
    EXPECT_NEAR(a.estimate_ic_delay(h, delays), mean, 1);
    EXPECT_EQ(delays.max_rise, delays.max_fall);  // neither rise/fall nor four delays: the mean four times
    EXPECT_EQ(delays.min_fall, delays.max_rise);
}

TEST_F(Annotator, ModelSecondsBecomeEdgeDelays)
{
    struct CASE {
        const char* name;
        std::array<float, 4> seconds;  // min rise, min fall, max rise, max fall
        // With both flags on, rise and fall wins: the minima 80 and 84 are dropped, and the maxima
        // 100 and 105 are written twice.
        bool rf, four;
        FENRO_4_DELAYS delays;
        int result;
    };
    // The result is the mean of the two maxima whatever the flags say: 100 and 101 give 100.5 and
    // so 101, while 100 and 105 give 102.5 and so 103. The flags decide only what the four delays
    // hold; with both off, each of them gets the mean.
    const std::vector<CASE> cases{
        {"mean rounds half away from zero",
         {90e-12f, 91e-12f, 100e-12f, 101e-12f},
         false,
         false,
         {101, 101, 101, 101},
         101},
        {"four delays reorder", {80e-12f, 84e-12f, 100e-12f, 105e-12f}, false, true, {100, 80, 105, 84}, 103},
        {"rise and fall copy the maxima",
         {80e-12f, 84e-12f, 100e-12f, 105e-12f},
         true,
         true,
         {100, 100, 105, 105},
         103},
        {"zero", {0, 0, 0, 0}, false, false, {0, 0, 0, 0}, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FENRO_4_DELAYS delays;
        EXPECT_EQ(FENRO_ANNO::convert_model_delays(c.seconds, c.rf, c.four, delays), c.result);
        EXPECT_EQ(delays, c.delays);
    }
}

TEST_F(Annotator, PostQuenchGivesTheModelsFourDelays)
{
    const FENRO_ANNO& a = anno(FENRO_STRATEGY_POST_QUENCH);
    ASSERT_TRUE(a.anno_4_delays());
    FENRO_4_DELAYS delays;
    FENRO_DELAY_HINT h = hint(iterm("lut_c", DB_IPORT_DATAB), 2, 2, 3, 5);
    h.ignore_packing = true;
    a.estimate_ic_delay(h, delays);
    const FENRO_4_DELAYS expected = model_four_delays(2, 2, 3, 5);
    EXPECT_EQ(delays, expected);
    // Guards the comparison above: if the model gave equal delays, values in the wrong order would
    // pass unnoticed.
    EXPECT_GT(expected.max_fall, expected.max_rise);
    EXPECT_LT(expected.min_rise, expected.max_rise);
}

TEST_F(Annotator, PostQuenchAsksTheSinksAleWhetherTheConnectionIsDedicated)
{
    const FENRO_ANNO& a = anno(FENRO_STRATEGY_POST_QUENCH);
    FMAIN_LAB_MANAGER& labs = *FENRO_DESIGN::Get()->get_lab_mgr();
    const int lab = lab_at(2, 2);
    CDB_ATOM_ITERM* reg_a_d = iterm("reg_a", DB_IPORT_DATA_IN);
    // On this family a comb-out LUT packs with its second register, so the packing test refuses reg_a (the
    // first); the legal ALE lists the connection as dedicated all the same.
    ASSERT_FALSE(FENRO_DESIGN::Get()->is_packed_register_input(reg_a_d, true));
    FENRO_DELAY_HINT h = hint(reg_a_d, 2, 2, 2, 2);
    h.src_lab = h.dst_lab = lab;
    // The ALE is consulted only when its ids are given along with the LAB; an estimate of 0 below
    // means that it lists the connection as dedicated.
    h.src_ale = h.dst_ale = 0;
    FENRO_4_DELAYS delays;
    EXPECT_EQ(a.estimate_ic_delay(h, delays), 0);

    // lut_a moves to the upper half: reg_a is then fed across halves, the ALE stays illegal after its
    // update, and the packing test decides (no).
    labs.assign_atom(atom("lut_a"), lab, -1, -1);
    // The order matters: lut_a is first taken off its ALE with -1, -1, which frees position 0 for
    // lut_b, and then comes back at position 3.
    labs.assign_atom(atom("lut_b"), lab, 0, 0);
    labs.assign_atom(atom("lut_a"), lab, 0, 3);
    EXPECT_GT(a.estimate_ic_delay(h, delays), 0);
    // The ALE is up to date by now, so the positive delay comes from an illegal ALE and not from
    // an outdated one.
    EXPECT_FALSE(labs.is_ale_stale(lab, 0));
    EXPECT_FALSE(labs.get_ale(lab, 0)->is_legal());

    // Without the ALE ids the packing test alone decides.
    h.dst_ale = -1;
    EXPECT_GT(a.estimate_ic_delay(h, delays), 0);
}

TEST_F(Annotator, PostAplBleDedicatesACoplacedLutToRegisterConnection)
{
    const FENRO_ANNO& a = anno(FENRO_STRATEGY_POST_APL_BLE);
    FENRO_4_DELAYS delays;
    // The hint stays at (2,2) to (2,2) in both calls, so the step from zero to a positive delay
    // comes from the atoms' own position estimates.
    const FENRO_DELAY_HINT h = hint(iterm("reg_a", DB_IPORT_DATA_IN), 2, 2, 2, 2);
    atom("lut_a")->set_eplace_location(2.0f, 2.0f);
    atom("reg_a")->set_eplace_location(2.0f, 2.0f);
    EXPECT_EQ(a.estimate_ic_delay(h, delays), 0);
    // One row apart is enough: the LUT and the register no longer share a position, so the
    // connection is not dedicated any more.
    atom("reg_a")->set_eplace_location(2.0f, 3.0f);
    EXPECT_GT(a.estimate_ic_delay(h, delays), 0);
}
}  // namespace

namespace {
// Annotation writes on the model design (every atom placed). reg_a (2,2) drives lut_b.DATAB (2,2) and
// lut_c.DATAA (3,5); the fixed-delay table makes every estimate a chosen number.
class AnnotationWrites : public Annotator {
protected:
    // Also sets tdb, which ic_edge() and delays() read, so it has to be called before either of
    // them.
    FENRO_ANNO& writable(FENRO_STRATEGY_TYPE strategy)
    {
        FENRO_TDB_API& api = *create(strategy).get_tdb();
        tdb = api.get_timing_netlist();
        return *api.get_anno();
    }
    TDB_EDGE* ic_edge(const char* name, int port) { return tdb->get_ic_edge_to_iterm(iterm(name, port)); }
    std::array<int, 4> delays(const char* name, int port) { return ic_edge(name, port)->get_4_delays(); }
    // Returns what was captured since the last msg_clear_captured(), so a test clears the capture
    // right before the call it checks.
    static std::vector<std::string> debug_lines()
    {
        std::vector<std::string> lines;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) lines.push_back(record.text);
        return lines;
    }

    TDB_NETLIST* tdb = nullptr;
};

TEST_F(AnnotationWrites, SingleValueModeRefusesUnequalDelays)
{
    FENRO_ANNO& a = writable(FENRO_STRATEGY_POST_APL_BLE);
    ASSERT_FALSE(a.anno_rf() || a.anno_4_delays());
    TDB_EDGE* edge = ic_edge("lut_b", DB_IPORT_DATAB);
    a.set_edge_delays(edge, 40, 40, 40, 40);
    EXPECT_EQ(edge->get_4_delays(), (std::array<int, 4>{40, 40, 40, 40}));
    struct CASE {
        int max_rise, max_fall, min_rise, min_fall;
        const char* error;
    };
    // Each row passes the checks ahead of its own: the first fails on rise, 40 against 39; the
    // second has equal rises but falls of 41 and 42; the third has both pairs equal and fails
    // because rise 40 differs from fall 41.
    for (const CASE& c : {CASE{40, 41, 39, 41, "m_anno_rf || m_anno_4_delays || (max_rise == min_rise)"},
                          CASE{40, 41, 40, 42, "m_anno_rf || m_anno_4_delays || (max_fall == min_fall)"},
                          CASE{40, 41, 40, 41, "m_anno_rf || m_anno_4_delays || (max_rise == max_fall)"}})
        TEST_SUPPORT::expect_internal_error(
            [&] { a.set_edge_delays(edge, c.max_rise, c.max_fall, c.min_rise, c.min_fall); }, c.error, "FENRO");
    // Deltas exist only in the current-annotation mode.
    TEST_SUPPORT::expect_internal_error([&] { a.set_node_delta(edge->get_dst_node(), {}); }, "m_use_curr_anno",
                                        "FENRO");
}

TEST_F(AnnotationWrites, WholeNetlistPassLeavesPlacedConnectionsAlone)
{
    cfg_set_value("fenro_show_anno", "on");
    msg_set_tag_level("FENRO", 2);
    FENRO_ANNO& a = writable(FENRO_STRATEGY_POST_APL_BLE);
    // Cleared after the design is built, so that messages from its creation cannot disturb the
    // exact comparison of lines.
    msg_clear_captured();
    const std::array<int, 4> before = delays("lut_b", DB_IPORT_DATAB);
    // The entry covers reg_a to lut_b, both at (2,2), so a pass that touched this connection would
    // write 7 onto it.
    a.add_fdi_delay({2, 2, 2, 2}, 7);
    a.annotate_all_edges();
    EXPECT_EQ(delays("lut_b", DB_IPORT_DATAB), before);
    EXPECT_EQ(debug_lines(), std::vector<std::string>{"Annotated 0 edges with FDI delays"});

    // The per-atom pass writes the estimate onto the atom's input edge.
    msg_clear_captured();
    a.annotate_input_edges(atom("lut_b"), iterm("lut_b", DB_IPORT_DATAB));
    EXPECT_EQ(delays("lut_b", DB_IPORT_DATAB), (std::array<int, 4>{7, 7, 7, 7}));
    EXPECT_EQ(debug_lines(),
              (std::vector<std::string>{"ANNO: fdi [2,2] -> [2,2] = 7 (edge " +
                                            std::to_string(ic_edge("lut_b", DB_IPORT_DATAB)->get_id()) + ")",
                                        "Annotated 1 input edges with FDI delays"}));
}

TEST_F(AnnotationWrites, PlaceFixupKeepsTheHostDelayThroughTheDelta)
{
    RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(true);
    FENRO_ANNO& a = writable(FENRO_STRATEGY_POST_APL_BLE);
    ASSERT_TRUE(a.use_curr_anno() && a.anno_rf() && a.use_min_delta());
    // These stand for the host's delays. They are set before the pass because the deltas are
    // computed from whatever the edge holds at that moment.
    ic_edge("lut_b", DB_IPORT_DATAB)->set_4_delays(90, 80, 95, 85);
    a.add_fdi_delay({2, 2, 2, 2}, 60);
    // The whole-netlist pass writes no edge and records current minus estimate for every connection.
    a.annotate_all_edges();
    EXPECT_EQ(delays("lut_b", DB_IPORT_DATAB), (std::array<int, 4>{90, 80, 95, 85}));
    // Deltas are kept under the id of the sink's timing node, not under the edge.
    const int load = tdb->get_tdb_node_from_iterm(iterm("lut_b", DB_IPORT_DATAB))->get_id();
    // 90, 80, 95 and 85 less the estimate of 60: each of the four delays keeps its own distance
    // from the single table value.
    EXPECT_EQ(a.get_node_delta(load), (FENRO_4_DELAYS{30, 20, 35, 25}));

    // lut_b leaves its site but keeps its position estimate: the re-annotated edge is the estimate plus the
    // delta, the host's delay again.
    atom("lut_b")->set_eplace_location(2.0f, 2.0f);
    atom("lut_b")->set_location(-1);
    // Zeroing the edge makes sure that the delays read back were rebuilt, as 60 plus 30, 20, 35
    // and 25, and are not left over from before.
    ic_edge("lut_b", DB_IPORT_DATAB)->set_4_delays(0, 0, 0, 0);
    a.annotate_input_edges(atom("lut_b"), nullptr);
    EXPECT_EQ(delays("lut_b", DB_IPORT_DATAB), (std::array<int, 4>{90, 80, 95, 85}));
    // A rebuilt atom starts from zero deltas.
    a.clear_input_deltas(atom("lut_b"));
    EXPECT_EQ(a.get_node_delta(load), FENRO_4_DELAYS{});
    // Sets the rise and fall maxima only; the minima are still at the zero left by the clear.
    a.set_node_max_delta(load, 5, 6);
    EXPECT_EQ(a.get_node_delta(load), (FENRO_4_DELAYS{5, 0, 6, 0}));
}

TEST_F(AnnotationWrites, DuplicateInheritsTheInputDeltas)
{
    // Deltas can be set only in the current-annotation mode, and under this strategy switching the
    // delay model off is what brings it in.
    cfg_set_value("fenro_pti_dem", "off");
    cfg_set_value("fenro_show_anno", "on");
    msg_set_tag_level("FENRO", 2);
    FENRO_ANNO& a = writable(FENRO_STRATEGY_POST_APL_BLE);
    ASSERT_TRUE(a.use_curr_anno());
    // reg_b stands for a copy of reg_a (the same input ports). reg_a's clock input has no delta: the copy's
    // clock delta becomes zero.
    const auto node_id = [&](const char* name, int port) {
        return tdb->get_tdb_node_from_iterm(iterm(name, port))->get_id();
    };
    a.set_node_delta(tdb->get_node(node_id("reg_a", DB_IPORT_DATA_IN)), {7, 3, 7, 3});
    // The old value on the copy's clock shows that inheriting overwrites: a source without a delta
    // resets the target instead of being passed over.
    a.set_node_delta(tdb->get_node(node_id("reg_b", DB_IPORT_CLK)), {5, 5, 5, 5});
    msg_clear_captured();
    a.inherit_deltas(atom("reg_a"), atom("reg_b"));
    EXPECT_EQ(a.get_node_delta(node_id("reg_b", DB_IPORT_DATA_IN)), (FENRO_4_DELAYS{7, 3, 7, 3}));
    EXPECT_EQ(a.get_node_delta(node_id("reg_b", DB_IPORT_CLK)), FENRO_4_DELAYS{});
    std::vector<std::string> expected;
    // One line is expected for each input of the source, in its iterms() order. The number logged
    // for {7, 3, 7, 3} is the maximum, 7, and not the minimum, 3.
    for (const CDB_ATOM_ITERM* input : atom("reg_a")->iterms()) {
        const int port = input->get_port_type();
        expected.push_back("INHERIT DELTA: " + std::to_string(port == DB_IPORT_DATA_IN ? 7 : 0) + " (dst_node " +
                           std::to_string(node_id("reg_a", port)) + " -> " + std::to_string(node_id("reg_b", port)) +
                           ")");
    }
    EXPECT_EQ(debug_lines(), expected);
}
}  // namespace
