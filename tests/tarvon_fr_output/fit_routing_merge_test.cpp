/*
 * Tests the helpers that work on whole fit routings: merging a new routing into a previous one,
 * dumping both for debugging, converting routing nodes to device gids, hashing a routing or the
 * input masks into a cookie, and printing a routing as text. The routings are tiny forests built
 * by hand and compared through text_of, which prints one indented line per element. In a merge the
 * previous routing is the base: its elements keep their places, and the new routing's elements are
 * matched to them or added.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_fit_router_merge.h"
#include "host/core/h/msg_capture.h"
#include "tests/support/fake_device_graph.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/scratch_dir.h"
#include "tests/tarvon_fr_output/fr_output_fixture.h"

namespace {

using namespace FR_OUTPUT_TEST;

// The new routing comes first and the previous one second. The previous one is moved in and comes
// back changed, so element ids taken from it stay usable on the result.
FIT::ROUTING merged(FIT::ROUTING from, FIT::ROUTING to)
{
    return FIT_ROUTER::merge_fit_routing(from, std::move(to), false);
}

// Either side may be empty. The example has a fork and a source without sinks (oterm 4), which
// must not be lost on the way.
TEST(FitRoutingMerge, EmptySidesGiveTheOtherSide)
{
    FIT::ROUTING routing;
    const int a = routing.insert_oterm_or_nop(oterm(1));
    const int wire = routing.insert_re(a, re(100));
    routing.insert_iterm(wire, iterm(2));
    routing.insert_iterm(routing.insert_re(wire, re(101)), iterm(3));
    routing.insert_oterm_or_nop(oterm(4));
    const std::string text = "oterm 1:9:0\n  re 100\n    iterm 2:12:0\n    re 101\n      iterm 3:12:0\noterm 4:9:0\n";
    ASSERT_EQ(text_of(routing), text);

    EXPECT_EQ(text_of(merged(FIT::ROUTING(), routing)), text);
    EXPECT_EQ(text_of(merged(routing, FIT::ROUTING())), text);
    // Merging a routing into itself changes nothing.
    EXPECT_EQ(text_of(merged(routing, routing)), text);
}

// A route request is a placeholder for a path still to be found. When the new routing brings the
// path, the sink moves below the new wire, and the request is freed because nothing is left under
// it. The new wire is appended, so re 50 still comes before re 100.
TEST(FitRoutingMerge, SinkBelowRouteRequestMovesAndThePlaceholderGoes)
{
    FIT::ROUTING to;
    const int a = to.insert_oterm_or_nop(oterm(1));
    const int request = to.insert_route_req(a);
    to.insert_iterm(request, iterm(2));
    to.insert_iterm(to.insert_re(a, re(50)), iterm(3));

    FIT::ROUTING from;
    const int fa = from.insert_oterm_or_nop(oterm(1));
    from.insert_iterm(from.insert_re(fa, re(100)), iterm(2));

    const FIT::ROUTING result = merged(from, to);
    EXPECT_EQ(text_of(result), "oterm 1:9:0\n  re 50\n    iterm 3:12:0\n  re 100\n    iterm 2:12:0\n");
    // The id was taken from the previous routing before the merge, and the slot is freed but not
    // reused.
    EXPECT_TRUE(result.forest().is_freed(request));
    EXPECT_TRUE(FIT::sanity_check_routing_caches(result));
}

// The request loses sink 2 to the new wire but still holds sink 3, so it has to stay.
TEST(FitRoutingMerge, RouteRequestKeepsItsOtherSinks)
{
    FIT::ROUTING to;
    const int a = to.insert_oterm_or_nop(oterm(1));
    const int request = to.insert_route_req(a);
    to.insert_iterm(request, iterm(2));
    to.insert_iterm(request, iterm(3));

    FIT::ROUTING from;
    from.insert_iterm(from.insert_re(from.insert_oterm_or_nop(oterm(1)), re(100)), iterm(2));

    EXPECT_EQ(text_of(merged(from, to)), "oterm 1:9:0\n  route_req\n    iterm 3:12:0\n  re 100\n    iterm 2:12:0\n");
}

// The sink already hangs below a real wire and stays there. The new wire re 100 is added all the
// same and ends up with nothing below it.
TEST(FitRoutingMerge, SinkWithAnotherRealParentKeepsItsPreviousPath)
{
    FIT::ROUTING to;
    to.insert_iterm(to.insert_re(to.insert_oterm_or_nop(oterm(1)), re(50)), iterm(2));

    FIT::ROUTING from;
    from.insert_iterm(from.insert_re(from.insert_oterm_or_nop(oterm(1)), re(100)), iterm(2));

    EXPECT_EQ(text_of(merged(from, to)), "oterm 1:9:0\n  re 50\n    iterm 2:12:0\n  re 100\n");
}

// Differs from the previous case in who placed the sink. Its first place comes from this same
// merge, so the second route gets a sink element of its own and both paths survive.
TEST(FitRoutingMerge, SinkAttachedByThisMergeGetsASecondPath)
{
    // Two routes of the new routing reach one terminal (a six-input LUT input with its twin pin).
    FIT::ROUTING from;
    const int fa = from.insert_oterm_or_nop(oterm(1));
    from.insert_iterm(from.insert_re(fa, re(100)), iterm(2));
    from.insert_iterm(from.insert_re(fa, re(101)), iterm(2));

    const FIT::ROUTING result = merged(from, FIT::ROUTING());
    EXPECT_EQ(text_of(result), "oterm 1:9:0\n  re 100\n    iterm 2:12:0\n  re 101\n    iterm 2:12:0\n");
    EXPECT_TRUE(FIT::sanity_check_routing_caches(result));
}

// The new routing starts at re 60 directly below the source, while the previous one reaches it
// through re 50. The wire keeps its old place, and the new sink is hung below it there.
TEST(FitRoutingMerge, RouteStartBelowTheSourceKeepsItsPreviousPlace)
{
    FIT::ROUTING to;
    const int a = to.insert_oterm_or_nop(oterm(1));
    to.insert_re(to.insert_re(a, re(50)), re(60));

    FIT::ROUTING from;
    from.insert_iterm(from.insert_re(from.insert_oterm_or_nop(oterm(1)), re(60)), iterm(2));

    EXPECT_EQ(text_of(merged(from, to)), "oterm 1:9:0\n  re 50\n    re 60\n      iterm 2:12:0\n");
}

// Collects the shapes the merge refuses. In the new routing a root must be a source, and below a
// source there may be wires and sinks but no route requests. A wire present on both sides also
// needs a previous parent, and its new parent has to be the same one or the source.
TEST(FitRoutingMerge, MalformedNewRoutingStopsTheMerge)
{
    FIT::ROUTING rooted_at_wire;
    rooted_at_wire.forest().add_root(re(5));
    TEST_SUPPORT::expect_internal_error([&] { merged(rooted_at_wire, FIT::ROUTING()); }, "FIT::is<OTERM>(from_node)",
                                        "TARVON");

    FIT::ROUTING with_request;
    with_request.insert_route_req(with_request.insert_oterm_or_nop(oterm(1)));
    TEST_SUPPORT::expect_internal_error([&] { merged(with_request, FIT::ROUTING()); },
                                        "FIT::is<RE>(from_node) || FIT::is<ITERM>(from_node)", "TARVON");

    // A previous routing that holds the new routing's wire as a root has no parent to compare.
    FIT::ROUTING wire_root;
    // Added through the forest, since insert_re takes a parent.
    wire_root.forest().add_root(re(100));
    FIT::ROUTING from;
    from.insert_re(from.insert_oterm_or_nop(oterm(1)), re(100));
    TEST_SUPPORT::expect_internal_error([&] { merged(from, wire_root); }, "original_parent_id != KGL::INVALID_ID",
                                        "TARVON");

    // A wire whose previous parent is another wire, with a new parent that is not the source.
    FIT::ROUTING to;
    to.insert_re(to.insert_re(to.insert_oterm_or_nop(oterm(1)), re(50)), re(60));
    FIT::ROUTING moved;
    moved.insert_re(moved.insert_re(moved.insert_oterm_or_nop(oterm(1)), re(70)), re(60));
    // The new parent is re 70 and the previous one re 50. With the source as the new parent this
    // would be accepted, as in RouteStartBelowTheSourceKeepsItsPreviousPlace.
    TEST_SUPPORT::expect_internal_error([&] { merged(moved, to); }, "false", "TARVON");
}

// A source with one sink (weight 37): one line.
constexpr const char* FROM_ROUTING_DUMP =
    "(([2; ((1, (9, 0)), 1, 1, -1, -1, -1), ((2, (12, 0)), -1, -1, -1, -1, 0)], 0, 0, -1, 0), [0;], [0;])\n";

TEST(FitRoutingMerge, DebugCommitWritesBothRoutings)
{
    // The dumps go to fixed names in the current directory, so the scratch directory must be
    // entered before the merge.
    const TEST_SUPPORT::SCRATCH_WORKING_DIR working_dir;
    FIT::ROUTING from;
    from.insert_iterm(from.insert_oterm_or_nop(oterm(1)), iterm(2));
    FIT_ROUTER::merge_fit_routing(from, FIT::ROUTING(), true);
    std::ostringstream to_text;
    to_text << std::ifstream("to_routing").rdbuf();
    std::ostringstream from_text;
    from_text << std::ifstream("from_routing").rdbuf();
    // The previous routing is dumped as it was before the merge: still empty, although the merge
    // adds a source and a sink to it.
    EXPECT_EQ(to_text.str(), "(([0;], -1, -1, -1, 0), [0;], [0;])\n");
    EXPECT_EQ(from_text.str(), FROM_ROUTING_DUMP);
}

TEST(FitRoutingMerge, ADebugDumpThatCannotBeWrittenIsNamedInAWarning)
{
    const TEST_SUPPORT::SCRATCH_WORKING_DIR working_dir;
    std::filesystem::create_directory("to_routing");  // a folder where the dump should go
    // Cleared so that the count below covers the warnings of this merge alone.
    msg_clear_captured();
    FIT::ROUTING from;
    from.insert_iterm(from.insert_oterm_or_nop(oterm(1)), iterm(2));
    FIT_ROUTER::merge_fit_routing(from, FIT::ROUTING(), true);
    const std::vector<MSG_RECORD> warnings = msg_captured(MSG_KIND::WARNING, "TARVON");
    ASSERT_EQ(warnings.size(), 1u);
    // The warning names the file and ends with the system's own error text. The failure does not
    // stop the merge, and the other dump is still written in full.
    EXPECT_EQ(warnings[0].text, "to_routing: cannot write the fit routing dump: Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory("to_routing"));
    EXPECT_EQ(TEST_SUPPORT::read_text_file("from_routing"), FROM_ROUTING_DUMP);
    msg_clear_captured();
}

// With the gid bit set, 2147483648 is added to a node: 100 becomes 2147483748 and 150 becomes
// 2147483798. Source and sink terminals stay as they are.
TEST(FitRoutingConvert, RoutingElementsBecomeDeviceGids)
{
    TEST_SUPPORT::FAKE_DEVICE_GRAPH graph(200);
    graph.set_gid_bit(true);
    FIT::ROUTING routing;
    const int a = routing.insert_oterm_or_nop(oterm(7));
    const int wire = routing.insert_re(a, re(100));
    routing.insert_iterm(routing.insert_re(wire, re(150)), iterm(8));
    const int gone = routing.insert_re(a, re(120));
    // Leaves a freed slot in the middle of the forest. It must stay freed at the same index after
    // the conversion, so the element ids of both routings correspond.
    routing.erase(gone);

    const FIT::ROUTING converted = FIT_ROUTER::routing_convert_tarvon_to_gids(routing, graph);
    EXPECT_EQ(text_of(converted), "oterm 7:9:0\n  re 2147483748\n    re 2147483798\n      iterm 8:12:0\n");
    EXPECT_TRUE(converted.forest().is_freed(gone));
}

// The routing cookie hashes element indices in the order of a walk from the top, not nodes or
// terminals. Two routings with different wires but the same walk therefore share a cookie.
TEST(FitRoutingCookies, RoutingCookieFollowsShapeAndNumberingOnly)
{
    // With nothing to hash, the result is the FNV-1a starting value.
    EXPECT_EQ(FIT_ROUTER::compute_routing_cookie(FIT::ROUTING()), 2166136261u);

    const auto chain = [](std::uint32_t source, std::uint64_t wire, std::uint32_t sink) {
        FIT::ROUTING routing;
        routing.insert_iterm(routing.insert_re(routing.insert_oterm_or_nop(oterm(source)), re(wire)), iterm(sink));
        return routing;
    };
    const std::uint32_t cookie = FIT_ROUTER::compute_routing_cookie(chain(1, 100, 2));
    // FNV-1a over the element indices 0, 1, 2.
    std::uint32_t expected = 2166136261u;
    // A whole 32-bit index is mixed in per step, where the usual byte-wise FNV-1a would take four
    // steps.
    for (std::uint32_t i = 0; i < 3; ++i) expected = (expected ^ i) * 16777619u;
    EXPECT_EQ(cookie, expected);
    EXPECT_EQ(FIT_ROUTER::compute_routing_cookie(chain(5, 900, 6)), cookie);

    // The elements are numbered 0, 1, 2 in the order of insertion. As a fork they are visited in
    // that same order as in the chain, so the cookie does not tell the two shapes apart.
    FIT::ROUTING fork;
    const int a = fork.insert_oterm_or_nop(oterm(1));
    fork.insert_re(a, re(100));
    fork.insert_iterm(a, iterm(2));
    EXPECT_EQ(FIT_ROUTER::compute_routing_cookie(fork), cookie);  // same pre-order numbering

    FIT::ROUTING reordered;
    const int b = reordered.insert_oterm_or_nop(oterm(1));
    const int sink = reordered.insert_iterm(b, iterm(2));
    // Taking the sink out and linking it again as the last child changes the order of the walk but
    // not its index 1. The wire inserted in between gets index 2.
    reordered.forest().unlink(sink);
    reordered.insert_re(b, re(100));
    reordered.forest().link_last_child(b, sink);
    EXPECT_NE(FIT_ROUTER::compute_routing_cookie(reordered), cookie);  // order 0, 2, 1
}

TEST(FitRoutingCookies, InputCookieHashesKeysThenMaskWords)
{
    FIT_ROUTER::ALM_MASK_MAP masks;
    EXPECT_EQ(FIT_ROUTER::compute_fr_input_cookie(masks), 2166136261u);

    // A mask starts with its bits set, so clearing bit 0 gives a first word that differs from the
    // other seven and shows the word order.
    TARVON::EDGE_MASK mask;
    mask.reset(0);  // first word 0xFFFFFFFE, the other seven 0xFFFFFFFF
    masks[{3, 4, 1}] = mask;
    std::uint32_t expected = 2166136261u;
    // The three numbers of the key go in first, in the order written, followed by the eight words
    // of the mask.
    for (const std::uint32_t word : {3u, 4u, 1u, 0xFFFFFFFEu}) expected = (expected ^ word) * 16777619u;
    for (int i = 0; i < 7; ++i) expected = (expected ^ 0xFFFFFFFFu) * 16777619u;
    EXPECT_EQ(FIT_ROUTER::compute_fr_input_cookie(masks), expected);
}

// The debug dump's text: one line until the weight reaches the threshold, then one member or element per line.
TEST(FitRoutingText, LayoutFollowsTheWeight)
{
    FIT::ROUTING routing;
    // By the sum worked out further down, an empty routing weighs 1 + (1 + 1 + 4) + 1 + 1 = 9.
    // That is below the threshold of 50, so it prints on one line although the several-line layout
    // is allowed.
    EXPECT_EQ(KTL::tie_print_weight(routing), 9u);
    std::ostringstream empty;
    FIT_ROUTER::print_fit_routing_text(empty, routing, {50, 2, 0, true});
    EXPECT_EQ(empty.str(), "(([0;], -1, -1, -1, 0), [0;], [0;])");

    const int a = routing.insert_oterm_or_nop(oterm(1));
    const int wire = routing.insert_re(a, re(100));
    routing.insert_iterm(wire, iterm(2));
    // Leaves a freed slot at index 3. It is still printed, with placeholder values, and the
    // forest's last two numbers become 3 and 1: the freed slot and how many there are.
    routing.erase(routing.insert_route_req(a));
    std::ostringstream one_line;
    // The last option is false, which keeps the text on one line although the weight of 60 is
    // above the threshold of 50.
    FIT_ROUTER::print_fit_routing_text(one_line, routing, {50, 2, 0, false});
    EXPECT_EQ(one_line.str(), "(([4; ((1, (9, 0)), 1, 1, -1, -1, -1), (100, 2, 2, -1, -1, 0), "
                              "((2, (12, 0)), -1, -1, -1, -1, 1), ((4294967295, (65535, 0)), -1, -1, -2, -1, -1)], "
                              "0, 0, 3, 1), [0;], [0;])");
    // Weight 1 + (1 + (1 + 14 + 9 + 14 + 14) + 4) + 1 + 1 = 60: the routing and its forest take lines, the slots
    // (weight 14 at most) stay on one each.
    EXPECT_EQ(KTL::tie_print_weight(routing), 60u);
    std::ostringstream lines;
    FIT_ROUTER::print_fit_routing_text(lines, routing, {50, 2, 0, true});
    EXPECT_EQ(lines.str(), "(\n  (\n    [4;\n      ((1, (9, 0)), 1, 1, -1, -1, -1),\n      (100, 2, 2, -1, -1, 0),\n"
                           "      ((2, (12, 0)), -1, -1, -1, -1, 1),\n"
                           "      ((4294967295, (65535, 0)), -1, -1, -2, -1, -1)\n    ],\n    0,\n    0,\n    3,\n"
                           "    1\n  ),\n  [0;],\n  [0;]\n)");
    // At the threshold exactly, the several-line layout.
    std::ostringstream at_threshold;
    FIT_ROUTER::print_fit_routing_text(at_threshold, routing, {60, 2, 0, true});
    EXPECT_EQ(at_threshold.str().substr(0, 2), "(\n");
}

}  // namespace
