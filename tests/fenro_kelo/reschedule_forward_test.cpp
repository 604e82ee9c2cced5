/*
 * Runs forward rescheduling, which starts at a register's output and moves the stage towards its
 * loads. An ALM register hands its stage to a kelo register on each branch's free site and becomes
 * a pass-through, while a kelo register that feeds a LUT is replaced by an ALM register behind
 * that LUT. Where the power-up level matters, the logic around the moved stage is inverted.
 * Refused and unroutable moves have to leave the netlist snapshot unchanged.
 */
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_kelo_reschedule.h"
#include "fitter/fenro/h/fenro_reschedule_kelo_forward_soln.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/vcm/h/vcm.h"
#include "tests/fenro_kelo/kelo_move_fixture.h"
#include "tests/support/netlist_snapshot.h"

namespace {

class RescheduleForward : public KeloMoveDesign {
protected:
    const CDB_ATOM_OTERM* source_of(const std::string& name, int port) { return in(name, port)->get_source(); }
    bool deleted(const std::string& name) { return amu->get_vcm()->is_tombstone(atom(name)); }
    std::string snapshot() { return TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist()); }
    // Sets the level to LOW in both cases, so passing false means that the register must power up
    // low, not merely that its level is known.
    void dont_care(const std::string& name, bool on)
    {
        atom(name)->set_parameter(FENRO_BOOL_PARAM_POWER_UP_DONT_CARE, on ? 1 : 0);
        atom(name)->set_power_up(CDB_POWER_UP::LOW);
    }
};

// src3.Q splits into S6 -> r7 and S8 -> r8 with no kelo site shared by both, so one register
// cannot serve the two branches. Each path still holds one stage after the move: lut3, src3 as a
// pass-through, the new register, then the load.
TEST_F(RescheduleForward, AnAlmRegisterGivesEachKeloBranchARegisterAndPassesThrough)
{
    // The fixture gives src3 no don't-care power-up. Without this the move would take the
    // inverting way of the next test.
    dont_care("src3", true);
    FENRO_KELO_SCHEDULING scheduling;
    std::vector<CDB_ATOM_NODE*> new_regs;
    ASSERT_TRUE(scheduling.schedule_forward(out("src3", DB_OPORT_Q), &new_regs));
    ASSERT_EQ(new_regs.size(), 2u);
    std::vector<int> sites;
    for (const CDB_ATOM_NODE* reg : new_regs) {
        EXPECT_TRUE(FENRO_DESIGN::Get()->is_kelo_reg(reg));
        EXPECT_EQ(reg->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source(), out("src3", DB_OPORT_Q));
        sites.push_back(reg->get_location_index());
    }
    std::sort(sites.begin(), sites.end());
    std::vector<int> expected{site(6), site(8)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sites, expected);
    // Each load hangs on the register of its own branch.
    for (const char* load : {"r7", "r8"}) {
        const CDB_ATOM_NODE* stage = source_of(load, DB_IPORT_DATA_IN)->get_my_node();
        EXPECT_EQ(stage->get_location_index(), site(std::string(load) == "r7" ? 6 : 8)) << load;
    }
    EXPECT_TRUE(ff_cga_flag5(atom("src3")));
}

// Storing the inverse reconciles the two power-ups. Before the first clock edge a new register
// holds 1 and the load reads it inverted as 0, the value src3 gave; later lut3 delivers not x, and
// the inversion at the load turns it back into x.
TEST_F(RescheduleForward, OnAFixedPowerUpFamilyTheStageMovesWithInvertedLogic)
{
    dont_care("src3", false);
    // Read before the move because the mask is rewritten in place: 0xAAAAAAAAAAAAAAAA has to
    // become 0x5555555555555555.
    const std::uint64_t lut_mask = atom("lut3")->get_lutmask();
    FENRO_KELO_SCHEDULING scheduling;
    std::vector<CDB_ATOM_NODE*> new_regs;
    ASSERT_TRUE(scheduling.schedule_forward(out("src3", DB_OPORT_Q), &new_regs));
    // lut3 drives only src3: it is inverted in place; the loads invert back and the kelo registers power up
    // high where src3 powered up low.
    EXPECT_EQ(atom("lut3")->get_lutmask(), ~lut_mask);
    EXPECT_TRUE(in("r7", DB_IPORT_DATA_IN)->is_inverted());
    EXPECT_TRUE(in("r8", DB_IPORT_DATA_IN)->is_inverted());
    ASSERT_EQ(new_regs.size(), 2u);
    for (const CDB_ATOM_NODE* reg : new_regs) {
        // Starts as false, so a true result can only come from the call.
        bool high = false;
        EXPECT_FALSE(amu->get_power_up(reg, high));
        EXPECT_TRUE(high);
    }
}

TEST_F(RescheduleForward, ASharedDataSourceGetsAnInverterInTheRegistersAle)
{
    dont_care("src3", false);
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    // With this second load lut3 can no longer be inverted in place: out2 would receive the
    // inverse too.
    netlist.connect(out("lut3", DB_OPORT_COMB_OUT), netlist.get_or_create_iterm(atom("out2"), DB_IPORT_DATAD, 0));
    amu->set_gid(atom("lut3"), -1, false);  // frees the LUT site of src3's ALE for the inverter
    FENRO_KELO_SCHEDULING scheduling;
    ASSERT_TRUE(scheduling.schedule_forward(out("src3", DB_OPORT_Q), nullptr));
    // lut3 keeps its function and its other load; src3 now reads lut3 through an inverter.
    const CDB_ATOM_NODE* inverter = source_of("src3", DB_IPORT_DATA_IN)->get_my_node();
    ASSERT_NE(inverter, atom("lut3"));
    EXPECT_EQ(inverter->get_input_term_by_type(DB_IPORT_DATAE)->get_source(), out("lut3", DB_OPORT_COMB_OUT));
    EXPECT_EQ(source_of("out2", DB_IPORT_DATAD), out("lut3", DB_OPORT_COMB_OUT));
    // Bit 4 of the levels is DATAE, the input that lut3 drives. Level word 0 must give 1 and level
    // word 16 must give 0, which is an inverter.
    for (const unsigned levels : {0u, 1u << 4}) {
        EXPECT_EQ(CDB_LUTMASK::lut_output(inverter->get_lutmask(), 6, levels), levels == 0) << levels;
    }
}

// The path src4 -> k5 -> lx -> out2 becomes src4 -> lx -> new register -> out2, so it still holds
// one register between src4 and out2, now behind the LUT.
TEST_F(RescheduleForward, AKeloRegisterFeedingALutMovesAcrossItIntoAnAlmRegister)
{
    FENRO_KELO_SCHEDULING scheduling;
    std::vector<CDB_ATOM_NODE*> new_regs;
    ASSERT_TRUE(scheduling.schedule_forward(out("k5", DB_OPORT_Q), &new_regs));
    // k5 leaves; lx takes k5's data source, and a new register beside lx drives lx's load.
    EXPECT_TRUE(deleted("k5"));
    EXPECT_EQ(source_of("lx", DB_IPORT_DATAA), out("src4", DB_OPORT_Q));
    ASSERT_EQ(new_regs.size(), 1u);
    const CDB_ATOM_NODE* reg = new_regs.front();
    EXPECT_EQ(source_of("out2", DB_IPORT_DATAA), reg->get_output_term_by_type(DB_OPORT_Q));
    EXPECT_EQ(reg->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source(), out("lx", DB_OPORT_COMB_OUT));
    EXPECT_FALSE(FENRO_DESIGN::Get()->is_kelo_reg(reg));
    LAB::LAB_SUBLOCATION_INFO lut_info;
    LAB::LAB_SUBLOCATION_INFO reg_info;
    ASSERT_TRUE(amu->get_gid_sublocation_info(atom("lx")->get_location_index(), lut_info));
    ASSERT_TRUE(amu->get_gid_sublocation_info(reg->get_location_index(), reg_info));
    EXPECT_EQ(reg_info.group, lut_info.group);
}

// A register behind lx delays all of its inputs. The path from src4.Q through DATAB has no
// register between src4 and lx, so the move would add a stage to it, and it is refused as a whole.
TEST_F(RescheduleForward, ALutInputFromANonKeloDriverRefusesTheMoveAcrossLuts)
{
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    netlist.connect(out("src4", DB_OPORT_Q), netlist.get_or_create_iterm(atom("lx"), DB_IPORT_DATAB, 0));
    const std::string before = snapshot();
    const std::uint64_t cp = amu->get_vcm()->get_checkpoint_id();
    FENRO_KELO_SCHEDULING scheduling;
    EXPECT_FALSE(scheduling.schedule_forward(out("k5", DB_OPORT_Q), nullptr));
    EXPECT_EQ(amu->get_vcm()->get_checkpoint_id(), cp);
    EXPECT_EQ(snapshot(), before);
}

// The first test shows the same move succeeding, so the failure here comes from the injected
// status. The new registers and src3's pass-through must both be gone afterwards.
TEST_F(RescheduleForward, TheSolutionUndoesAChangeTheConnectionManagerCannotRoute)
{
    dont_care("src3", true);
    const std::string before = snapshot();
    FENRO_RESCHEDULE_KELO_FORWARD_SOLN soln(0);
    soln.m_oterm = out("src3", DB_OPORT_Q);
    soln.m_iterm = in("r7", DB_IPORT_DATA_IN);
    EXPECT_STREQ(soln.name(), "Reschedule Forward");
    EXPECT_EQ(soln.type_id(), 9);
    amu->get_vcm()->inject_next_status(VCM_STATUS_NO_ROUTE);
    EXPECT_FALSE(soln.implement());
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
