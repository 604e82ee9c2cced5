/*
 * Checks what the router prints and what it is told: the debug text of attempts, heap elements and
 * paths, the options read from the host configuration, and the intermediate routing files. Text is
 * compared whole, so a change of spacing fails too. A broken precondition is expected as an
 * internal error whose text is the failed condition. Configuration overrides outlive the block
 * that sets them, so the tests that use them clear them at their end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_router_debug.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/msg_capture.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/scratch_dir.h"

using namespace TARVON;
using TEST_SUPPORT::internal_error_text;

namespace {

ATTEMPT_STATUS status(bool found, bool acceptable, bool sink_in_sp, std::int32_t paths)
{
    ATTEMPT_STATUS s;
    s.found_route = found;
    s.acceptable = acceptable;
    s.sink_in_starting_points = sink_in_sp;
    s.num_path_to_sink = paths;
    return s;
}

}  // namespace

TEST(RouterDebugTest, AttemptStatusTextAndItsInvariants)
{
    EXPECT_EQ(attempt_status_text(status(false, false, false, 0)), "Not reached. :-(\n");
    EXPECT_EQ(attempt_status_text(status(true, true, true, 1)), "Reached. \\o/\n");
    EXPECT_EQ(attempt_status_text(status(true, false, false, 2)), "Reached but not acceptable. :-o\n");
    // Contradictory states are errors, not text: a sink among the starting points or an acceptable
    // result needs a found route, and a found route needs at least one path.
    EXPECT_EQ(internal_error_text([] { attempt_status_text(status(false, false, true, 1)); }), "found_route");
    EXPECT_EQ(internal_error_text([] { attempt_status_text(status(false, true, false, 1)); }), "found_route");
    EXPECT_EQ(internal_error_text([] { attempt_status_text(status(true, false, false, 0)); }), "num_path_to_sink>0");
}

TEST(RouterDebugTest, HeapElemLine)
{
    HEAP_ELEM_ALLOCATOR allocator;
    HEAP_ELEM* parent = allocator.allocate();
    HEAP_ELEM* he = allocator.allocate();
    he->node_id = NODE_ID{42};
    he->cost = COST(17);
    // With no parent and neither flag set, the line says NULL and Kelo 0 and has no suffix.
    EXPECT_EQ(heap_elem_line(he, "W42", false, false),
              heap_elem_debug_name(he) + " 42:W42, Kelo: 0, Cost: 17, Parent: NULL\n");
    he->parent = parent;
    // An infinite cost is spelled +inf. Both flags change together, so Kelo 1 and the SP suffix
    // are checked as a pair.
    he->cost = COST::INF;
    EXPECT_EQ(heap_elem_line(he, "W42", true, true),
              heap_elem_debug_name(he) + " 42:W42, Kelo: 1, Cost: +inf, Parent: " + heap_elem_debug_name(parent) +
                  ", SP\n");
}

TEST(RouterDebugTest, PrintPathRecostsEachElementOnlyWhenItPrints)
{
    ROUTER_SERVICES mm;
    ROUTER_STATE state;
    HEAP_ELEM* a = state.path_heap_elem_allocator.allocate();
    a->cost = COST(1);
    HEAP_ELEM* b = state.path_heap_elem_allocator.allocate();
    b->cost = COST(2);
    b->parent = a;
    int recosts = 0;
    const PRINT_HEAP_ELEM_FN print = [](MESSAGE_STREAM& s, const HEAP_ELEM* he) { s << he->node_id << "\n"; };
    // Recosting is counted but changes no cost, so the undefined cost set further down is still
    // undefined when print_path checks it.
    const RECOST_HEAP_ELEM_FN recost = [&recosts](HEAP_ELEM*) { ++recosts; };

    print_path(mm, {a, b}, state, print, recost);
    EXPECT_EQ(recosts, 0) << "stream disabled";

    mm.enable_message(TARVON_PRINT_ROUTE);
    // A sink already among the starting points silences the path at iteration 1; the same state at
    // iteration 0 prints, with one recost for each of the two elements.
    state.attempt_status.sink_in_starting_points = true;
    state.iteration = 1;
    print_path(mm, {a, b}, state, print, recost);
    EXPECT_EQ(recosts, 0) << "sink already routed after iteration 0";

    state.iteration = 0;
    print_path(mm, {a, b}, state, print, recost);
    EXPECT_EQ(recosts, 2);
    EXPECT_EQ(mm.push_count(), 0) << "messages switched back";

    b->cost = COST::UNDEF;
    EXPECT_EQ(internal_error_text([&] { print_path(mm, {a, b}, state, print, recost); }), "he->cost.is_def()");
    // The failed call ended before it undid its own message switch, so the test pops it here;
    // otherwise the next call would start with messages still off.
    mm.pop_turn_everything_off();
    EXPECT_EQ(internal_error_text([&] { print_path(mm, {a, nullptr}, state, print, recost); }), "he");
}

TEST(RouterOptionsTest, RunOptionsHaveTheirDefaultsAndFollowTheConfiguration)
{
    cfg_clear_overrides();
    {
        ROUTER_SERVICES mm;
        const ROUTER_OPTIONS defaults = ROUTER_OPTIONS::read(mm);
        EXPECT_TRUE(defaults.early_exit_enabled);
        EXPECT_EQ(defaults.early_exit_heap_ops_limit, 500000000);
        EXPECT_TRUE(defaults.exit_on_no_route);
        EXPECT_FALSE(defaults.ripup_entire_net);
        EXPECT_TRUE(defaults.enable_skimway);
        EXPECT_TRUE(defaults.debug_tins.empty());
        EXPECT_FALSE(read_debug_tins_kill(mm) || read_reroute_for_debug(mm) || read_error_on_no_route(mm));
        EXPECT_EQ(read_shuffle_nets(mm), 0);
        EXPECT_EQ(defaults.worker_join, WORKER_JOIN_RULE::LIMITS());
        // A policy's own limits stand where the options say nothing.
        const WORKER_JOIN_RULE::LIMITS policy_limits{.min_heap_ops = 512, .far_pushes = 16, .min_far_percent = 50};
        EXPECT_EQ(ROUTER_OPTIONS::read(mm, policy_limits).worker_join, policy_limits);
    }
    // These overrides stay in force for the two blocks that follow; each makes new services and
    // reads the options again.
    cfg_set_value("tarvon_ripup_entire_net", "on");
    cfg_set_value("tarvon_enable_skimway", "off");
    // The fraction is cut off, not rounded: 1234.9 gives 1234.
    cfg_set_value("tarvon_early_exit_heap_ops_limit", "1234.9");
    cfg_set_value("tarvon_debug_ins", "3,17,5");
    // Zero is a real value, not a sign for unset, so it must replace the policy's 512. far_pushes
    // gets no override and keeps the policy's 16: the limits are merged field by field.
    cfg_set_value("tarvon_worker_join_heap_ops", "0");
    cfg_set_value("tarvon_worker_join_far_percent", "100");
    {
        ROUTER_SERVICES mm;
        // The options override the policy's limits.
        const ROUTER_OPTIONS options =
            ROUTER_OPTIONS::read(mm, {.min_heap_ops = 512, .far_pushes = 16, .min_far_percent = 50});
        EXPECT_TRUE(options.ripup_entire_net);
        EXPECT_FALSE(options.enable_skimway);
        EXPECT_EQ(options.early_exit_heap_ops_limit, 1234);
        ASSERT_EQ(options.debug_tins.size(), 1u);
        EXPECT_EQ(options.debug_tins.begin()->to_string(), "*,3,17,5");

        ROUTER_STATE state;
        options.apply_to(state);
        EXPECT_TRUE(state.ripup_entire_net);
        EXPECT_FALSE(state.enable_skimway);
        EXPECT_EQ(state.early_exit_heap_ops_limit, 1234);
        EXPECT_EQ(state.debug_tins.size(), 1u);
        EXPECT_EQ(state.worker_join_limits,
                  (WORKER_JOIN_RULE::LIMITS{.min_heap_ops = 0, .far_pushes = 16, .min_far_percent = 100}));
    }
    // The earlier tarvon_debug_ins value is still set, so both options compete here.
    cfg_set_value("tarvon_debug_tins", "*,*,*,*");
    {
        ROUTER_SERVICES mm;
        EXPECT_EQ(ROUTER_OPTIONS::read(mm).debug_tins.begin()->to_string(), "*,*,*,*") << "tins wins over ins";
    }
    // A negative number is refused for either option, and so is 101 percent, one past the 100
    // accepted above.
    for (const auto& [key, value] :
         {std::pair{"tarvon_worker_join_heap_ops", "-1"}, std::pair{"tarvon_worker_join_far_percent", "101"},
          std::pair{"tarvon_worker_join_far_percent", "-5"}}) {
        SCOPED_TRACE(std::string(key) + "=" + value);
        // Without the earlier overrides, the key named in the error can come only from the value
        // under test.
        cfg_clear_overrides();
        cfg_set_value(key, value);
        ROUTER_SERVICES mm;
        try {
            ROUTER_OPTIONS::read(mm);
            ADD_FAILURE() << "accepted";
        } catch (const HOST_INPUT_ERROR& error) {
            EXPECT_NE(std::string(error.what()).find(key), std::string::npos) << error.what();
        }
    }
    cfg_clear_overrides();
}

TEST(IntermediateRoutingFileTest, IterationWindowAndName)
{
    // The defaults write nothing in these iterations. A window includes both ends, so 2 to 4
    // writes 2, 3 and 4. The enabled flag writes whatever the window says: INT32_MAX at both ends
    // would cover none of 0 to 5.
    const INTERMEDIATE_ROUTING_FILE_SETTINGS defaults;
    const INTERMEDIATE_ROUTING_FILE_SETTINGS window{false, 2, 4};
    const INTERMEDIATE_ROUTING_FILE_SETTINGS all{true, INT32_MAX, INT32_MAX};
    for (std::int32_t iteration = 0; iteration < 6; ++iteration) {
        EXPECT_FALSE(defaults.writes_iteration(iteration));
        EXPECT_EQ(window.writes_iteration(iteration), iteration >= 2 && iteration <= 4) << iteration;
        EXPECT_TRUE(all.writes_iteration(iteration));
    }
    cfg_set_value("tarvon_intermediate_routing_files_from_iter", "2");
    cfg_set_value("tarvon_intermediate_routing_files_to_iter", "4");
    const INTERMEDIATE_ROUTING_FILE_SETTINGS read = INTERMEDIATE_ROUTING_FILE_SETTINGS::read_from_host();
    EXPECT_FALSE(read.enabled);
    EXPECT_EQ(read.from_iteration, 2);
    EXPECT_EQ(read.to_iteration, 4);
    cfg_clear_overrides();

    EXPECT_EQ(intermediate_routing_file_name("ir", 3, 7), "tarvon_intermediate_routing_ir_3_007.r");
    // Slashes become underscores, so a name that looks like a path stays a single file name and
    // cannot lead into another directory; the dots are kept.
    EXPECT_EQ(intermediate_routing_file_name("../x/y", 0, 12), "tarvon_intermediate_routing_.._x_y_0_012.r");
}

TEST(IntermediateRoutingFileTest, WritesEveryBranchFromItsBranchPoint)
{
    ROUTING_FOREST forest;
    forest.add_net_root(NET_ID{5});
    forest.add_node(NET_ID{5}, NODE_ID{1}, NODE_ID{2});
    forest.add_node(NET_ID{5}, NODE_ID{2}, NODE_ID{3});
    forest.add_node(NET_ID{5}, NODE_ID{2}, NODE_ID{4});
    const TEST_SUPPORT::SCRATCH_DIR dir("tarvon_irf");
    const std::string path = dir.file(intermediate_routing_file_name("fr", 1, 0));
    const auto name = [](NODE_ID n) { return "N" + std::to_string(n.value); };
    ASSERT_TRUE(write_intermediate_routing_file(path, forest, name, [](NODE_ID n) { return n.value % 2; }));
    // The second branch repeats N2, where it leaves the first, so each branch can be read alone.
    // Occupancy here is the node number modulo 2: 1 for N1 and N3, 0 for N2 and N4.
    EXPECT_EQ(TEST_SUPPORT::read_text_file(path), "Net 5\nN1 Occ: 1\nN2 Occ: 0\nN3 Occ: 1\nN2 Occ: 0\nN4 Occ: 0\n\n");
    // A router without congestion bookkeeping (minimum-delay, global) writes no occupancy at all.
    ASSERT_TRUE(write_intermediate_routing_file(path, forest, name, {}));
    EXPECT_EQ(TEST_SUPPORT::read_text_file(path), "Net 5\nN1 \nN2 \nN3 \nN2 \nN4 \n\n");
}

// A file that cannot be written is a warning naming the path, what failed and the OS reason; the caller
// goes on routing.
TEST(IntermediateRoutingFileTest, UnwritableFileWarnsWithPathAndReason)
{
    ROUTING_FOREST forest;
    forest.add_net_root(NET_ID{5});
    forest.add_node(NET_ID{5}, NODE_ID{1}, NODE_ID{2});
    const TEST_SUPPORT::SCRATCH_DIR dir("tarvon_irf_bad");
    // The cases fail at different steps: a missing directory stops the open, while /dev/full on
    // Linux opens and then refuses the data, so errors after the open must be noticed too.
    const struct {
        std::string path;
        std::string warning;
    } cases[] = {
        {dir.file("missing/x.r"),
         dir.file("missing/x.r") +
             ": cannot open the intermediate routing file for writing: No such file or directory; routing carries on"},
        {"/dev/full",
         "/dev/full: cannot write the intermediate routing file: No space left on device; routing carries on"},
    };
    for (const auto& c : cases) {
        // Captured warnings pile up, so the count of one below holds only once those of the
        // previous case are dropped.
        msg_clear_captured();
        EXPECT_FALSE(write_intermediate_routing_file(
            c.path, forest, [](NODE_ID) { return std::string(4096, 'n'); }, [](NODE_ID) { return std::int64_t{0}; }))
            << c.path;
        const std::vector<MSG_RECORD> warnings = msg_captured(MSG_KIND::WARNING, "TARVON");
        ASSERT_EQ(warnings.size(), 1u) << c.path;
        EXPECT_EQ(warnings[0].text, c.warning);
    }
}
