/*
 * Runs a retiming move through its life: registers are added, Begin saves the starting cost, edits
 * are made, SaveCostIfImproved accepts or rejects them, and Finalize goes back to the last
 * accepted point. One test rejects its only edit, one keeps a first edit and loses a second, and
 * one calls the steps out of order. The shared base holds the reference WNS map and the move
 * counters, which are read after the state has been destroyed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "fitter/fenro/h/fenro_rtm_state.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

// A move across lut0, which drives the register hf, with the cost check on: every undone move must leave
// the design's WNS map equal to the reference map.
class MOVE_STATE_TEST : public RETIME_TEST {
protected:
    MOVE_STATE_TEST()
    {
        // Set before start so that the option is already in place when the design is created; the
        // parent constructor has cleared earlier overrides.
        cfg_set_value("fenro_rtm_cost_check", "on");
        start(FENRO_STRATEGY_POST_QUENCH);
        // Has to come before the reference map is taken: undoing a move writes estimated delays
        // again, and a map taken from other delays would not match afterwards.
        annotate_all();
        base = std::make_unique<FENRO_RETIME_BASE<CDB_ATOM_NODE*>>();
        tdb = FENRO_DESIGN::Get()->get_tdb();
        base->reference_wns_map = tdb->get_wns_map();
        mgr = std::make_unique<FENRO_RTM_FLOP_MGR>(TDC_INCR_WNS_DOMAIN{}, 3, 0, false);
        mgr->Initialize(false, false, false);
        std::vector<CDB_ATOM_NODE*> atoms;
        mgr->CollectFlops(100, INT_MAX, 0, atoms);
        std::vector<FENRO_RTM_FLOP*> queue;
        mgr->GetFlopList(queue, base->reference_wns_map, true, 0, true);
        lut = atom("lut0");
        output = lut->get_output_term_by_type(DB_OPORT_COMB_OUT);
        flop = mgr->GetFlop(atom("hf"));
        // A constructor cannot use ASSERT, which returns from the function, so a missing record is
        // reported here but does not stop the test.
        EXPECT_NE(flop, nullptr);
    }
    // Runs before the parent destructor, so the records are dropped while the design and its atoms
    // still exist.
    ~MOVE_STATE_TEST() override { mgr->Reset(false); }

    std::unique_ptr<FENRO_RTM_STATE<CDB_ATOM_NODE*>> begin_move()
    {
        auto state = std::make_unique<FENRO_RTM_STATE<CDB_ATOM_NODE*>>(base.get(), false, lut, lut->get_id());
        // The register is handed over before Begin, which saves the first cost; callers can
        // therefore expect one saved cost straight away.
        state->AddFlop(output, -1, flop);
        state->Begin(false, nullptr, false);
        return state;
    }
    // An edit that worsens timing: lut0 out of its LAB to the far corner of the device.
    void move_far()
    {
        const DYGR_PLACE_INFO* place = FENRO_DESIGN::Get()->get_place_info();
        FENRO_AMU::Get()->remove_from_lab(lut);
        FENRO_AMU::Get()->set_location(lut, -1, static_cast<float>(place->get_num_columns() - 1),
                                       static_cast<float>(place->get_num_rows() - 1), true);
    }
    // An edit timing does not see: another function of lut0.
    void change_mask() { FENRO_AMU::Get()->set_lutmask(lut, ~lut->get_lutmask()); }

    std::unique_ptr<FENRO_RETIME_BASE<CDB_ATOM_NODE*>> base;
    std::unique_ptr<FENRO_RTM_FLOP_MGR> mgr;
    FENRO_TDB_API* tdb = nullptr;
    CDB_ATOM_NODE* lut = nullptr;
    CDB_ATOM_OTERM* output = nullptr;
    FENRO_RTM_FLOP* flop = nullptr;
};

TEST_F(MOVE_STATE_TEST, WorseMoveIsUndoneCompletely)
{
    const std::string image = snapshot();
    {
        auto state = begin_move();
        ASSERT_EQ(state->saved_costs().size(), 1u);
        EXPECT_EQ(state->saved_costs().front()->m_margin, flop->key());
        move_far();
        EXPECT_FALSE(state->IsNotWorseThanLast());
        bool changed = false;
        EXPECT_FALSE(state->SaveCostIfImproved(&changed));
        EXPECT_EQ(state->saved_costs().size(), 1u);
        // The starting cost is the only one saved, so Finalize takes the move back to the
        // beginning and it does not count as succeeded.
        state->Finalize(nullptr);
        EXPECT_FALSE(state->operation_succeeded());
    }
    EXPECT_EQ(snapshot(), image);
    EXPECT_TRUE(compare_wns_maps(tdb->get_wns_map(), base->reference_wns_map, nullptr));
    EXPECT_TRUE(FENRO_AMU::Get()->ctree()->is_empty());
    EXPECT_EQ(base->moves_tried, 1u);
    EXPECT_EQ(base->moves_succeeded, 0u);
}

TEST_F(MOVE_STATE_TEST, NotWorseMoveIsKeptAndAFailedFollowUpIsLost)
{
    const std::uint64_t mask = lut->get_lutmask();
    float x = 0;
    float y = 0;
    ASSERT_TRUE(lut->get_eplace_location(x, y));
    {
        auto state = begin_move();
        change_mask();
        // Starts as true so that the false expected below must have been written by the call.
        bool changed = true;
        EXPECT_TRUE(state->SaveCostIfImproved(&changed));  // same WNS cost, same margins
        EXPECT_FALSE(changed);
        move_far();
        EXPECT_FALSE(state->SaveCostIfImproved());
        state->Finalize(nullptr);
        EXPECT_TRUE(state->operation_succeeded());
    }
    // The accepted mask survives while the location returns to its old value: only the edits after
    // the last saved cost are undone.
    EXPECT_EQ(lut->get_lutmask(), ~mask);
    float after_x = 0;
    float after_y = 0;
    ASSERT_TRUE(lut->get_eplace_location(after_x, after_y));
    EXPECT_EQ(after_x, x);
    EXPECT_EQ(after_y, y);
    EXPECT_TRUE(compare_wns_maps(tdb->get_wns_map(), base->reference_wns_map, nullptr));
    EXPECT_EQ(base->moves_tried, 1u);
    EXPECT_EQ(base->moves_succeeded, 1u);
    EXPECT_EQ(base->fmax_improving_moves, 0u);
    EXPECT_EQ(base->consecutive_non_crit_accepts, 1u);
}

TEST_F(MOVE_STATE_TEST, MisusedCallOrderIsAnInternalError)
{
    {
        FENRO_RTM_STATE<CDB_ATOM_NODE*> state(base.get(), false, lut, lut->get_id());
        state.AddFlop(output, -1, nullptr);
        TEST_SUPPORT::expect_internal_error([&] { state.AddFlop(output, -1, nullptr); }, "iter.second", "FENRO");
        TEST_SUPPORT::expect_internal_error([&] { state.get_rtm_flop(flop->m_q); }, "iter != m_rtm_flops.end()",
                                            "FENRO");
        // Unlike the null record above, a real record may be added twice for the same terminal;
        // Uniquify then reduces the pair to one.
        state.AddFlop(flop->m_q, -1, flop);
        state.AddFlop(flop->m_q, -1, flop);
        state.Uniquify();
        EXPECT_EQ(state.get_rtm_flop(flop->m_q).size(), 1u);
        TEST_SUPPORT::expect_internal_error([&] { state.Uniquify(); }, "!m_uniquified", "FENRO");
        // Begin was not called, so no cost is saved yet, and adding an atom is refused until there
        // is one.
        TEST_SUPPORT::expect_internal_error([&] { state.AddNewAtom(lut); }, "!m_finalized && !m_saved_costs.empty()",
                                            "FENRO");
    }
    // A state destroyed before Begin changes nothing and still counts a tried move.
    EXPECT_EQ(base->moves_tried, 1u);
}

}  // namespace
