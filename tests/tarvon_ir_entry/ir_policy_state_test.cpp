/*
 * Tests the policy state that gathers the router's tuning values from the options held by a
 * message service. A helper reads the options and builds the state, so each test sets up its
 * messages first and then looks at the members. Covered are the values used when no option is
 * given, the order in which options are read and logged, a rejected negative margin, and what a
 * move leaves in the source object.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_policy_state.h"
#include "ir_test_support.h"

using namespace TARVON;
using TEST_SUPPORT::internal_error_text;

namespace {

// The messages must be set up before the call, since the options are read here, and must outlive
// the state, which keeps a pointer to them. The result is constructed directly in the caller's
// variable, so no move takes place on return.
IR_POLICY_STATE make_state(ROUTER_SERVICES& messages, bool autonomous_ripup = false,
                           IR_POLICY_STATE::RIPUP_CANDIDATES_CALLBACK callback = {})
{
    const IR_OPTIONS options = IR_OPTIONS::read(messages);
    IR_POLICY_REFERENCES references;
    references.message_manager = &messages;
    references.options = &options;
    return IR_POLICY_STATE(references, false, autonomous_ripup, std::move(callback));
}

}  // namespace

TEST(IrPolicyState, OptionDefaults)
{
    ROUTER_SERVICES messages;
    IR_ENTRY_TEST::set_up_router_messages(messages, {});
    // No option is passed, so these are the built-in values. A deliberate change of a default has
    // to be repeated here.
    const IR_POLICY_STATE ps = make_state(messages);
    EXPECT_EQ(ps.m_default_max_heap_ops, 100000);
    EXPECT_EQ(ps.m_max_num_iterations, 100);
    EXPECT_EQ(ps.m_force_expansion_near_source, 2);
    EXPECT_FLOAT_EQ(ps.m_halo_cost_scaling_factor, 1.0f);
    EXPECT_FLOAT_EQ(ps.m_forward_setup_coefficient, 2.0f);
    EXPECT_EQ(ps.m_setup_guardband, 100);
    EXPECT_EQ(ps.m_forward_hold_guardband, 200);
    EXPECT_EQ(ps.m_hold_guardband, 0);
    EXPECT_EQ(ps.m_auto_ripup_cost_threshold, 100);
    EXPECT_EQ(ps.m_auto_ripup_maxdb_violation_threshold, 10);
    EXPECT_TRUE(ps.m_consider_has_kelo_in_node_revisit_key);
    EXPECT_TRUE(ps.m_node_duplication);
    EXPECT_TRUE(ps.m_enable_congestion_lookahead);
    EXPECT_FALSE(ps.m_enable_congestion_rebate_manager);
    EXPECT_EQ(ps.m_node_revisit_margin.raw(), 0u);
    // Strategy-dependent members before any strategy is set up.
    EXPECT_FLOAT_EQ(ps.m_congestion_cost_factor, 1.0f);
    EXPECT_EQ(ps.m_budget_reduction_factor, -1);
    EXPECT_FALSE(ps.m_give_up_on_overspread);
    EXPECT_FALSE(ps.m_route_through_used_nodes);
    EXPECT_FALSE(ps.m_use_gr_bounds);
    EXPECT_EQ(ps.m_sink_revisit_budget, 0);

    const RCV_COST_PARAMS& rcv = ps.m_rcv_cost_params;
    // Gathering the members into a vector lets one comparison cover them, and a failure prints
    // both lists. The lists match by position, so a new member must go to the same place in each;
    // the eighth entry, for example, is the quantization ratio, -1.
    EXPECT_EQ(
        (std::vector<float>{rcv.m_short_path_const_cost, rcv.m_short_path_linear_coef, rcv.m_long_path_linear_coef,
                            rcv.m_short_path_quad_coef, rcv.m_short_path_max_quad_cost, rcv.m_long_path_quad_coef,
                            rcv.m_astar_fac, rcv.m_mindb_quantization_maxdb_ratio, rcv.m_max_delay_modifier_coef}),
        (std::vector<float>{0.0f, 3.0f, 1.0f, 0.001f, 1000.0f, 0.02f, 0.3f, -1.0f, 2.0f}));
    EXPECT_EQ((std::vector<std::int64_t>{rcv.m_delay_lower_limit, rcv.m_delay_upper_limit, rcv.m_mindb_quantization,
                                         rcv.m_mindb_guardband, rcv.m_max_delay_modifier_cap_off}),
              (std::vector<std::int64_t>{0, 100000000, 0, 0, 50}));
}

TEST(IrPolicyState, OptionsAreReadInTheirOrderAndKeyDependsOnKeloRevisits)
{
    // The revisit key option is set to on but has no effect, because revisits themselves are off:
    // the state reports false, and the option is not even read. The other two options show that
    // given values replace the defaults.
    ROUTER_SERVICES messages;
    IR_ENTRY_TEST::set_up_router_messages(messages, {{"tarvon_allow_kelo_node_revisit", "off"},
                                                     {"tarvon_consider_has_kelo_in_node_revisit_key", "on"},
                                                     {"tarvon_setup_guardband", "77"},
                                                     {"tarvon_rcv_astar_fac", "0.5"}});
    messages.enable_message(TARVON_SHOW_USED_PARAMS);
    msg_set_tag_level("TARVON", 2);
    // Cleared just before the state is built, so lines from setting up the messages are not taken
    // for option reads.
    msg_clear_captured();
    const IR_POLICY_STATE ps = make_state(messages);
    EXPECT_FALSE(ps.m_consider_has_kelo_in_node_revisit_key);
    EXPECT_EQ(ps.m_setup_guardband, 77);
    EXPECT_FLOAT_EQ(ps.m_rcv_cost_params.m_astar_fac, 0.5f);

    // The option log names each option once, in the read order, without the skipped key.
    std::vector<std::string> logged;
    for (const std::string& line : TEST_SUPPORT::captured_debug_lines()) {
        for (const char* key : {"tarvon_default_max_heap_ops", "tarvon_allow_kelo_node_revisit",
                                "tarvon_consider_has_kelo_in_node_revisit_key", "tarvon_lab_re_penalty"}) {
            // The text around the key makes the whole name match, so an option whose name is part
            // of a longer one is not counted for it.
            if (line.find(": " + std::string(key) + " value: ") != std::string::npos) logged.push_back(key);
        }
    }
    // The tag level and captured lines are global, so they are put back before the check and do
    // not reach the next test.
    msg_set_tag_level("TARVON", 0);
    msg_clear_captured();
    // Four keys are searched for and three are expected. A repeated read would add a second entry
    // and a changed read order would reorder the list, so both would fail here.
    EXPECT_EQ(logged, (std::vector<std::string>{"tarvon_default_max_heap_ops", "tarvon_allow_kelo_node_revisit",
                                                "tarvon_lab_re_penalty"}));
}

TEST(IrPolicyState, NegativeNodeRevisitMarginIsAnInternalError)
{
    ROUTER_SERVICES messages;
    IR_ENTRY_TEST::set_up_router_messages(messages, {{"tarvon_node_revisit_margin", "-1"}});
    // The margin is kept as an unsigned raw value, so a negative option is refused while the state
    // is being built. The default of 0 passes the same check.
    EXPECT_EQ(internal_error_text([&] { make_state(messages); }), "i>=0");
}

TEST(IrPolicyState, MovedFromStateIsEmptied)
{
    ROUTER_SERVICES messages;
    IR_ENTRY_TEST::set_up_router_messages(messages, {});
    // Counts calls of the callback, which refers to this variable and returns true if it is ever
    // run.
    int calls = 0;
    IR_POLICY_STATE source = make_state(messages, true, [&calls](std::vector<TARVON_ITERM_INFO>&) {
        ++calls;
        return true;
    });
    source.m_fast_prune_region.m_path_nodes.insert(NODE_ID{5});
    source.m_ripped_up_nets.insert(NET_ID{9});
    source.m_routing_regions.push_back({1, 2, 3, 4});

    IR_POLICY_STATE target(std::move(source));
    // The source must end up empty and not merely valid: containers and callback have all gone to
    // the target. The message pointer is the exception and is kept in both objects.
    EXPECT_TRUE(source.m_fast_prune_region.m_path_nodes.empty());
    EXPECT_TRUE(source.m_ripped_up_nets.empty());
    EXPECT_TRUE(source.m_routing_regions.empty());
    EXPECT_FALSE(source.m_ripup_candidates);
    EXPECT_EQ(source.m_message_manager, &messages);
    {
        // Moves the emptied source once more and destroys the result at the end of the block. The
        // target is examined afterwards, so its data is shown to be independent of both objects.
        IR_POLICY_STATE discarded(std::move(source));
    }

    EXPECT_TRUE(target.m_autonomous_ripup);
    EXPECT_TRUE(target.m_fast_prune_region.m_path_nodes.contains(NODE_ID{5}));
    EXPECT_EQ(target.m_routing_regions, (std::vector<REGION_BOX>{{1, 2, 3, 4}}));
    EXPECT_TRUE(target.m_ripup_candidates);
    // Moving and destroying states handed the callback on without running it.
    EXPECT_EQ(calls, 0);
}
