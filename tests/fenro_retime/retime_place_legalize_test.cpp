/*
 * Checks where a retimed register is put and how the LABs it joins become legal again, by calling
 * the placement and legalisation methods directly instead of running a whole plan. A typical test
 * sets its options, starts a phase, adds a retiming object, moves the LUT and driver to known
 * coordinates, makes a loose register and places it under a move state. The outcome is read back
 * as a location or as a LAB and slot. Options have to be set before the retiming object is added,
 * and a second phase within one test needs the first plan, AMU and design removed beforehand.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fitter/fenro/h/fenro_rtm_line_points.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fmain_location_constraint.h"
#include "host/fitcc/h/fmain_xacto_region_list.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

using STATE = FENRO_RTM_STATE<CDB_ATOM_NODE*>;

// The model design: LAB (2,2) holds lut_a (position 0), reg_a (1), lut_b (3) and reg_b (5); lut_c and reg_c
// sit in LAB (3,5), fed by lut_a; din and dout are pads outside every LAB.
class RETIME_PLACE_TEST : public RETIME_TEST {
protected:
    RETIME_PLACE_TEST() : RETIME_TEST("model") {}

    // A retiming object of strategy `strategy`, its per-LUT attributes and the current WNS map as reference.
    FENRO_RETIME& retime_in(FENRO_STRATEGY_TYPE strategy)
    {
        // The phase has to be started first: the retiming object is added to its plan, and the WNS
        // map comes from the design that exists from then on. A test that wants a second object in
        // the same phase calls add_retime alone.
        start(strategy);
        FENRO_RETIME& retime = add_retime();
        retime.create_lut_attributes();
        retime.reference_wns_map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
        return retime;
    }
    // A move state on `lut` whose attempt is pending, as the candidate loop leaves it.
    std::unique_ptr<STATE> state_on(FENRO_RETIME& retime, CDB_ATOM_NODE* lut, bool forward)
    {
        retime.failure_info(forward)->set(lut, RTM_LUT_INFO{});
        return std::make_unique<STATE>(&retime, forward, lut, static_cast<int>(lut->get_id()));
    }
    // A new register made from reg_a, outside every LAB, fed by `driver` when given.
    CDB_ATOM_NODE* new_register(CDB_ATOM_OTERM* driver = nullptr)
    {
        FENRO_AMU* amu = FENRO_AMU::Get();
        // The counter names the copies moved_reg1, moved_reg2 and so on, so a test that makes one
        // register per case does not ask for the same name twice.
        CDB_ATOM_NODE* reg = amu->duplicate_atom(atom("reg_a"), "moved_reg" + std::to_string(++made), false);
        if (driver) {
            FENRO_AMU_CONNECTION connection;
            connection.oterm = driver;
            connection.driver_atom = driver->get_my_node();
            connection.driver_port_type = driver->get_port_type();
            connection.driver_port_index = static_cast<std::uint16_t>(driver->get_port_index());
            connection.load_atom = reg;
            connection.load_port_type = DB_IPORT_DATA_IN;
            connection.iterm = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
            amu->connect_iterm(connection, true);
        }
        return reg;
    }
    FMAIN_LAB_MANAGER* labs() { return FENRO_DESIGN::Get()->get_lab_mgr(); }
    int lab_of(const CDB_ATOM_NODE* node) { return labs()->get_lab_of_atom(node, nullptr, nullptr); }
    int lab_at(int x, int y) { return labs()->fetch_lab_id_at_location(x, y); }
    // The atom out of its LAB, at (x, y).
    CDB_ATOM_NODE* unplaced_at(const char* name, float x, float y)
    {
        CDB_ATOM_NODE* node = atom(name);
        // Tests call this repeatedly on the same atom, so one that is already outside a LAB (-1)
        // skips the removal and just gets its new location.
        if (lab_of(node) != -1) labs()->assign_atom(node, -1, -1, -1);
        node->set_eplace_location(x, y);
        return node;
    }
    static std::pair<int, int> xy(const CDB_ATOM_NODE* node)
    {
        int x = -1, y = -1;
        EXPECT_TRUE(node->get_eplace_location(x, y));
        return {x, y};
    }
    static CDB_ATOM_OTERM* output(CDB_ATOM_NODE* node)
    {
        // Whatever is not a register, the pad din included, is asked for its combinational output.
        return node->is_ff() ? node->get_output_term_by_type(DB_OPORT_Q)
                             : node->get_output_term_by_type(DB_OPORT_COMB_OUT);
    }
    // reg_b fed by the first half's LUT: ALE 0 of LAB (2,2) becomes illegal.
    void make_lab22_illegal()
    {
        FENRO_AMU::Get()->change_iterms_driver({atom("reg_b")->get_input_term_by_type(DB_IPORT_DATA_IN)},
                                               output(atom("lut_a")));
        // A failing ASSERT here returns from this helper only; the calling test goes on.
        ASSERT_FALSE(FENRO_DESIGN::Get()->is_lab_legal(lab_at(2, 2), 0));
    }

    int made = 0;
};

using POINTS = std::vector<std::pair<int, int>>;

// Takes the line by value because Walk records points in it: the cases are const, and several are
// copies of one unused line.
POINTS walk(FENRO_RTM_LINE_POINTS line, int x0, int y0, int x1, int y1)
{
    line.Walk(x0, y0, x1, y1);
    POINTS out;
    for (const FENRO_RTM_LINE_POINT& point : line.points()) {
        // The distance is counted in x steps plus y steps from the start, so (2,1) on the line
        // from (0,0) has distance 3.
        EXPECT_EQ(point.distance, std::abs(point.x - x0) + std::abs(point.y - y0));
        EXPECT_EQ(point.usage, 0.0f) << "no connection manager, no usage";
        out.emplace_back(point.x, point.y);
    }
    return out;
}

TEST_F(RETIME_PLACE_TEST, LineWalkRecordsTheInnerPointsInsideTheConstraint)
{
    start(FENRO_STRATEGY_POST_APL_BLE);
    // A bound of -1 leaves that side open and a null region list allows every place, so this line
    // filters nothing.
    const FENRO_RTM_LINE_POINTS open(-1, -1, -1, -1, nullptr);
    struct CASE {
        const char* what;
        FENRO_RTM_LINE_POINTS line;
        int x0, y0, x1, y1;
        POINTS expected;
    };
    // A point has to lie in one of the boxes, not in all of them: x 0 to 1 or x 3. On the line
    // from (0,0) to (5,0) this drops (2,0) and (4,0).
    const std::vector<FMAIN_XACTO_BOX> regions{{0, 0, 1, 9}, {3, 0, 3, 9}};
    // The walk steps along the longer axis and gets the other coordinate by division that
    // truncates towards zero. On (0,0) to (4,2), x = 3 gives y = 3*2/4 = 1; on (0,0) to (-2,-4), y
    // = -1 gives x = 2/-4 = 0 and y = -2 gives x = 4/-4 = -1. The end points are not recorded, and
    // a distance limit of 3 already excludes the point at distance 3.
    const CASE cases[] = {
        {"vertical: point by point along y", open, 0, 0, 0, 4, {{0, 1}, {0, 2}, {0, 3}}},
        {"shallow: one x step each", open, 0, 0, 4, 2, {{1, 0}, {2, 1}, {3, 1}}},
        {"steep downwards: integer division", open, 0, 0, -2, -4, {{0, -1}, {-1, -2}, {-1, -3}}},
        {"neighbours have no inner point", open, 3, 3, 4, 4, {}},
        {"equal end points", open, 5, 5, 5, 5, {}},
        {"box bounds included", FENRO_RTM_LINE_POINTS(-1, 2, -1, 4, nullptr), 0, 0, 0, 6, {{0, 2}, {0, 3}, {0, 4}}},
        {"inside some region box", FENRO_RTM_LINE_POINTS(-1, -1, -1, -1, &regions), 0, 0, 5, 0, {{1, 0}, {3, 0}}},
        {"distance limit", FENRO_RTM_LINE_POINTS(-1, -1, -1, -1, nullptr, 3), 0, 0, 6, 0, {{1, 0}, {2, 0}}},
    };
    for (const CASE& c : cases) EXPECT_EQ(walk(c.line, c.x0, c.y0, c.x1, c.y1), c.expected) << c.what;

    FENRO_RTM_LINE_POINTS line(-1, -1, -1, -1, nullptr);
    line.AddPoint(2, 3, 5);
    // The same coordinates with a smaller distance do not make a second entry.
    line.AddPoint(2, 3, 1);
    EXPECT_EQ(line.points().size(), 1u) << "a point is recorded once";
}

TEST_F(RETIME_PLACE_TEST, OutsideLabsTheRegisterGoesByDriverLutAndWire)
{
    // The switch is on only while the first object is made and off again before any placement. The
    // expected results therefore rely on each object keeping the value it was created with, which
    // lets both behaviours run side by side in one design.
    cfg_set_value("fenro_retime_along_wire", "on");
    FENRO_RETIME& along = retime_in(FENRO_STRATEGY_POST_APL_BLE);
    cfg_set_value("fenro_retime_along_wire", "off");
    FENRO_RETIME& plain = add_retime();
    plain.create_lut_attributes();
    CDB_ATOM_NODE* lut = unplaced_at("lut_c", 0, 0);
    struct CASE {
        const char* what;
        FENRO_RETIME* retime;
        bool forward;
        const char* driver;
        std::pair<float, float> driver_xy;
        std::pair<int, int> expected;
    };
    // With the LUT at (0,0) the driver distances are 20 steps for (11,9), 12 for (6,6) and 8 for
    // (5,3). The kind of driver matters as well: a backward move may put the register beside a
    // LUT, but beside a pad it falls back to the retimed LUT's place unless the wire is long
    // enough.
    const CASE cases[] = {
        {"forward: at the driver", &plain, true, "lut_a", {7, 3}, {7, 3}},
        {"backward, LUT driver: at the driver", &plain, false, "lut_a", {7, 3}, {7, 3}},
        {"backward, pad driver: at the LUT", &plain, false, "din", {7, 3}, {0, 0}},
        // 20 steps with w = 8: 9/20 of the way from the LUT (4.95 and 4.05 truncated).
        {"along the wire, far: w + 1 steps out", &along, false, "lut_a", {11, 9}, {4, 4}},
        {"along the wire, far pad driver: w + 1 steps out", &along, false, "din", {11, 9}, {4, 4}},
        {"along the wire, 12 steps from a pad: at the LUT", &along, false, "din", {6, 6}, {0, 0}},
        {"along the wire, near LUT driver: at the driver", &along, false, "lut_a", {5, 3}, {5, 3}},
        {"along the wire, near pad driver: at the LUT", &along, false, "din", {5, 3}, {0, 0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        CDB_ATOM_NODE* driver = unplaced_at(c.driver, c.driver_xy.first, c.driver_xy.second);
        CDB_ATOM_NODE* reg = new_register();
        {
            // Begin is not called on this state, and the checks after the block expect the
            // placement to outlast it.
            const auto state = state_on(*c.retime, lut, c.forward);
            c.retime->PlaceRetimedFlop(output(driver), reg, {}, lut, *state, nullptr);
        }
        EXPECT_EQ(xy(reg), c.expected);
        EXPECT_EQ(lab_of(reg), -1);
    }
}

TEST_F(RETIME_PLACE_TEST, ALockedBoxOfTheReferenceRegisterPullsTheRegisterBackAlongTheLine)
{
    FENRO_RETIME& retime = retime_in(FENRO_STRATEGY_POST_APL_BLE);
    CDB_ATOM_NODE* lut = unplaced_at("lut_c", 0, 0);
    CDB_ATOM_NODE* driver = unplaced_at("lut_a", 11, 9);
    CDB_ATOM_NODE* ref_reg = unplaced_at("reg_a", 2, 2);
    FENRO_RTM_FLOP reference(ref_reg, FENRO_RTM_FLOP::VALID);
    // Every call adds its box to the same register, and the expected places hold only if the
    // latest box counts. Were the first box still in force, the second call would end at (3,2)
    // instead of (2,2).
    const auto place_with_box = [&](FMAIN_LOCKED_CONSTRAINT box) {
        FENRO_DESIGN::Get()->get_fitcc_design()->add_atom_location_constraint(ref_reg->get_id(),
                                                                              FMAIN_LOCATION_CONSTRAINT::locked(box));
        CDB_ATOM_NODE* reg = new_register();
        const auto state = state_on(retime, lut, true);
        // The unconstrained target of this forward move is the driver at (11,9). The line searched
        // for a place inside the box starts at the reference register, not at the LUT in (0,0).
        retime.PlaceRetimedFlop(output(driver), reg, {}, lut, *state, &reference);
        return xy(reg);
    };
    // The line (2,2) -> (11,9) passes (3,2), (4,3), ...: the last point inside the box wins.
    EXPECT_EQ(place_with_box({2, 2, 3, 3}), std::make_pair(3, 2));
    EXPECT_EQ(place_with_box({0, 5, 1, 6}), std::make_pair(2, 2)) << "never entered: the reference's place";
    EXPECT_EQ(place_with_box({0, 0, 11, 9}), std::make_pair(11, 9)) << "inside the box: unchanged";
    cfg_set_value("fenro_retime_check_location_constraints", "off");
    FENRO_RETIME& unchecked = add_retime();
    unchecked.create_lut_attributes();
    CDB_ATOM_NODE* reg = new_register();
    {
        const auto state = state_on(unchecked, lut, true);
        unchecked.PlaceRetimedFlop(output(driver), reg, {}, lut, *state, &reference);
    }
    EXPECT_EQ(xy(reg), std::make_pair(11, 9)) << "location checks off";
}

// Shows the two ways into a LAB. Both put the register in the LAB of the retimed LUT, but only a
// backward move tries to pack it into a slot next to its driver; when that fails, the register
// still joins the LAB without a slot.
TEST_F(RETIME_PLACE_TEST, InALabForwardRegistersJoinUnslottedAndBackwardOnesTryThePacker)
{
    FENRO_RETIME& retime = retime_in(FENRO_STRATEGY_POST_APL_BLE);
    CDB_ATOM_NODE* lut = atom("lut_b");
    const int lab22 = lab_at(2, 2);
    const auto place = [&](bool forward, const char* driver) {
        // Clearing the messages on each call makes the later checks see only the lines of the
        // latest placement.
        msg_clear_captured();
        CDB_ATOM_NODE* reg = new_register(output(atom(driver)));
        const auto state = state_on(retime, lut, forward);
        retime.PlaceRetimedFlop(output(atom(driver)), reg, {}, lut, *state, nullptr);
        return reg;
    };
    int ale = 0;
    int position = -1;
    CDB_ATOM_NODE* packed = place(false, "lut_a");
    EXPECT_EQ(labs()->get_lab_of_atom(packed, &ale, &position), lab22);
    // An ALE has six positions, so ALE 0 with position 2 gives 0*6 + 2 = 2. Positions 0 and 1 are
    // taken by lut_a and reg_a, which makes this the next one.
    EXPECT_EQ(ale * 6 + position, 2) << "beside lut_a";
    EXPECT_EQ(channel_texts(), std::vector<std::string>{"Pack with driver succeeded"});

    CDB_ATOM_NODE* forward = place(true, "lut_a");
    EXPECT_EQ(labs()->get_lab_of_atom(forward, &ale, nullptr), lab22);
    EXPECT_EQ(ale, -1) << "no slot: the LAB legalisation gives it one";
    EXPECT_EQ(xy(forward), xy(lut));
    EXPECT_EQ(count(channel_texts(), "Pack with driver"), 0);

    CDB_ATOM_NODE* refused = place(false, "reg_c");
    EXPECT_EQ(labs()->get_lab_of_atom(refused, &ale, nullptr), lab22);
    EXPECT_EQ(ale, -1);
    EXPECT_EQ(channel_texts(), std::vector<std::string>{"Pack with driver failed"}) << "a register is no driver LUT";
}

TEST_F(RETIME_PLACE_TEST, BeforeLabAssignmentTheRegisterStaysUnplaced)
{
    start(FENRO_STRATEGY_POST_APL_BLE);
    // Replacing the plan puts the retiming object added below into the earlier phase, where
    // registers get no place yet.
    plan = std::make_unique<FENRO_STGY>(FENRO_STRATEGY_PRE_APL_BLE, true);
    FENRO_RETIME& retime = add_retime();
    retime.create_lut_attributes();
    CDB_ATOM_NODE* reg = new_register();
    // A real location is set first so that the expected (-1,-1) proves the placement cleared it; a
    // register left alone would still read (4,4).
    reg->set_eplace_location(4, 4);
    {
        const auto state = state_on(retime, atom("lut_b"), true);
        retime.PlaceRetimedFlop(output(atom("lut_a")), reg, {}, atom("lut_b"), *state, nullptr);
    }
    EXPECT_EQ(xy(reg), std::make_pair(-1, -1));
    EXPECT_EQ(lab_of(reg), -1);
}

TEST_F(RETIME_PLACE_TEST, DeferredLegalisationSchedulesThenLegalisesTheLabsAndChecksTheFaninLabs)
{
    FENRO_RETIME& retime = retime_in(FENRO_STRATEGY_POST_APL_BLE);
    CDB_ATOM_NODE* lut = atom("lut_c");
    const int lab35 = lab_at(3, 5);
    const auto state = state_on(retime, lut, true);
    CDB_ATOM_NODE* reg = new_register();
    // Puts the register in lut_c's LAB without a slot, the state in which a forward move hands it
    // to the legalisation.
    retime.PackWithDriver(output(lut), reg, lut, lab35, true);
    EXPECT_TRUE(retime.LegalizeAfterMove(lut, nullptr, *state));
    EXPECT_TRUE(retime.scheduled_labs().empty()) << "no new register";
    EXPECT_TRUE(retime.LegalizeAfterMove(lut, reg, *state));
    // Repeating the call must neither add a second entry for the LAB nor log the scheduling again.
    EXPECT_TRUE(retime.LegalizeAfterMove(lut, reg, *state));
    EXPECT_EQ(retime.scheduled_labs().size(), 1u);
    EXPECT_EQ(count(channel_texts(), "Schedule legalization of lab " + std::to_string(lab35)), 1);
    // Starts at 0 so that the -1 expected below has to come from the lookup.
    int ale = 0;
    labs()->get_lab_of_atom(reg, &ale, nullptr);
    EXPECT_EQ(ale, -1) << "only scheduled";

    EXPECT_TRUE(retime.LegalizeScheduledLabs({lut}));
    EXPECT_TRUE(retime.scheduled_labs().empty());
    EXPECT_EQ(labs()->get_lab_of_atom(reg, &ale, nullptr), lab35);
    EXPECT_NE(ale, -1) << "the legaliser gave it a slot";
    EXPECT_TRUE(FENRO_DESIGN::Get()->is_lab_legal(lab35, 0));

    // lut_c's driver lut_a sits in LAB (2,2), which is not scheduled.
    make_lab22_illegal();
    // The scheduled set is tested before the fanin LABs, so with an empty set even the illegal LAB
    // (2,2) does not make this fail.
    EXPECT_TRUE(retime.LegalizeScheduledLabs({lut})) << "nothing scheduled: nothing looked at";
    retime.ScheduleLabLegalization(lab35);
    // LAB (3,5) was legal a moment ago; the failure comes from LAB (2,2), which holds lut_c's
    // driver. The schedule is emptied on failure too, so the LAB has to be scheduled again for the
    // next call.
    EXPECT_FALSE(retime.LegalizeScheduledLabs({lut})) << "an illegal fanin LAB";
    EXPECT_TRUE(retime.scheduled_labs().empty()) << "emptied in every case";
    retime.ScheduleLabLegalization(lab35);
    // The first atom of the list decides whether fanin LABs are checked. The pad dout has no LAB,
    // so lut_c behind it does not bring LAB (2,2) into the check.
    EXPECT_TRUE(retime.LegalizeScheduledLabs({atom("dout"), lut})) << "the first atom has no LAB: no fanin check";
}

TEST_F(RETIME_PLACE_TEST, ImmediateLegalisationGivesTheRegisterASlotAtOnce)
{
    // Deferral is the default, as the test above relies on it; it has to be off before the
    // retiming object is made.
    cfg_set_value("fenro_rtm_defer_legal", "off");
    FENRO_RETIME& retime = retime_in(FENRO_STRATEGY_POST_APL_BLE);
    CDB_ATOM_NODE* lut = atom("lut_c");
    const auto state = state_on(retime, lut, true);
    CDB_ATOM_NODE* reg = new_register();
    retime.PackWithDriver(output(lut), reg, lut, lab_at(3, 5), true);
    EXPECT_TRUE(retime.LegalizeAfterMove(lut, reg, *state));
    EXPECT_TRUE(retime.scheduled_labs().empty());
    // Starts at -1, the value for no slot, so the check below passes only if the lookup reports a
    // real one.
    int ale = -1;
    EXPECT_EQ(labs()->get_lab_of_atom(reg, &ale, nullptr), lab_at(3, 5));
    EXPECT_NE(ale, -1);
}

TEST_F(RETIME_PLACE_TEST, BackwardLegalisationOutsideLabsAndDeferred)
{
    FENRO_RETIME& retime = retime_in(FENRO_STRATEGY_POST_APL_BLE);
    CDB_ATOM_NODE* pad_lut = unplaced_at("lut_c", 3, 5);
    {
        // The block ends this state, which was given the address of the retiming object, before
        // the plan and design are removed below.
        const auto state = state_on(retime, pad_lut, false);
        EXPECT_TRUE(retime.LegalizeBackwardMove(output(pad_lut), nullptr, *state, false)) << "no LAB";
        EXPECT_TRUE(retime.LegalizeScheduledLabsWithMargin(*state, {})) << "nothing scheduled";
        CDB_ATOM_NODE* lut = atom("lut_b");
        EXPECT_TRUE(retime.LegalizeBackwardMove(output(lut), nullptr, *state, false));
        EXPECT_EQ(retime.scheduled_labs().count(lab_at(2, 2)), 1u) << "deferred: only scheduled";
    }

    // A second phase needs a fresh start: plan first, then the AMU, then the design. The atoms
    // belong to the session's netlist, so pad_lut is still usable afterwards.
    plan.reset();
    FENRO_AMU::destroy();
    fenro_delete_design();
    FENRO_RETIME& late = retime_in(FENRO_STRATEGY_POST_QUENCH);
    const auto state = state_on(late, pad_lut, false);
    // The same call on the same LUT returned true in Post APL-BLE; in Post Quench this method is
    // not allowed and raises an internal error.
    TEST_SUPPORT::expect_internal_error([&] { late.LegalizeBackwardMove(output(pad_lut), nullptr, *state, false); },
                                        "m_stgy->stgy() != FENRO_POST_QUENCH", "FENRO");
}

}  // namespace
