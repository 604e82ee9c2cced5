/*
 * Exercises the steps that the kelo moves are built from, one at a time: the tests that decide
 * whether a register may move or merge, the creation of a register from a template, and the search
 * for an ALM register site beside a LUT. Connections are changed through the edit layer, so a
 * checkpoint can take them back, while parameters and power-up levels are written straight to the
 * atom and have to be reset or overwritten by the test.
 */
#include "fitter/fenro/h/fenro_kelo_reschedule.h"
#include "host/core/h/ksym.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/vcm/h/vcm.h"
#include "tests/fenro_kelo/kelo_move_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <functional>

namespace {

// Both helpers change one register in place, so a test can vary a single property and leave the
// routed fixture around it alone.
class RescheduleOps : public KeloMoveDesign {
protected:
    // Gives the register a driven input of this port type (from src2.Q).
    void drive(const std::string& name, int port)
    {
        CDB_ATOM_ITERM* iterm = session.get_atom_netlist()->get_or_create_iterm(atom(name), port, 0);
        VCM_CONNECTION connection(iterm);
        connection.set_source(out("src2", DB_OPORT_Q));
        amu->connect_iterm_vcm(connection);
    }
    // Writes the level and the don't-care flag together, so each call fully replaces what an
    // earlier case left behind.
    void power_up(const std::string& name, bool high, bool dont_care)
    {
        atom(name)->set_parameter(FENRO_BOOL_PARAM_POWER_UP_DONT_CARE, dont_care ? 1 : 0);
        atom(name)->set_power_up(high ? CDB_POWER_UP::HIGH : CDB_POWER_UP::LOW);
    }
};

// Asks both directions about the same register, because the answers differ: backward is asked of
// its data input, forward of its output.
TEST_F(RescheduleOps, CandidateTestsFollowTheRegisterAndItsInputs)
{
    struct CASE {
        const char* what;
        std::function<void()> setup;
        bool backward;  // of r1.D
        bool forward;   // of r1.Q
    };
    const std::vector<CASE> cases{
        {"a plain ALM register", [] {}, true, true},
        // An enable or a clear may go forward with the register, never backward.
        {"an enable", [this] { drive("r1", DB_IPORT_ENA); }, false, true},
        {"a synchronous clear", [this] { drive("r1", DB_IPORT_SCLR); }, false, true},
        {"a pass-through", [this] { atom("r1")->set_parameter(FENRO_BOOL_PARAM_REGISTER_BYPASS, 1); }, false, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the setup, so that restoring it also removes the enable or clear connection
        // that drive() made.
        const std::uint64_t cp = amu->get_vcm()->get_checkpoint_id();
        c.setup();
        EXPECT_EQ(can_reschedule_kelo_backward(in("r1", DB_IPORT_DATA_IN)), c.backward);
        EXPECT_EQ(can_reschedule_kelo_forward(out("r1", DB_OPORT_Q), false), c.forward);
        // The pass-through parameter is set directly on the atom, not through the edit layer, so
        // it is erased by hand. This runs after every case and does nothing where the parameter
        // was not set.
        atom("r1")->erase_parameter(FENRO_BOOL_PARAM_REGISTER_BYPASS);
        amu->restore_vcm_checkpoint(cp);
    }
    // Not a register, no fanout, unrouted.
    EXPECT_FALSE(can_reschedule_kelo_backward(in("lut", DB_IPORT_DATAA)));
    // r4.D is routed, but r4.Q drives nothing, so there is no load for a moved stage to serve.
    EXPECT_FALSE(can_reschedule_kelo_backward(in("r4", DB_IPORT_DATA_IN)));
    EXPECT_FALSE(can_reschedule_kelo_backward(in("r5", DB_IPORT_DATA_IN)));
    // A kelo register on a routing site goes forward unless only ALM registers are asked for.
    EXPECT_TRUE(can_reschedule_kelo_backward(in("k1", DB_IPORT_DATA_IN)));
    EXPECT_TRUE(can_reschedule_kelo_forward(out("k1", DB_OPORT_Q), false));
    EXPECT_FALSE(can_reschedule_kelo_forward(out("k1", DB_OPORT_Q), true));
    EXPECT_TRUE(has_only_clock_and_data(atom("r1")));
    EXPECT_FALSE(has_only_clock_and_data(atom("lut")));
}

// Two registers can share one stage only if they store on the same clock edge and agree on their
// power-up, so source, inversion and power-up are each tested on their own.
TEST_F(RescheduleOps, RegistersMatchOnClockSourceInversionAndPowerUp)
{
    EXPECT_TRUE(same_input_source(atom("r1"), atom("r2"), DB_IPORT_CLK));
    // Both without an enable driver match; one driven does not.
    EXPECT_TRUE(same_input_source(atom("r1"), atom("r2"), DB_IPORT_ENA));
    // The clock net stays the same and only the inversion at r2's pin changes. That is enough to
    // break the match and block the merge; inverting a second time restores both.
    in("r2", DB_IPORT_CLK)->invert();
    EXPECT_FALSE(same_input_source(atom("r1"), atom("r2"), DB_IPORT_CLK));
    EXPECT_FALSE(can_merge_register(atom("r1"), in("r2", DB_IPORT_DATA_IN)));
    in("r2", DB_IPORT_CLK)->invert();
    EXPECT_TRUE(can_merge_register(atom("r1"), in("r2", DB_IPORT_DATA_IN)));

    // The levels count only when both power-ups are fixed. Two don't-care registers match even
    // with low against high, while a don't-care register never matches a fixed one, not even when
    // both are high as in the last row.
    struct CASE {
        bool high_a, dont_care_a, high_b, dont_care_b, same;
    };
    for (const CASE& c : std::vector<CASE>{{false, true, true, true, true},
                                           {false, true, false, false, false},
                                           {true, false, true, false, true},
                                           {false, false, true, false, false},
                                           {true, true, true, false, false}}) {
        power_up("r1", c.high_a, c.dont_care_a);
        power_up("r2", c.high_b, c.dont_care_b);
        EXPECT_EQ(same_power_up(atom("r1"), atom("r2")), c.same)
            << c.high_a << c.dont_care_a << ' ' << c.high_b << c.dont_care_b;
    }
}

// The two creators leave different work to the caller. create_kelo_flop() copies clock and data
// source but drives no load yet; create_kelo_register_at() also puts the register on the given
// site but leaves its data input without a source.
TEST_F(RescheduleOps, NewRegistersAreClockedAndFedLikeTheirTemplate)
{
    CDB_ATOM_OTERM* flop = create_kelo_flop(atom("r1"), true);
    const CDB_ATOM_NODE* reg = flop->get_my_node();
    // This part of the name marks a register made by the optimiser, and the moves' own tests look
    // for it too.
    EXPECT_NE(reg->get_string_hpath().find("fenro_ir"), std::string::npos);
    EXPECT_EQ(reg->get_input_term_by_type(DB_IPORT_CLK)->get_source(), out("clk", DB_OPORT_COMB_OUT));
    EXPECT_EQ(reg->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source(), out("src", DB_OPORT_Q));
    bool high = true;
    EXPECT_TRUE(amu->get_power_up(reg, high));
    EXPECT_FALSE(flop->has_fanout());

    CDB_ATOM_OTERM* kelo = create_kelo_register_at(atom("r1"), s0());
    EXPECT_EQ(kelo->get_my_node()->get_location_index(), s0());
    EXPECT_TRUE(FENRO_DESIGN::Get()->is_kelo_reg(kelo->get_my_node()));
    EXPECT_EQ(kelo->get_my_node()->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source(), nullptr);
    // A second copy of the same template gets a name of its own.
    EXPECT_NE(create_kelo_flop(atom("r1"), false)->get_my_node()->get_string_hpath(), reg->get_string_hpath());
    // A plain wire cannot hold a register, so a wrong site is an internal error and not a failed
    // creation that the caller could handle.
    TEST_SUPPORT::expect_internal_error([&] { create_kelo_register_at(atom("r1"), plain_wires.at(0)); },
                                        "FENRO_DESIGN::Get()->is_kelo_gid(re_gid)", "FENRO");
}

// The new register takes k2 as its template, the kelo register that lut2 feeds, which is the
// situation of a backward move without a free site.
TEST_F(RescheduleOps, AlmRegisterSitesStayInTheLutsAleAndHalfWhenFractured)
{
    LAB::LAB_SUBLOCATION_INFO lut_info;
    ASSERT_TRUE(amu->get_gid_sublocation_info(atom("lut2")->get_location_index(), lut_info));
    CDB_ATOM_NODE* reg = create_kelo_flop(atom("k2"), true)->get_my_node();
    // The unfractured pass has to come first, because the metadata set in the second pass is not
    // removed again.
    for (const bool fractured : {false, true}) {
        SCOPED_TRACE(fractured);
        if (fractured)
            A2C_INTERFACE::get_instance()->set_atom_metadata(atom("lut2"), KSYM::use("LUT_MODE"), KSYM::use("FRAC"));
        const int gid = find_alm_ff_location(atom("lut2"), reg);
        ASSERT_NE(gid, -1);
        LAB::LAB_SUBLOCATION_INFO info;
        ASSERT_TRUE(amu->get_gid_sublocation_info(gid, info));
        EXPECT_EQ(info.type, LAB::LAB_LOCATION_FF);
        EXPECT_EQ(info.group, lut_info.group);
        // Only for a fractured LUT must the register stay in the LUT's own half; otherwise any
        // register site of the ALE is accepted, so the half is not compared.
        if (fractured) {
            EXPECT_EQ(info.half, lut_info.half);
        }
    }
    // A LUT without a LAB position has no register site beside it.
    EXPECT_EQ(find_alm_ff_location(atom("k2"), reg), -1);
}

}  // namespace
