#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "tests/fenro_irtm/irtm_routed_fixture.h"

namespace {

using IrtmRegisterMoves = IrtmRoutedDesign;

bool has_line(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The forward move's delay figures: a hop between slots costs 80 ps, and a kind of kelo site whose
// clock-to-output delay was never measured costs 400 ps, with a line per query.
TEST_F(IrtmRegisterMoves, ForwardDelayFigures)
{
    // The SCLR loads of ctl need their register objects for their paths behind the LAB kelo.
    ff("c1");
    ff("c2");
    const RE_NON_TERMINAL& tree = manager->get_tree(out("ctl", DB_OPORT_Q));
    const RE_NON_TERMINAL* slot = tree.get_children().front()->cast_to_non_terminal();
    ASSERT_TRUE(slot->is_slot());
    EXPECT_EQ(IRTM_MANAGER::get_hop_delay(*slot), 80);

    irtm_util()->get_kelo_tco(site(4));
    msg_clear_captured();
    const int tco = irtm_util()->get_kelo_tco(site(4));
    const bool recorded = irtm_util()->kelo_tco_table().contains(irtm_util()->get_kelo_location_kind(site(4)));
    if (!recorded) {
        EXPECT_EQ(tco, IRTM_KELO_UTIL::MISSING_KELO_TCO);
        ASSERT_EQ(debug_lines().size(), 1u);
        EXPECT_EQ(debug_lines().front().rfind("Missing TCO delay ", 0), 0u) << debug_lines().front();
    }
    EXPECT_GT(irtm_util()->get_ff_tco(atom("src")), 0);
}

// src feeds a slot (r1, r2 and k1 behind it) and, directly, the LUT lut: a direct load that no bypassed
// register absorbs leaves the stage without a place, "no slot" at that load.
TEST_F(IrtmRegisterMoves, ForwardFailsWithoutSlotForADirectLoad)
{
    IRTM_MOVE move(0);
    EXPECT_FALSE(manager->retime_forward(ff("src"), move));
    EXPECT_EQ(move.kind, IRTM_MOVE_KIND::FORWARD);
    EXPECT_EQ(move.fail_reason, IRTM_FAIL_NO_SLOT);
    EXPECT_EQ(move.fail_port, CDB_ATOM_LOGICAL_PORT(in("lut", DB_IPORT_DATAA)));
    EXPECT_TRUE(move.bypass_locs.empty());
}

// A register whose driver is a plain register that is neither bypassed nor its ALM partner, with no slot
// on the data path, fails without a reason: ctl's data input is unrouted and src drives c1 unbypassed.
TEST_F(IrtmRegisterMoves, BackwardIntoAPlainRegisterFailsWithoutAReason)
{
    IRTM_MOVE move(0);
    EXPECT_FALSE(manager->retime_backward(ff("c1"), move));
    EXPECT_EQ(move.kind, IRTM_MOVE_KIND::BACKWARD);
    EXPECT_EQ(move.fail_reason, IRTM_FAIL_NONE);
    EXPECT_TRUE(move.slot_gids.empty());
}

// r2 takes its data through the free kelo site S0, which also feeds r1 and the kelo register k1: all three
// merge into one kelo register at S0; r1 and r2 are bypassed, k1 is deleted (once implemented) and its loads
// go to the new register.
TEST_F(IrtmRegisterMoves, BackwardIntoASlotMergesTheRegistersBelowIt)
{
    IRTM_MOVE& move = manager->push_move();
    move.kind = IRTM_MOVE_KIND::BACKWARD;
    ASSERT_TRUE(manager->retime_backward(ff("r2"), move));
    EXPECT_EQ(move.slot_gids, std::vector<unsigned>{static_cast<unsigned>(site(0))});
    EXPECT_EQ(move.bypass_locs.size(), 3u);
    EXPECT_TRUE(move.reenable_locs.empty());

    const CDB_ATOM_OTERM* kelo = in("r1", DB_IPORT_DATA_IN)->get_source(CDB_TRAVERSE::LOCAL);
    ASSERT_NE(kelo, nullptr);
    EXPECT_EQ(kelo->get_my_node()->get_location_index(), site(0));
    EXPECT_EQ(in("r2", DB_IPORT_DATA_IN)->get_source(CDB_TRAVERSE::LOCAL), kelo);
    EXPECT_EQ(in("out", DB_IPORT_DATAE)->get_source(CDB_TRAVERSE::LOCAL), kelo);
    EXPECT_FALSE(out("k1", DB_OPORT_Q)->has_fanout());
    EXPECT_TRUE(ff("r1").is_bypassed());
    EXPECT_TRUE(ff("r2").is_bypassed());
    EXPECT_TRUE(has_line(debug_lines(), "    creating 1 KELO atoms"));
}

// The hold fix: a null port in the failure list gives up at once; failures whose slack is no longer negative
// are dropped, and with none left the fix has passed.
TEST_F(IrtmRegisterMoves, HoldFixGivesUpOnANullPortAndPassesWhenNothingFails)
{
    std::vector<IRTM_OBJ*> batch{&ff("r1")};
    IRTM_DOMAIN_STATE& dom = manager->domain_state();
    dom.hold_failures = {CDB_ATOM_LOGICAL_PORT()};
    EXPECT_FALSE(manager->fix_hold(0, batch));

    dom.hold_failures = {CDB_ATOM_LOGICAL_PORT(in("r1", DB_IPORT_DATA_IN))};
    msg_clear_captured();
    EXPECT_TRUE(manager->fix_hold(0, batch));
    EXPECT_TRUE(dom.hold_failures.empty());
    EXPECT_TRUE(has_line(debug_lines(), "    hold fix PASSED"));
    EXPECT_EQ(batch.size(), 1u);

    dom.hold_failures = {CDB_ATOM_LOGICAL_PORT(in("r1", DB_IPORT_DATA_IN))};
    dom.num_hold_moves = dom.hold_iterations;
    EXPECT_FALSE(manager->fix_hold(0, batch));
}

// A "no slot" failure of a forward move queues the register that owns the failing input; of a backward
// move, the atom owning the failing output. Only batches that started on the domain's critical object
// are extended.
TEST_F(IrtmRegisterMoves, NoSlotFailureQueuesTheNeighbour)
{
    std::vector<IRTM_OBJ*> batch{&ff("src")};
    IRTM_DOMAIN_STATE& dom = manager->domain_state();
    IRTM_MOVE& move = manager->push_move();
    move.kind = IRTM_MOVE_KIND::FORWARD;
    move.fail_reason = IRTM_FAIL_NO_SLOT;
    move.fail_port = CDB_ATOM_LOGICAL_PORT(in("r1", DB_IPORT_DATA_IN));
    dom.at_wns = false;
    EXPECT_FALSE(manager->queue_neighbour(0, batch));

    dom.at_wns = true;
    msg_clear_captured();
    ASSERT_TRUE(manager->queue_neighbour(0, batch));
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[1], &ff("r1"));
    EXPECT_FALSE(batch[1]->hold_flag());
    EXPECT_TRUE(has_line(debug_lines(), "    Batched moves, queue_size = 2"));

    move.kind = IRTM_MOVE_KIND::BACKWARD;
    move.fail_port = CDB_ATOM_LOGICAL_PORT(out("ctl", DB_OPORT_Q));
    ASSERT_TRUE(manager->queue_neighbour(0, batch));
    EXPECT_EQ(batch.back(), &ff("ctl"));

    // Any other reason queues nothing.
    move.fail_reason = IRTM_FAIL_BAD_FANOUT;
    EXPECT_FALSE(manager->queue_neighbour(0, batch));
    manager->undo_moves(0);
}

// Setup repair is not used once a hold move ran in the batch, nor for a batch that did not start on the
// domain's critical object.
TEST_F(IrtmRegisterMoves, SetupRepairOnlyForCriticalBatchesWithoutHoldMoves)
{
    std::vector<IRTM_OBJ*> batch{&ff("src")};
    IRTM_DOMAIN_STATE& dom = manager->domain_state();
    manager->push_move().kind = IRTM_MOVE_KIND::FORWARD;
    dom.at_wns = false;
    EXPECT_FALSE(manager->repair_setup(0, batch));
    dom.at_wns = true;
    dom.num_hold_moves = 1;
    EXPECT_FALSE(manager->repair_setup(0, batch));
    EXPECT_EQ(batch.size(), 1u);
    manager->undo_moves(0);
}

}  // namespace
