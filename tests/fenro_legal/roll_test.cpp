#include "tests/fenro_legal/legal_fixture.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_roll2.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/timing/h/pti_dem_misc.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The model design's LAB (2,2): lut_a at position 0 (DATAA from din), lut_b at position 3 (DATAA din, DATAB
// reg_a, DATAC sync1).
class Roller : public LabLegality {
protected:
    ~Roller() override { PTI_DEM_MISC::clear(); }
    int max_inputs() const { return FENRO_DESIGN::Get()->max_lut_inputs(); }
    int top() const { return DB_IPORT_DATAA + max_inputs() - 1; }
};

TEST_F(Roller, ChoosePinTakesTheHighestFreeAllowedPinAboveTheCurrentOne)
{
    FENRO_ROLL2 roll(0);
    CDB_ATOM_ITERM* datab = in("lut_b", DB_IPORT_DATAB);
    const unsigned all = ~0u;
    const unsigned low_three = 0x7u;  // pins 0 to 2
    struct CASE {
        const char* what;
        std::set<int> used;
        int current;
        unsigned allowed;
        int expected;  // DB_IPORT_NONE: keep
        std::set<int> used_after;
    };
    const int t = top();
    const CASE cases[] = {
        {"free highest pin", {}, DB_IPORT_DATAB, all, t, {t}},
        {"highest taken: the next one", {t}, DB_IPORT_DATAB, all, t - 1, {t, t - 1}},
        {"nothing above a free current pin: keep", {}, t, all, DB_IPORT_NONE, {t}},
        {"current pin taken: highest free below", {t}, t, all, t - 1, {t, t - 1}},
        // The input's own port type (DATAB, pin 1) is never a candidate: from DATAC the highest allowed is DATAA.
        {"allowed pins only", {}, DB_IPORT_DATAC, low_three, DB_IPORT_NONE, {DB_IPORT_DATAC}},
        {"allowed pins only, current taken",
         {DB_IPORT_DATAC},
         DB_IPORT_DATAC,
         low_three,
         DB_IPORT_DATAA,
         {DB_IPORT_DATAC, DB_IPORT_DATAA}},
        {"nothing allowed: keep", {}, DB_IPORT_DATAB, 0u, DB_IPORT_NONE, {DB_IPORT_DATAB}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<int> used = c.used;
        int free_lines = 8;
        EXPECT_EQ(roll.choose_pin(used, c.current, datab, c.allowed, 3, 1, free_lines, false, false), c.expected);
        EXPECT_EQ(used, c.used_after);
    }
}

// At most one free ALE input line with DATAA or DATAB shared: inputs on pins 0 and 1 stay there, others stay
// off them; with exactly one free line the first input is not restricted and uses the line up.
TEST_F(Roller, SharedAleInputsRestrictPinsZeroAndOne)
{
    FENRO_ROLL2 roll(0);
    CDB_ATOM_ITERM* dataa = in("lut_b", DB_IPORT_DATAA);
    CDB_ATOM_ITERM* datac = in("lut_b", DB_IPORT_DATAC);
    const unsigned all = ~0u;
    {
        std::set<int> used;
        int free_lines = 0;
        // DATAA on pin 0 may only go to pin 1.
        EXPECT_EQ(roll.choose_pin(used, DB_IPORT_DATAA, dataa, all, 3, 0, free_lines, true, false), DB_IPORT_DATAB);
        // DATAC rolled earlier onto pin 1 would lose pins 0 and 1: it takes the highest other pin.
        std::set<int> fresh;
        EXPECT_EQ(roll.choose_pin(fresh, DB_IPORT_DATAB, datac, 0x3u, 3, 2, free_lines, false, true), DB_IPORT_NONE);
    }
    {
        std::set<int> used;
        int free_lines = 1;
        EXPECT_EQ(roll.choose_pin(used, DB_IPORT_DATAA, dataa, all, 3, 0, free_lines, true, false), top());
        EXPECT_EQ(free_lines, 0);
        EXPECT_EQ(roll.choose_pin(used, DB_IPORT_DATAA, datac, all, 3, 2, free_lines, true, false), DB_IPORT_DATAB);
    }
    {
        std::set<int> used;
        int free_lines = 3;  // enough lines: no restriction
        EXPECT_EQ(roll.choose_pin(used, DB_IPORT_DATAA, dataa, all, 3, 0, free_lines, true, true), top());
        EXPECT_EQ(free_lines, 3);
    }
    std::set<int> used;
    int free_lines = 8;
    TEST_SUPPORT::expect_internal_error(
        [&] { roll.choose_pin(used, DB_IPORT_DATAA, nullptr, all, 3, 0, free_lines, false, false); }, "iterm", "FENRO");
}

TEST_F(Roller, InputsAreTakenByAdjustedMarginThenByLogicalPort)
{
    std::vector<ROLL_INPUT> inputs{{nullptr, nullptr, 50, 3},
                                   {nullptr, nullptr, 20, 2},
                                   {nullptr, nullptr, 50, 1},
                                   {nullptr, nullptr, -5, 4},
                                   {nullptr, nullptr, 20, 0}};
    FENRO_ROLL2::order_inputs(inputs);
    std::vector<int> ports;
    for (const ROLL_INPUT& input : inputs) ports.push_back(input.logical_port);
    EXPECT_EQ(ports, (std::vector<int>{4, 0, 2, 1, 3}));
}

TEST_F(Roller, AllowedPinsLeaveA2cConstrainedInputsOffTheirOwnPin)
{
    FENRO_ROLL2 roll(0);
    A2C_INTERFACE& a2c = *A2C_INTERFACE::get_instance();
    // lut_b's inputs start mapped to cell ports: each keeps off its own pin.
    ASSERT_TRUE(a2c.atom_has_a2c_constraints(atom("lut_b")));
    const unsigned lut_b_base = roll.allowed_pins(atom("lut_b"));
    for (const int port : {0, 1, 2})
        EXPECT_EQ((lut_b_base >> port) & 1u,
                  a2c.get_atom_mapping(in("lut_b", DB_IPORT_DATAA + port)).empty() ? 1u : 0u);
    const unsigned lut_a_base = roll.allowed_pins(atom("lut_a"));
    a2c.set_atom_mapping(in("lut_a", DB_IPORT_DATAA), KSYM::use("dataa"), false);
    EXPECT_EQ(roll.allowed_pins(atom("lut_a")), lut_a_base & ~1u);
    // A LUT of at most five inputs whose DATAD comes from its own ALE half loses pin 3; from the other half it
    // keeps it.
    netlist().connect(out("reg_b", DB_OPORT_Q), netlist().get_or_create_iterm(atom("lut_b"), DB_IPORT_DATAD, 0));
    netlist().connect(out("lut_b", DB_OPORT_COMB_OUT), netlist().get_or_create_iterm(atom("lut_a"), DB_IPORT_DATAD, 0));
    EXPECT_EQ(roll.allowed_pins(atom("lut_b")), lut_b_base & ~(1u << 3));
    EXPECT_EQ(roll.allowed_pins(atom("lut_a")), lut_a_base & ~1u);
}

// A roll writes saved pin rotations under the change tree: the most critical input ends on the highest pin,
// and rolling back restores the rotations. A roll of the same LUT again changes nothing.
TEST_F(Roller, RollSavesRotationsThatTheChangeTreeUndoes)
{
    FENRO_ROLL2 roll(0);
    const FENRO_WNS_MAP map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    ASSERT_TRUE(roll.roll(atom("lut_b"), map));
    std::set<int> pins;
    for (const int port : {DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_DATAC})
        pins.insert(PTI_DEM_MISC::get_rotated_lut_input(in("lut_b", port), 29));
    EXPECT_TRUE(pins.contains(top()));
    EXPECT_EQ(pins.size(), 3u);
    EXPECT_FALSE(roll.roll(atom("lut_b"), map));
    tree().goto_marker(marker);
    tree().free_marker(marker);
    for (const int port : {DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_DATAC})
        EXPECT_EQ(PTI_DEM_MISC::get_saved_pin_rotation(in("lut_b", port)), DB_IPORT_NONE) << port;
    EXPECT_FALSE(roll.roll(nullptr, map));
}

TEST_F(Roller, VerboseLinesShowInfForPortsWithoutDriver)
{
    FENRO_ROLL2 roll(1);
    const FENRO_WNS_MAP map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    roll.roll(atom("lut_a"), map);
    EXPECT_EQ(count("ROLL LUT: " + std::to_string(atom("lut_a")->get_id())), 1);
    EXPECT_GE(count("  iterm:   -    delay: inf    src: -1     adj-margin: inf    margin: inf"), 1);
}

TEST_F(Roller, FreeAleInputsCountDistinctDriversOutsideTheHalf)
{
    FENRO_ROLL2 roll(0);
    bool shared_a = false;
    bool shared_b = false;
    // ALE 0 of LAB (2,2): din, reg_a (its own ALE, other half from lut_b), sync1, clk and lut_a/lut_b
    // outputs feeding the registers.
    const int free_lines = roll.count_free_ale_inputs(atom("lut_b"), shared_a, shared_b, true);
    EXPECT_TRUE(shared_a);  // both LUTs take DATAA from din
    EXPECT_FALSE(shared_b);
    EXPECT_LT(free_lines, 8);
    EXPECT_EQ(roll.count_free_ale_inputs(atom("sync0"), shared_a, shared_b, true) == -1,
              labs()->get_lab_of_atom(atom("sync0"), nullptr, nullptr) == -1);
}

}  // namespace
