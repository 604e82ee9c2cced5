#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "host/timing/h/pti_delay_annotator.h"
#include "host/timing/h/sta.h"
#include "tests/fenro_apply/post_route_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

// The routed model design at a 300 ps clock (the paths into lut_b fail) with an incremental-retiming
// manager; the register moves along the routing are stood in for by changes the test makes.
class IrtmTrial : public PostRouteDesign {
protected:
    IrtmTrial() : PostRouteDesign(FENRO_STRATEGY_POST_ROUTE_KELO), manager(*FENRO_DESIGN::Get())
    {
        tdb->get_wns_domains(domains, false);
        EXPECT_EQ(domains.size(), 1u);
        manager.prepare();
        msg_clear_captured();
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> found;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) found.push_back(record.text);
        return found;
    }
    bool has_line(const std::string& text) const
    {
        const std::vector<std::string> all = lines();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    std::string all_lines() const
    {
        std::string text;
        for (const std::string& line : lines()) text += line + "\n";
        return text;
    }
    // A change that makes lut_b's critical input slower: it takes its value through lut_c instead.
    void slow_critical_path()
    {
        VCM_CONNECTION connection = vcm->disconnect(in("lut_b", DB_IPORT_DATAC), false);
        connection.set_source(out("lut_c", DB_OPORT_COMB_OUT));
        vcm->connect(connection);
    }
    void mark_pending() { tdb->set_has_vcm_pending_changes(true); }
    // A register is moved only on a global clock, which the model design's registers lack. The stand-in
    // moves switch the flag back off before they change anything: timing, which times a global clock
    // connection differently, sees the design as built.
    void set_clocks_global(bool global)
    {
        for (CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
            if (CDB_ATOM_ITERM* clock = node->is_ff() ? node->get_input_term_by_type(DB_IPORT_CLK) : nullptr)
                clock->set_global(global ? 2 : 0);
    }

    IRTM_MANAGER manager;
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
};

TEST_F(IrtmTrial, RegistryKeepsOneObjectPerRegister)
{
    IRTM_FF* reg = manager.get_or_create_ff(atom("reg_b"));
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(manager.get_or_create_ff(atom("reg_b")), reg);
    EXPECT_EQ(manager.find_ff(atom("reg_b")), reg);
    EXPECT_EQ(manager.get_or_create_ff(atom("lut_b")), nullptr);
    EXPECT_EQ(manager.find_ff(atom("sync0")), nullptr);
    EXPECT_EQ(manager.get_or_create_pin(CDB_ATOM_LOGICAL_PORT()), nullptr);
    EXPECT_EQ(manager.get_or_create_pin(CDB_ATOM_LOGICAL_PORT(999999, 1, 0)), nullptr);
    IRTM_PIN* pin = manager.get_or_create_pin(CDB_ATOM_LOGICAL_PORT(in("lut_b", DB_IPORT_DATAC)));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(manager.get_or_create_pin(CDB_ATOM_LOGICAL_PORT(in("lut_b", DB_IPORT_DATAC))), pin);
    EXPECT_FALSE(pin->is_deleted());

    // An erased register comes back as the same object with its failed kinds but unknown slacks.
    reg->update_slacks(true);
    EXPECT_NE(reg->get_slack(), IRTM_SLACK_UNKNOWN);
    reg->mark_failed(IRTM_MOVE_KIND::BACKWARD);
    EXPECT_EQ(manager.erase_ff(atom("reg_b")->get_id()), 1);
    EXPECT_EQ(manager.erase_ff(atom("reg_b")->get_id()), 0);
    EXPECT_TRUE(reg->is_deleted());
    EXPECT_EQ(manager.find_ff(atom("reg_b")), nullptr);
    EXPECT_EQ(manager.get_or_create_ff(atom("reg_b")), reg);
    EXPECT_FALSE(reg->is_deleted());
    EXPECT_EQ(reg->get_slack(), IRTM_SLACK_UNKNOWN);
    EXPECT_EQ(reg->failed_kinds(), irtm_kind_bit(IRTM_MOVE_KIND::BACKWARD));
}

// The domain's failing registers queue worst first; a rejected trial's update refreshes slacks only.
TEST_F(IrtmTrial, QueueHoldsTheFailingRegistersWorstFirst)
{
    IRTM_FF_QUEUE& queue = manager.queue();
    queue.initialize(domains.front());
    ASSERT_FALSE(queue.empty()) << all_lines();
    std::vector<IRTM_FF*> order(queue.entries().begin(), queue.entries().end());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_LT(order[i]->get_slack(), 0);
        EXPECT_TRUE(order[i]->get_atom()->is_ff());
        if (i > 0) {
            EXPECT_LE(order[i - 1]->get_slack(), order[i]->get_slack());
        }
    }
    std::vector<CDB_ATOM_NODE*> changed;
    for (IRTM_FF* ff : order) changed.push_back(ff->get_atom());
    EXPECT_TRUE(queue.update(changed, false));
    EXPECT_EQ(std::vector<IRTM_FF*>(queue.entries().begin(), queue.entries().end()), order);
    EXPECT_TRUE(
        has_line("QUEUE changed: " + std::to_string(order.size()) + " compared: 0/" + std::to_string(order.size())))
        << all_lines();
}

TEST_F(IrtmTrial, ChangedSinceLastMoveComparesTheNewestCheckpoint)
{
    mark_pending();
    EXPECT_FALSE(manager.changed_since_last_move());  // empty stack
    tdb->set_has_vcm_pending_changes(false);
    manager.push_move().kind = IRTM_MOVE_KIND::BACKWARD;
    EXPECT_FALSE(manager.changed_since_last_move());
    slow_critical_path();
    mark_pending();
    EXPECT_TRUE(manager.changed_since_last_move());
    EXPECT_TRUE(manager.implement_moves(manager.top_move()));
    EXPECT_TRUE(manager.changed_since_last_move());
    EXPECT_EQ(manager.undo_moves(0), 1u);
    EXPECT_FALSE(manager.changed_since_last_move());
}

// Two stacked moves, each implemented: undoing to checkpoint 0 restores netlist, routing and slacks.
TEST_F(IrtmTrial, UndoToCheckpointZeroRestoresEverything)
{
    const std::string before = state();
    manager.push_move().kind = IRTM_MOVE_KIND::BACKWARD;
    slow_critical_path();
    mark_pending();
    ASSERT_TRUE(manager.implement_moves(manager.top_move()));
    manager.push_move().kind = IRTM_MOVE_KIND::FORWARD;
    harmless_change();
    mark_pending();
    ASSERT_TRUE(manager.implement_moves(manager.top_move()));
    EXPECT_NE(state(), before);
    TEST_SUPPORT::expect_internal_error([&] { manager.undo_moves(123456); }, "0", "FENRO");
    EXPECT_EQ(manager.undo_moves(0), 2u);
    EXPECT_TRUE(manager.rtm_stack_empty());
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(has_line("    UNDO retiming moves: 2")) << all_lines();
    // An empty stack prints nothing and only refreshes the cost.
    msg_clear_captured();
    EXPECT_EQ(manager.undo_moves(0), 0u);
    EXPECT_TRUE(lines().empty()) << all_lines();
    EXPECT_EQ(manager.domain_state().cost, IRTM_MANAGER::get_wns_cost());
}

// A move that degrades the cost is rejected; one without touched objects at an equal cost is accepted.
TEST_F(IrtmTrial, EvaluationComparesCostThenTouchedSlack)
{
    IRTM_DOMAIN_STATE& dom = manager.domain_state();
    dom.ref_cost = IRTM_MANAGER::get_wns_cost();
    dom.ref_slack = -100000;
    manager.push_move();
    EXPECT_TRUE(manager.evaluate_move());
    EXPECT_TRUE(has_line("    Update[0]: WNS_COST = " + std::to_string(dom.ref_cost) + " (bypased=0 hold=0)"))
        << all_lines();

    slow_critical_path();
    mark_pending();
    ASSERT_TRUE(manager.implement_moves(manager.top_move()));
    EXPECT_FALSE(manager.evaluate_move());
    EXPECT_LT(dom.cost, dom.ref_cost);
    EXPECT_TRUE(has_line("    cost DEGRADED (" + std::to_string(dom.ref_cost) + "/" + std::to_string(dom.cost) + ")"))
        << all_lines();
    manager.undo_moves(0);

    // An equal cost with a touched register below the reference slack is rejected.
    manager.push_move().created_ids.insert(static_cast<int>(atom("reg_b")->get_id()));
    manager.get_or_create_ff(atom("reg_b"));
    dom.ref_cost = IRTM_MANAGER::get_wns_cost();
    dom.ref_slack = 0;
    EXPECT_FALSE(manager.evaluate_move());
    EXPECT_TRUE(has_line("    min_slack DEGRADED (0/" + std::to_string(dom.worst_touched_slack) + ")")) << all_lines();
    EXPECT_TRUE(has_line("    Update[2]: input = " + std::to_string(manager.find_ff(atom("reg_b"))->get_input_slack()) +
                         "  q = " + std::to_string(manager.find_ff(atom("reg_b"))->get_output_slack()) +
                         "  WNS_COST = " + std::to_string(dom.cost) + " (bypased=0 hold=0) -- " +
                         FENRO_DESIGN::Get()->get_location_name(atom("reg_b")->get_location_index())))
        << all_lines();
}

TEST_F(IrtmTrial, BatchesHoldOneObjectAndStartWithoutCheckpoint)
{
    std::vector<IRTM_OBJ*> none;
    TEST_SUPPORT::expect_internal_error([&] { manager.try_batch(none); }, "obj_vec->size() == 1", "FENRO");
    std::vector<IRTM_OBJ*> two{manager.get_or_create_ff(atom("reg_b")), manager.get_or_create_ff(atom("sync1"))};
    TEST_SUPPORT::expect_internal_error([&] { manager.try_batch(two); }, "obj_vec->size() == 1", "FENRO");
}

// A register whose last accepted move went forward is refused a backward move, at its data input.
TEST_F(IrtmTrial, OppositeMoveIsRefused)
{
    IRTM_FF* reg = manager.get_or_create_ff(atom("reg_b"));
    reg->update_slacks(true);
    ASSERT_EQ(reg->get_direction(), IRTM_MOVE_KIND::BACKWARD);
    reg->set_last_accepted_kind(IRTM_MOVE_KIND::FORWARD);
    set_clocks_global(true);
    bool called = false;
    manager.set_register_move([&](IRTM_FF&, IRTM_MOVE_KIND, IRTM_MOVE&) { return called = true; });
    EXPECT_FALSE(manager.apply_move(reg));
    EXPECT_FALSE(called);
    EXPECT_EQ(manager.top_move().fail_reason, IRTM_FAIL_OPPOSITE_MOVE);
    EXPECT_EQ(manager.top_move().fail_port, CDB_ATOM_LOGICAL_PORT(in("reg_b", DB_IPORT_DATA_IN)));
    manager.undo_moves(0);
    set_clocks_global(false);

    // A register that may not be moved at all fails every kind at once.
    reg->set_last_accepted_kind(IRTM_MOVE_KIND::NONE);
    EXPECT_FALSE(manager.apply_move(reg));
    EXPECT_FALSE(called);
    EXPECT_EQ(reg->failed_kinds(), IRTM_ALL_KINDS_FAILED);
    manager.undo_moves(0);
}

// A whole run with a stand-in move that slows the critical path: every trial is undone, and netlist, routing
// and slacks end as they began; the statistics close the pass.
TEST_F(IrtmTrial, RejectedTrialsLeaveTheDesignAsItWas)
{
    const std::string before = state();
    int moves = 0;
    set_clocks_global(true);
    manager.set_register_move([&](IRTM_FF&, IRTM_MOVE_KIND, IRTM_MOVE&) {
        ++moves;
        set_clocks_global(false);
        slow_critical_path();
        mark_pending();
        return true;
    });
    EXPECT_FALSE(manager.retime_all_domains());
    manager.finish(false);
    EXPECT_GT(moves, 0);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(amu->get_vcm_checkpoint(), 0u);
    EXPECT_TRUE(manager.rtm_stack_empty());
    const std::string text = all_lines();
    EXPECT_NE(text.find("Rtm Number of DOMAINS: 1"), std::string::npos) << text;
    EXPECT_NE(text.find(" Accepted Moves      : 0 (0%)"), std::string::npos) << text;
    EXPECT_NE(text.find("    cost DEGRADED"), std::string::npos) << text;
}

// With the clocks global and the timing taken from the routing, one implemented change and its undo leave
// netlist, routing and slacks as they were.
TEST_F(IrtmTrial, UndoOnGlobalClocksRestoresEverything)
{
    set_clocks_global(true);
    tdc_delay_module_annotate_delays_on_tdb_netlist(nullptr);
    sta_increm_update_timing();
    const std::string before = state();
    manager.push_move().kind = IRTM_MOVE_KIND::BACKWARD;
    slow_critical_path();
    mark_pending();
    ASSERT_TRUE(manager.implement_moves(manager.top_move()));
    EXPECT_NE(state(), before);
    EXPECT_EQ(manager.undo_moves(0), 1u);
    EXPECT_EQ(state(), before);
}

// A stand-in move that shortens the critical path is accepted and counted.
TEST_F(IrtmTrial, ImprovingTrialIsAccepted)
{
    bool done = false;
    set_clocks_global(true);
    manager.set_register_move([&](IRTM_FF&, IRTM_MOVE_KIND, IRTM_MOVE&) {
        if (done) return false;
        done = true;
        set_clocks_global(false);
        shorten_critical_path();
        mark_pending();
        return true;
    });
    EXPECT_TRUE(manager.retime_all_domains());
    manager.finish(true);
    const std::string text = all_lines();
    EXPECT_NE(text.find("    cost IMPROVED"), std::string::npos) << text;
    EXPECT_NE(text.find(" Accepted Moves      : 1 ("), std::string::npos) << text;
    EXPECT_EQ(amu->get_vcm_checkpoint(), 0u);
}

}  // namespace
