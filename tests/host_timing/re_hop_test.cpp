// Hop trees of routed connections, their delays and the local routing annotator.

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/session/h/host_session.h"
#include "host/timing/h/fdi_timing_model.h"
#include "host/timing/h/pti_local_routing_annotator.h"
#include "host/timing/h/tdb_re_hop_delays.h"
#include "host/timing/h/tdb_re_hop_manager.h"
#include "host/timing/h/tdb_timing_model.h"
#include "tests/support/example_files.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include "tests/host_timing/picoseconds.h"

#include <cmath>

namespace {

// Exercises the tree of routing hops, the delays stored beside it and the annotators that fill
// those delays in. The manager holds only the shape: parents, children and the sinks attached to
// hops. Delays live in a separate object under the same hop numbers, so a partial sum needs both,
// and a subtree has to be deleted from both. Tests without a device write delays by hand through
// the picosecond helpers, while the fixture tests load an example device and compare against its
// wire model.
TDB_RE_HOP hop_ps(float max_a, float max_b, float min_a, float min_b)
{
    return {max_a * PS, max_b * PS, min_a * PS, min_b * PS};
}

void expect_hop_ps(const TDB_RE_HOP& hop, float max_a, float max_b, float min_a, float min_b)
{
    EXPECT_NEAR(hop.max_a / PS, max_a, 1e-3);
    EXPECT_NEAR(hop.max_b / PS, max_b, 1e-3);
    EXPECT_NEAR(hop.min_a / PS, min_a, 1e-3);
    EXPECT_NEAR(hop.min_b / PS, min_b, 1e-3);
}
}  // namespace

TEST(TdbReHopManager, SubtreesDeleteWithTheirAttachmentsAndNumbersAreReusedLowestFirst)
{
    TDB_RE_HOP_MANAGER hops;
    CDB_ATOM_ITERM sink(nullptr, 12, 0, 7);
    // The third argument is the parent hop, and -1 starts a new tree.
    const int root = hops.create_re_hop(5, TDB_RE_HOP_NON_UNATE, -1);
    const int a = hops.create_re_hop(-100, TDB_RE_HOP_POS_UNATE, root);
    const int b = hops.create_re_hop(-101, TDB_RE_HOP_POS_UNATE, a);
    const int c = hops.create_re_hop(-102, TDB_RE_HOP_POS_UNATE, a);
    const int leaf = hops.create_re_hop(9, TDB_RE_HOP_NON_UNATE, b);
    hops.set_re_hop_for_iterm(&sink, leaf);
    EXPECT_EQ(hops.get_first_child(a), b);
    EXPECT_EQ(hops.get_next_sibling(b), c);
    EXPECT_EQ(hops.get_num_children(a), 2);
    EXPECT_EQ(hops.get_re_hop_for_iterm(&sink), leaf);

    // The leaf below b goes too, so five hops become three and the sink attached to that leaf
    // reads back as -1.
    hops.delete_re_subtree(b);
    EXPECT_EQ(hops.get_num_re_hops(), 3);
    EXPECT_EQ(hops.get_re_hop_for_iterm(&sink), -1);
    EXPECT_EQ(hops.get_first_child(a), c);
    EXPECT_EQ(hops.get_num_children(a), 1);
    EXPECT_FALSE(hops.is_valid(leaf));
    // Both freed numbers come back, the lower one first.
    EXPECT_EQ(hops.create_re_hop(1, 0, c), std::min(b, leaf));
    EXPECT_EQ(hops.create_re_hop(2, 0, c), std::max(b, leaf));

    // No hop 99 exists, so naming it as the parent must raise an internal error.
    EXPECT_FALSE(TEST_SUPPORT::internal_error_text([&] { hops.create_re_hop(1, 0, 99); }).empty());
    hops.clear();
    EXPECT_EQ(hops.get_num_re_hops(), 0);
    // Clearing also restarts the numbering, so the next hop is 0 again.
    EXPECT_EQ(hops.create_re_hop(1, 2, -1), 0);
}

TEST(TdbReHopDelays, PartialSumsSwapTransitionsAtInvertingHopsAndKeepMissingValues)
{
    TDB_RE_HOP_MANAGER hops;
    TDB_RE_HOP_DELAYS delays;
    const int root = hops.create_re_hop(0, TDB_RE_HOP_NON_UNATE, -1);
    const int a = hops.create_re_hop(-10, TDB_RE_HOP_POS_UNATE, root);
    const int b = hops.create_re_hop(-11, TDB_RE_HOP_NEG_UNATE, a);
    const int c = hops.create_re_hop(-12, TDB_RE_HOP_POS_UNATE, b);
    // The root gets explicit zeros, so the sum at a is just a's own delay.
    delays.set_re_hop_delay(root, hop_ps(0, 0, 0, 0));
    delays.set_re_hop_delay(a, hop_ps(1, 2, 3, 4));
    // These are added after the swap: c's 100 and 200 become 200 and 100, b makes them 210 and
    // 120, and a's 1 and 2 give the expected 211 and 122.
    delays.set_re_hop_delay(b, hop_ps(10, 20, 30, 40));
    delays.set_re_hop_delay(c, hop_ps(100, 200, 300, 400));

    expect_hop_ps(delays.get_partial_sum(hops, a), 1, 2, 3, 4);
    // Up from c: {100, 200, 300, 400}; b inverts: {200, 100, 400, 300} + b; then a.
    expect_hop_ps(delays.get_partial_sum(hops, c), 211, 122, 433, 344);
    // Only the manager was told the unateness, so the record returned here must combine its flag
    // with the stored delay.
    EXPECT_TRUE(delays.get_re_hop(hops, b).inverting);

    // The delays go first because this call is handed the manager and needs b's subtree to be
    // still there.
    delays.delete_re_subtree(hops, b);
    hops.delete_re_subtree(b);
    // The new hop takes a number just freed, so a delay left behind by the old subtree would show
    // up in its sum. One missing value makes the whole sum missing, although a above it has a
    // delay of 1.
    const int d = hops.create_re_hop(-13, TDB_RE_HOP_POS_UNATE, a);
    EXPECT_EQ(delays.get_partial_sum(hops, d).max_a, TDB_RE_HOP_NO_VALUE) << "a hop never annotated has no value";
}

namespace {
class LOCAL_ANNOTATOR_TEST : public ::testing::Test {
protected:
    void SetUp() override { m_session.load_device(TEST_SUPPORT::example_device_path("tiny29")); }

    const DYGR_ROUTE_INFO& route_info() const { return *m_session.get_device()->get_dygr_die_info()->get_route_info(); }
    // Slow max-rise picoseconds of a routing element's own delay.
    int element_ps(int gid) const
    {
        const DYGR_ROUTE_ELEMENT* element = route_info().get_route_element(gid);
        const auto model =
            FDI_TIMING_MODEL::get_timing_model(m_session.get_device()->get_basic_info()->get_device_enum(), 0, 0);
        // The delay depends on the element type and length alone, so expected values can be built
        // from any routing element's id.
        return model->get_wire_delays().get_delay_ps(element->get_element_enum(), element->get_length());
    }
    // A wire with at least two wire fanouts.
    int branching_wire() const
    {
        const DYGR_ROUTE_GRAPH* graph = route_info().get_route_graph(DYGR_GRAPH_TYPE_MAIN);
        for (int index = 0; index < graph->get_num_elements(); ++index) {
            const int gid = dev_routing_gid_of_index(static_cast<uint32_t>(index));
            const DYGR_ROUTE_ELEMENT* element = route_info().get_route_element(gid);
            if (element->get_element_enum() != DEV_ELEMENT_H4 || element->get_fanout_size() < 2) continue;
            // Just the first two fanouts are examined, because the test branches into exactly
            // those two. Kind 0 is rejected for either of them.
            if (dev_element_kind(route_info().get_element_enum(element->get_fanout(0))) != 0 &&
                dev_element_kind(route_info().get_element_enum(element->get_fanout(1))) != 0)
                return gid;
        }
        ADD_FAILURE() << "no branching wire";
        return DEV_ILLEGAL_GLOBAL_ID;
    }

    HOST_SESSION m_session;
};
}  // namespace

TEST_F(LOCAL_ANNOTATOR_TEST, HopDelaysAddSwitchElementAndBranchLoadAtBothCorners)
{
    const int wire = branching_wire();
    const DYGR_ROUTE_ELEMENT* element = route_info().get_route_element(wire);
    const int first = element->get_fanout(0);
    const int second = element->get_fanout(1);

    TDB_RE_HOP_MANAGER hops;
    const int root = hops.create_re_hop(3, TDB_RE_HOP_NON_UNATE, -1);
    const int trunk = hops.create_re_hop(wire, TDB_RE_HOP_POS_UNATE, root);
    const int branch = hops.create_re_hop(first, TDB_RE_HOP_POS_UNATE, trunk);
    const int leaf = hops.create_re_hop(7, TDB_RE_HOP_NON_UNATE, branch);

    // The hop tree is shared by both corners, while the annotator and the delays are created anew
    // for each.
    for (int corner : {0, 1}) {
        const double scale = corner == 0 ? 1.0 : 0.62;
        PTI_LOCAL_ROUTING_ANNOTATOR annotator(
            nullptr, TDB_TIMING_MODEL::create_default_timing_model(nullptr, corner, false), nullptr);
        TDB_RE_HOP_DELAYS delays;
        annotator.compute_local_routing_delays(hops, delays, true, false);
        // One branch: the trunk's own delay (no switch under the root), a switch and the branch's delay.
        const double single = element_ps(wire) * scale + std::llround(PTI_ROUTING_ANNOTATOR::SWITCH_DELAY_PS * scale) +
                              element_ps(first) * scale;
        // Element delays are scaled here without rounding, so the tolerance leaves room for two
        // roundings of half a picosecond each.
        EXPECT_NEAR(delays.get_partial_sum(hops, leaf).max_a / PS, single, 1.01) << corner;
        EXPECT_EQ(delays.get_partial_sum(hops, leaf), delays.get_partial_sum(hops, branch)) << "leaves cost nothing";

        // A second branch loads the trunk: both branches pay the extra-branch load.
        const int other = hops.create_re_hop(second, TDB_RE_HOP_POS_UNATE, trunk);
        // Adding a sibling changes the sum of the first leaf too, since the load depends on how
        // many children the trunk has. The delays therefore have to be computed again for the
        // tree.
        annotator.compute_local_routing_delays(hops, delays, true, false);
        const double load = std::llround(PTI_ROUTING_ANNOTATOR::EXTRA_BRANCH_LOAD_PS * scale);
        EXPECT_NEAR(delays.get_partial_sum(hops, leaf).max_a / PS, single + load, 1.01) << corner;
        // The literal 10 is the switch delay, which at the fast corner becomes 6.2 and rounds to
        // 6.
        EXPECT_NEAR(delays.get_partial_sum(hops, other).max_a / PS,
                    element_ps(wire) * scale + std::llround(10 * scale) + element_ps(second) * scale + load, 1.01);
        const TDB_RE_HOP sum = delays.get_partial_sum(hops, leaf);
        EXPECT_LT(sum.min_a, sum.max_a);
        EXPECT_GT(sum.max_b, sum.max_a) << "fall is slower than rise";
        // The tree must be back to one branch before the next corner, or its first sum would
        // already include the extra load.
        delays.delete_re_subtree(hops, other);
        hops.delete_re_subtree(other);
    }
}

TEST_F(LOCAL_ANNOTATOR_TEST, FirstStepOutOfAWireCostsTheSwitchAndTheFanoutWire)
{
    // This annotator takes a list of timing models, here one for the slow corner.
    PTI_ROUTING_ANNOTATOR annotator(nullptr, {TDB_TIMING_MODEL::create_default_timing_model(nullptr, 0, false)},
                                    nullptr, PTI_ROUTING_ANNOTATOR_FLAGS{});
    TDB_RE_HOP hop_a;
    TDB_RE_HOP hop_b;
    // tiny29: H4 = 60 + 30 x 4, H6 = 70 + 28 x 6.
    ASSERT_TRUE(annotator.get_wire_class_fanout_delay(hop_a, hop_b, DEV_ELEMENT_H4, 0, DEV_ELEMENT_H6));
    // The step pays the switch and the H6 wire, 70 + 168 = 238, so 248 in all. The second hop
    // carries the H4 wire's own delay, 60 + 120 = 180.
    EXPECT_NEAR(hop_a.max_a / PS, 10 + 238, 1e-3);
    EXPECT_NEAR(hop_b.max_a / PS, 180, 1e-3);
    // With -1 as the target there is no fanout wire, and the switch alone remains.
    ASSERT_TRUE(annotator.get_wire_class_fanout_delay(hop_a, hop_b, DEV_ELEMENT_H4, 0, -1));
    EXPECT_NEAR(hop_a.max_a / PS, 10, 1e-3);
    EXPECT_FALSE(annotator.get_wire_class_fanout_delay(hop_a, hop_b, -1, 0, DEV_ELEMENT_H6));
    // A refused call also resets its output: the 10 ps from the call before must not survive.
    EXPECT_EQ(hop_a, TDB_RE_HOP{});
}
