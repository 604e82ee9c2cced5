/*
 * Runs backward rescheduling, which starts at a register's data input and moves the register stage
 * towards its driver. With a free kelo site on the route, the registers below that site give way
 * to one kelo register on it; without one, the stage can move into an ALM register beside the
 * driving LUT. The tests follow drivers, bypass flags and deletions after a move, and compare
 * netlist snapshots where a move is refused or cannot be routed.
 */
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_reschedule_kelo_backward_soln.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/vcm/h/vcm.h"
#include "tests/fenro_kelo/kelo_move_fixture.h"
#include "tests/support/netlist_snapshot.h"

#include <functional>

namespace {

// An ALM register that gives up its stage stays in the netlist as a pass-through, whereas a kelo
// register that is merged away becomes a tombstone. A tombstone can still be found by name, which
// deleted() relies on. snapshot() renders the whole netlist as text, so one string comparison
// covers it.
class RescheduleBackward : public KeloMoveDesign {
protected:
    bool bypassed(const std::string& name) { return ff_cga_flag5(atom(name)); }
    const CDB_ATOM_OTERM* driver_of(const std::string& name) { return in(name, DB_IPORT_DATA_IN)->get_source(); }
    bool deleted(const std::string& name) { return amu->get_vcm()->is_tombstone(atom(name)); }
    std::string snapshot() { return TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist()); }
};

// Before the move src.Q reaches r1, r2 and k1 through S0, and k1 feeds r3. Afterwards src.Q feeds
// the new register on S0, which drives r1, r2 and r3 directly. The path to r3 still crosses one
// register before it, and the paths through r1 and r2 still hold one, because those two now only
// pass data on.
TEST_F(RescheduleBackward, RegistersBelowTheKeloSiteMergeIntoOneKeloRegisterThere)
{
    FENRO_KELO_SCHEDULING scheduling;
    ASSERT_TRUE(scheduling.schedule_backward(in("r1", DB_IPORT_DATA_IN)));
    // The new stage sits on S0, fed by the critical driver with r1's power-up.
    const CDB_ATOM_OTERM* stage = driver_of("r1");
    ASSERT_NE(stage, out("src", DB_OPORT_Q));
    const CDB_ATOM_NODE* reg = stage->get_my_node();
    EXPECT_EQ(reg->get_location_index(), s0());
    EXPECT_TRUE(FENRO_DESIGN::Get()->is_kelo_reg(reg));
    EXPECT_EQ(reg->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source(), out("src", DB_OPORT_Q));
    // get_power_up() returns whether the power-up is don't-care and writes the level to its second
    // argument. Only the return value matters here.
    bool high = true;
    EXPECT_TRUE(amu->get_power_up(reg, high));
    // The ALM registers pass through and the merged kelo register's load moved to the stage.
    EXPECT_EQ(driver_of("r2"), stage);
    EXPECT_EQ(driver_of("r3"), stage);
    EXPECT_TRUE(bypassed("r1"));
    EXPECT_TRUE(bypassed("r2"));
    EXPECT_TRUE(deleted("k1"));
    // The LUT hanging directly from the driver keeps it.
    EXPECT_EQ(in("lut", DB_IPORT_DATAA)->get_source(), out("src", DB_OPORT_Q));
}

// k1 is a kelo register already, so no new one is created: it moves from S2 to S0, keeps r3 and
// takes over r1 and r2 as loads.
TEST_F(RescheduleBackward, ACriticalKeloRegisterMovesItselfAndKeepsItsLoads)
{
    FENRO_KELO_SCHEDULING scheduling;
    ASSERT_TRUE(scheduling.schedule_backward(in("k1", DB_IPORT_DATA_IN)));
    EXPECT_EQ(atom("k1")->get_location_index(), s0());
    EXPECT_EQ(driver_of("k1"), out("src", DB_OPORT_Q));
    EXPECT_EQ(driver_of("r1"), out("k1", DB_OPORT_Q));
    EXPECT_EQ(driver_of("r2"), out("k1", DB_OPORT_Q));
    EXPECT_EQ(driver_of("r3"), out("k1", DB_OPORT_Q));
    EXPECT_TRUE(bypassed("r1"));
    EXPECT_TRUE(bypassed("r2"));
    EXPECT_FALSE(deleted("k1"));
}

// Three of the four cases change r2 and not the critical r1: one unsuitable register below S0
// refuses the whole move, since a stage on S0 would feed every branch under it.
TEST_F(RescheduleBackward, ARefusedRegisterBelowTheSiteLeavesTheNetlistUntouched)
{
    struct CASE {
        const char* what;
        std::function<void()> setup;
        std::function<void()> undo;
    };
    // Passing true makes the low power-up binding; passing false makes it don't-care again, as the
    // fixture set it up. The level itself is LOW either way.
    const auto power_up_low = [this](const char* name, bool low) {
        atom(name)->set_parameter(FENRO_BOOL_PARAM_POWER_UP_DONT_CARE, low ? 0 : 1);
        atom(name)->set_power_up(CDB_POWER_UP::LOW);
    };
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    const std::vector<CASE> cases{
        {"another clock inversion", [this] { in("r2", DB_IPORT_CLK)->invert(); },
         [this] { in("r2", DB_IPORT_CLK)->invert(); }},
        {"another power-up", [&] { power_up_low("r2", true); }, [&] { power_up_low("r2", false); }},
        // An ALM register on a fixed-power-up device whose power-up matters stays.
        {"a critical register powering up low", [&] { power_up_low("r1", true); }, [&] { power_up_low("r1", false); }},
        {"a register with an enable below the site",
         [&] { netlist.connect(out("src2", DB_OPORT_Q), netlist.get_or_create_iterm(atom("r2"), DB_IPORT_ENA, 0)); },
         [&] { netlist.disconnect(in("r2", DB_IPORT_ENA)); }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup();
        // Taken after the setup, so the case's own edit belongs to the baseline. The checkpoint id
        // is compared as well, to show that the refused move left no edit pending in the
        // connection manager.
        const std::string before = snapshot();
        const std::uint64_t cp = amu->get_vcm()->get_checkpoint_id();
        FENRO_KELO_SCHEDULING scheduling;
        EXPECT_FALSE(scheduling.schedule_backward(in("r1", DB_IPORT_DATA_IN)));
        EXPECT_EQ(amu->get_vcm()->get_checkpoint_id(), cp);
        EXPECT_EQ(snapshot(), before);
        c.undo();
    }
    // With every setup undone the same call succeeds, so the refusals came from the setups and not
    // from the fixture.
    FENRO_KELO_SCHEDULING scheduling;
    EXPECT_TRUE(scheduling.schedule_backward(in("r1", DB_IPORT_DATA_IN)));
}

// The route lut2.COMBOUT -> w4 -> S4 -> k2.D meets no kelo site except k2's own, so there is no
// free one to move to.
TEST_F(RescheduleBackward, WithoutAKeloSiteAboveTheStageMovesIntoTheDriversAle)
{
    FENRO_KELO_SCHEDULING scheduling;
    ASSERT_TRUE(scheduling.schedule_backward(in("k2", DB_IPORT_DATA_IN)));
    // k2 leaves; a new ALM register beside lut2, powering up don't-care, drives k2's load.
    EXPECT_TRUE(deleted("k2"));
    const CDB_ATOM_NODE* reg = driver_of("r6")->get_my_node();
    EXPECT_NE(reg->get_string_hpath().find("fenro_ir"), std::string::npos);
    EXPECT_FALSE(FENRO_DESIGN::Get()->is_kelo_reg(reg));
    EXPECT_EQ(reg->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source(), out("lut2", DB_OPORT_COMB_OUT));
    LAB::LAB_SUBLOCATION_INFO lut_info;
    LAB::LAB_SUBLOCATION_INFO reg_info;
    ASSERT_TRUE(amu->get_gid_sublocation_info(atom("lut2")->get_location_index(), lut_info));
    ASSERT_TRUE(amu->get_gid_sublocation_info(reg->get_location_index(), reg_info));
    // An equal group puts the new register in the same ALE as lut2.
    EXPECT_EQ(reg_info.group, lut_info.group);
    bool high = true;
    EXPECT_TRUE(amu->get_power_up(reg, high));
}

// The same call as in the test before, so the setting alone decides. The fixture clears the
// override again on teardown.
TEST_F(RescheduleBackward, TheAlmVariantRunsOffItsDefaultFamiliesOnlyWhenAskedFor)
{
    cfg_set_value("fenro_enable_reschedule_to_alm_ff", "off");
    const std::string before = snapshot();
    FENRO_KELO_SCHEDULING scheduling;
    EXPECT_FALSE(scheduling.schedule_backward(in("k2", DB_IPORT_DATA_IN)));
    EXPECT_EQ(snapshot(), before);
}

// This change succeeds when schedule_backward() is called directly on r1.D; the injected status
// makes the connection manager report no route, and implement() must then take back the edits
// already made.
TEST_F(RescheduleBackward, TheSolutionUndoesAChangeTheConnectionManagerCannotRoute)
{
    const std::string before = snapshot();
    FENRO_RESCHEDULE_KELO_BACKWARD_SOLN soln(0);
    soln.m_oterm = out("src", DB_OPORT_Q);
    soln.m_iterm = in("r1", DB_IPORT_DATA_IN);
    EXPECT_STREQ(soln.name(), "Reschedule Backward");
    EXPECT_EQ(soln.type_id(), 8);
    amu->get_vcm()->inject_next_status(VCM_STATUS_NO_ROUTE);
    EXPECT_FALSE(soln.implement());
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(bypassed("r1"));
}

}  // namespace
