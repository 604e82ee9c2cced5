#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_irtm_power_up.h"
#include "host/core/h/ksym.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/place_db.h"
#include "tests/fenro_irtm/irtm_routed_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

// The loads of src.Q routed through the kelo site S0.
class IrtmKeloCreate : public IrtmRoutedDesign {
protected:
    // A backward move of r1 into S0 (r1 bypassed), its power-ups propagated as the move would.
    IRTM_MOVE& backward_into_s0()
    {
        manager->get_tree(out("src", DB_OPORT_Q));
        IRTM_MOVE& move = manager->push_move();
        move.kind = IRTM_MOVE_KIND::BACKWARD;
        move.slot_gids = {static_cast<unsigned>(site(0))};
        move.bypass_locs = {atom("r1")->get_location_index()};
        EXPECT_TRUE(manager->power_up_info().compute_initial_condition(move, true));
        return move;
    }
    CDB_ATOM_OTERM* source_of(const std::string& name, int port) { return in(name, port)->get_source(); }
};

// One kelo register at S0 takes every load routed through it; r1, the register moved, is bypassed and its
// request cleared; the new register powers up as r1 did (low, the value propagated onto src.Q) and is locked
// on its slot for the router.
TEST_F(IrtmKeloCreate, SlotRegisterTakesTheLoadsAndTheMovedRegisterIsBypassed)
{
    IRTM_FF& r1 = ff("r1");
    r1.set_requested_kind(IRTM_MOVE_KIND::BACKWARD);
    r1.set_hold_flag(true);
    IRTM_MOVE& move = backward_into_s0();
    ASSERT_TRUE(manager->create_kelo_registers(r1, move));

    CDB_ATOM_NODE* kelo = PLACE_DB::get()->get_atom(site(0));
    ASSERT_NE(kelo, nullptr);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_kelo_marked_reg(kelo));
    EXPECT_NE(kelo->get_string_hpath().find("IRTM"), std::string::npos) << kelo->get_string_hpath();
    CDB_ATOM_OTERM* q = kelo->get_output_term_by_type(DB_OPORT_Q);
    EXPECT_EQ(kelo->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source(), out("src", DB_OPORT_Q));
    EXPECT_EQ(kelo->get_input_term_by_type(DB_IPORT_CLK)->get_source(CDB_TRAVERSE::FLATTEN),
              source_of("r1", DB_IPORT_CLK));
    for (const char* load : {"r1", "r2", "k1"}) EXPECT_EQ(source_of(load, DB_IPORT_DATA_IN), q) << load;
    EXPECT_EQ(source_of("lut", DB_IPORT_DATAA), out("src", DB_OPORT_Q));
    EXPECT_EQ(IRTM_POWER_UP_INFO::get_power_up(kelo), IRTM_POWER_UP_LOW);
    EXPECT_NE(manager->find_ff(kelo), nullptr);
    // The router keeps the register on the slot the move chose.
    EXPECT_STREQ(A2C_INTERFACE::get_instance()->get_atom_metadata(kelo, KSYM::use("RETIMER_NO_TOUCH")).cname(),
                 "LOCKED");

    EXPECT_EQ(move.created_ids, (std::unordered_set<int>{static_cast<int>(kelo->get_id())}));
    EXPECT_EQ(move.removed_ids, (std::unordered_set<int>{static_cast<int>(atom("r1")->get_id())}));
    EXPECT_TRUE(r1.is_bypassed());
    EXPECT_EQ(r1.requested_kind(), IRTM_MOVE_KIND::NONE);
    EXPECT_FALSE(r1.hold_flag());
    const std::vector<std::string> lines = debug_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "    creating 1 KELO atoms");
    EXPECT_EQ(lines[1], "    Created KELO atom " + std::to_string(kelo->get_id()) + " at (" +
                            std::to_string(static_cast<unsigned>(site(0))) + ") " +
                            FENRO_DESIGN::Get()->get_location_name(site(0)) + " -- " + get_atom_hpath(kelo));

    // The move's checkpoint takes all of it back.
    manager->undo_moves(0);
    EXPECT_EQ(PLACE_DB::get()->get_atom(site(0)), nullptr);
    for (const char* load : {"r1", "r2", "k1"})
        EXPECT_EQ(source_of(load, DB_IPORT_DATA_IN), out("src", DB_OPORT_Q)) << load;
    EXPECT_FALSE(manager->find_ff(atom("r1"))->is_bypassed());
}

// A slot's subtree is taken whole: c1's route continues from S0 through the free kelo site S3, and its load
// moves to S0's new register with the others.
TEST_F(IrtmKeloCreate, NestedSlotLeavesGoToTheOuterSlotRegister)
{
    CDB_RE_ROUTING& routing = *session.get_routing();
    const int s0 = routing.get_parent_re(routing.get_sink_re(in("r2", DB_IPORT_DATA_IN)));
    routing.insert_sink(routing.append_child(s0, node(site(3))), in("c1", DB_IPORT_DATA_IN));
    IRTM_MOVE& move = backward_into_s0();
    std::vector<CDB_ATOM_ITERM*> leaves;
    collect_slot_leaves(*manager->routed_trees().find_slot(site(0)), leaves);
    EXPECT_EQ(leaves, (std::vector<CDB_ATOM_ITERM*>{in("r1", DB_IPORT_DATA_IN), in("r2", DB_IPORT_DATA_IN),
                                                    in("k1", DB_IPORT_DATA_IN), in("c1", DB_IPORT_DATA_IN)}));
    ASSERT_TRUE(manager->create_kelo_registers(ff("r1"), move));
    const CDB_ATOM_OTERM* q = PLACE_DB::get()->get_atom(site(0))->get_output_term_by_type(DB_OPORT_Q);
    for (const CDB_ATOM_ITERM* leaf : leaves)
        EXPECT_EQ(leaf->get_source(), q) << leaf->get_my_node()->get_string_hpath();
    EXPECT_EQ(PLACE_DB::get()->get_atom(site(3)), nullptr);
}

// A slot that holds a register already takes no second one: the move is refused for want of a slot, with nothing
// created or reconnected.
TEST_F(IrtmKeloCreate, ATakenSlotRefusesTheMove)
{
    ASSERT_TRUE(manager->create_kelo_registers(ff("r1"), backward_into_s0()));
    CDB_ATOM_NODE* first = PLACE_DB::get()->get_atom(site(0));
    const CDB_ATOM_OTERM* q = first->get_output_term_by_type(DB_OPORT_Q);
    const std::size_t atoms = session.get_atom_netlist()->nodes().size();
    IRTM_MOVE again(0);
    again.kind = IRTM_MOVE_KIND::BACKWARD;
    again.slot_gids = {static_cast<unsigned>(site(0))};
    EXPECT_FALSE(manager->create_kelo_registers(ff("r2"), again));
    EXPECT_EQ(again.fail_reason, IRTM_FAIL_NO_SLOT);
    EXPECT_TRUE(again.created_ids.empty());
    EXPECT_EQ(PLACE_DB::get()->get_atom(site(0)), first);
    EXPECT_EQ(session.get_atom_netlist()->nodes().size(), atoms);
    for (const char* load : {"r1", "r2", "k1"}) EXPECT_EQ(source_of(load, DB_IPORT_DATA_IN), q) << load;
}

// Bypassing a kelo register deletes it and hands its loads back to its data source; re-enabling an ALM
// register clears its bypass and counts it as created.
TEST_F(IrtmKeloCreate, BypassDeletesAKeloRegisterAndReenableRestoresAnAlmRegister)
{
    IRTM_FF& k1 = ff("k1");
    const std::uint32_t k1_id = atom("k1")->get_id();
    IRTM_MOVE move(0);
    move.kind = IRTM_MOVE_KIND::FORWARD;
    move.bypass_locs = {site(2)};
    ASSERT_TRUE(manager->create_kelo_registers(k1, move));
    EXPECT_EQ(source_of("out", DB_IPORT_DATAE), out("src", DB_OPORT_Q));
    EXPECT_EQ(manager->find_ff(atom("k1")), nullptr);
    EXPECT_EQ(move.removed_ids, (std::unordered_set<int>{static_cast<int>(k1_id)}));
    EXPECT_TRUE(move.created_ids.empty());

    IRTM_FF& r2 = ff("r2");
    const int r2_gid = atom("r2")->get_location_index();
    FENRO_AMU::Get()->set_register_bypass_vcm(atom("r2"), true);
    ASSERT_TRUE(r2.is_bypassed());
    msg_clear_captured();
    IRTM_MOVE again(0);
    again.kind = IRTM_MOVE_KIND::FORWARD;
    again.reenable_locs = {r2_gid};
    ASSERT_TRUE(manager->create_kelo_registers(r2, again));
    EXPECT_FALSE(r2.is_bypassed());
    EXPECT_EQ(again.created_ids, (std::unordered_set<int>{static_cast<int>(atom("r2")->get_id())}));
    const std::vector<std::string> lines = debug_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "    Re-enabled LAB atom " + std::to_string(atom("r2")->get_id()) + " at (" +
                            std::to_string(static_cast<unsigned>(r2_gid)) + ") " +
                            FENRO_DESIGN::Get()->get_location_name(r2_gid) + " -- " + get_atom_hpath(atom("r2")));
}

// Inconsistent move records are internal errors.
TEST_F(IrtmKeloCreate, InconsistentMoveRecords)
{
    IRTM_FF& r1 = ff("r1");
    struct CASE {
        const char* what;
        std::vector<unsigned> slots;
        std::vector<int> bypass;
        std::vector<int> reenable;
        const char* error;
    };
    const int r1_gid = atom("r1")->get_location_index();
    const std::vector<CASE> cases = {
        {"a gid without slot node", {static_cast<unsigned>(site(4))}, {}, {}, "node != nullptr"},
        {"re-enabling an enabled register", {}, {}, {r1_gid}, "ff->is_bypassed()"},
    };
    for (const CASE& c : cases) {
        IRTM_MOVE move(0);
        move.slot_gids = c.slots;
        move.bypass_locs = c.bypass;
        move.reenable_locs = c.reenable;
        EXPECT_EQ(TEST_SUPPORT::internal_error_text([&] { manager->create_kelo_registers(r1, move); }, "FENRO"),
                  c.error)
            << c.what;
    }
}

}  // namespace
