/*
 * Checks how the delay of one routing step is put together: the annotator's hops into the node,
 * the extra load of a branching driver, crosstalk, and the redtax credit handed from parent to
 * child. The fixture opens a device and finds real parent and child nodes; the tests then inject
 * known hops or ask the annotator directly, and compare. Managers that tabulate node parts must
 * give the same answers as those that do not, within and across fanout brackets. A bracket opens
 * on a parent element with begin, covers the steps out of it, and must be closed with end before
 * the tree changes.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "device_graph_support.h"
#include "fitter/tarvon/h/tarvon_alm_virtual_nodes.h"
#include "fitter/tarvon/h/tarvon_parent_tree_fanout.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_xtalk_delay_manager.h"
#include "host/timing/h/fdi_timing_model.h"

namespace {

using namespace TARVON;
using TARVON_COST_TEST::any_node;
using TARVON_COST_TEST::DEVICE_COST_TEST;
using TARVON_COST_TEST::direction_is;
using TARVON_COST_TEST::element_is;
using TARVON_COST_TEST::find_step;
using TARVON_COST_TEST::STEP_ELEMS;
using TEST_SUPPORT::captured_debug_lines;
using TEST_SUPPORT::expect_internal_error;

using OPTIONS = std::vector<std::pair<std::string, std::string>>;

// The arguments follow the order of MINMAX_DELAY, minimum rise and fall and then maximum rise and
// fall, so hop_ps(1, 2, 3, 4) converts to MINMAX_DELAY(1, 2, 3, 4).
TDB_RE_HOP hop_ps(std::int64_t min_a, std::int64_t min_b, std::int64_t max_a, std::int64_t max_b)
{
    return TDB_RE_HOP::from_ps({min_a, min_b, max_a, max_b});
}

// Every pin of every ALM is an input-side node; every edge inside an ALM costs {1, 2, 3, 4}.
class FLAT_ALM_GRAPH : public ALM_VIRTUAL_NODES {
public:
    // Bit 31 marks a virtual id and the low seven bits give the pin number used in its name:
    // 0x80000003 is virtual and is called pin3.
    bool is_virtual(ALM_VIRTUAL_ID id) const override { return (id.value & 0x80000000u) != 0; }
    ALM_NODE_KIND get_node_kind(ALM_VIRTUAL_ID) const override { return ALM_NODE_KIND::ALM_INPUT_SIDE; }
    // No neighbours are reported in either direction, so steps between pins have to be built by
    // hand from two ids, as the virtual step test does.
    void get_fanouts(ALM_VIRTUAL_ID, std::vector<ALM_VIRTUAL_ID>& result) const override { result.clear(); }
    void get_fanins(ALM_VIRTUAL_ID, std::vector<ALM_VIRTUAL_ID>& result) const override { result.clear(); }
    std::string get_node_name(ALM_VIRTUAL_ID id) const override { return "pin" + std::to_string(id.value & 0x7F); }
    std::pair<int, int> get_xy(ALM_VIRTUAL_ID) const override { return {1, 1}; }
    int get_location_index(ALM_VIRTUAL_ID) const override { return 0; }
    bool is_wirelut_node(ALM_VIRTUAL_ID) const override { return false; }
    bool is_lab_re_node(ALM_VIRTUAL_ID) const override { return false; }
    ALM_VIRTUAL_ID get_lab_re_node_id(int, int, int, int) const override { return ALM_VIRTUAL_ID{0x80000000u}; }
    KSYM get_port_name(int) const override { return KSYM(); }
    MINMAX_DELAY get_edge_delay(ALM_VIRTUAL_ID, ALM_VIRTUAL_ID) const override { return MINMAX_DELAY(1, 2, 3, 4); }
    ALM_VIRTUAL_ID get_twin_lut6_virtual_sink(ALM_VIRTUAL_ID sink) const override { return sink; }
    bool enters_register_directly(const CDB_ATOM_ITERM*, int) const override { return true; }
    std::optional<ALM_TERMINAL> get_virtual_sink(const CDB_ATOM_ITERM*, int, int, int,
                                                 const std::string&) const override
    {
        return std::nullopt;
    }
    std::optional<ALM_TERMINAL> get_virtual_source(const CDB_ATOM_OTERM*, int, int, int,
                                                   const std::string&) const override
    {
        return std::nullopt;
    }
    void prepare_connection(ALM_VIRTUAL_ID, ALM_VIRTUAL_ID, const ROUTED_INPUTS*, const LEIM_UNROUTED_TEST&) override {}
};

class PTI_DELAY_MANAGER_TEST : public DEVICE_COST_TEST {
protected:
    // Called by each test instead of by SetUp, because the options differ between tests. It has to
    // come before any use of graph().
    void open(const OPTIONS& options = {}) { open_device("tiny52", options); }

    std::pair<NODE_ID, NODE_ID> step(const TARVON_COST_TEST::NODE_PREDICATE& parent_ok,
                                     const TARVON_COST_TEST::NODE_PREDICATE& child_ok)
    {
        const auto found = find_step(graph(), parent_ok, child_ok);
        // A function that returns a value cannot use the ASSERT macros, so a missing step is
        // recorded as a failure and node 0 stands in for both ends.
        EXPECT_TRUE(found.has_value());
        return found.value_or(std::make_pair(NODE_ID{0}, NODE_ID{0}));
    }

    // A wire with at least two fanouts: (wire, first fanout, second fanout).
    std::tuple<NODE_ID, NODE_ID, NODE_ID> branching_wire()
    {
        const auto [wire, first] = step(element_is(DEV_ELEMENT_H4), any_node());
        std::vector<NODE_ID> fanouts;
        graph().get_fanouts(wire, fanouts);
        EXPECT_GE(fanouts.size(), 2u);
        return {wire, fanouts[0], fanouts[1]};
    }

    // Looks the edge up in the route info rather than asking the annotator, which gives the tests
    // an independent value for the fanout index in its records.
    int fanout_index(NODE_ID parent, NODE_ID child)
    {
        const DYGR_ROUTE_INFO* route_info = graph().get_device_util().get_route_info();
        return route_info->get_route_element(gid(parent))->find_fanout_edge(gid(child));
    }

    // A router state whose current net 1 has `parent` routed (a starting point) with `children` below it.
    static void route(ROUTER_STATE& state, HEAP_ELEM& parent, const std::vector<NODE_ID>& children)
    {
        state.net_id = NET_ID{1};
        state.routing_forest.add_net_root(NET_ID{1});
        state.routing_forest.find_or_add_node(NET_ID{1}, parent.node_id);
        state.starting_points[parent.node_id] = &parent;
        for (const NODE_ID child : children) state.routing_forest.add_node(NET_ID{1}, parent.node_id, child);
    }
};

TEST_F(PTI_DELAY_MANAGER_TEST, HopsConvertToRoundedPicosecondsWithTheNoValueMark)
{
    // Hops are in seconds and are rounded to the nearest picosecond: 7.6e-12 becomes 8 and
    // -7.6e-12 becomes -8. The no-value mark comes out as -2147483647, apart from any ordinary
    // small delay.
    TDB_RE_HOP hop;
    hop.max_a = 7.6e-12f;
    hop.max_b = -7.6e-12f;
    hop.min_a = TDB_RE_HOP_NO_VALUE;
    hop.min_b = 0.0f;
    EXPECT_EQ(hop_to_minmax_delay(hop), MINMAX_DELAY(-2147483647, 0, 8, -8));
    // Far beyond 32 bits either way saturates.
    for (const auto& [seconds, ps] : {std::pair{1.0f, 2147483520LL}, std::pair{-1.0f, -2147483648LL}}) {
        // One second is 10^12 ps. The upper limit is 2147483520, the largest float below 2^31,
        // while -2^31 is itself a float and is reached exactly.
        hop.min_a = seconds;
        EXPECT_EQ(hop_to_minmax_delay(hop).min_rise, ps) << seconds;
    }
    // This conversion drops the fraction instead of rounding: 1.9 gives 1, -1.9 gives -1 and 2.5
    // gives 2.
    EXPECT_EQ(dspf_delay_to_minmax_delay(DSPF_DELAY(1.9f, -1.9f, 2.5f, 3.0f)), MINMAX_DELAY(1, -1, 2, 3));
}

TEST_F(PTI_DELAY_MANAGER_TEST, StartingElementIsPricedWithoutSourceFanoutOrCrosstalk)
{
    open();
    XTALK_DELAY_MANAGER xtalk(message_manager(), &graph(), nullptr);
    PTI_DELAY_MANAGER manager(&graph(), message_manager(), &xtalk, true);
    const auto [wire, fanout] = step(element_is(DEV_ELEMENT_H4), any_node());
    // The crosstalk victim is injected, and fanout loading is switched on, so that the absence of
    // both requests at the end shows they were left out for want of a parent.
    crosstalk_info().inject_victim(gid(wire), gid(fanout), 1.0f);
    // A source gid of -1 stands for a step without a driver, which is how the first element of a
    // route is asked.
    PTI_ROUTING_ANNOTATOR::inject_gid_to_gid_delay(-1, gid(wire), hop_ps(1, 2, 3, 4), hop_ps(10, 20, 30, 40));

    ROUTER_STATE state;
    HEAP_ELEM start;
    start.node_id = wire;
    route(state, start, {});
    EXPECT_EQ(manager.get_delay_components(start, state),
              DELAY_COMPONENTS(MINMAX_DELAY(1, 2, 3, 4), MINMAX_DELAY(10, 20, 30, 40)));
    // The total is the sum of the two parts field by field: 1 + 10, 2 + 20, 3 + 30 and 4 + 40.
    EXPECT_EQ(manager.get_delay(start, state), MINMAX_DELAY(11, 22, 33, 44));
    EXPECT_FALSE(DSPF_XTALK_API::last_request().has_value());
    EXPECT_FALSE(PTI_ROUTING_ANNOTATOR::last_fanout_request().has_value());
}

TEST_F(PTI_DELAY_MANAGER_TEST, DefaultStepDelaysComeFromTheDeviceWireTable)
{
    open();
    PTI_DELAY_MANAGER manager(&graph(), message_manager(), nullptr, false);
    const auto [wire, fanout] = step(element_is(DEV_ELEMENT_H4), direction_is(DEV_DIRECTION_UP));
    const auto model = FDI_TIMING_MODEL::get_timing_model(session().get_device()->get_basic_info()->get_device_enum(),
                                                          0, FDI_CORNER_SLOW);
    // The lookup goes by the element type and length of the driven node, not of the wire that
    // drives it.
    const auto table = model->get_wire_delays().get_4_delays_ps(graph().get_dev_element_enum(fanout),
                                                                graph().get_node(fanout).length, FDI_CORNER_SLOW);
    STEP_ELEMS elems(wire, fanout);
    ROUTER_STATE state;
    // The first part is the switch and the second the wire behind it. For the switch, 10 ps gives
    // 8.5 and 8.925 as minimum rise and fall, both rounded to 9, then 10 and 10.5 as maximum, the
    // last rounded to 11.
    const DELAY_COMPONENTS parts = manager.get_delay_components(elems.child, state);
    // The switch: 10 ps max rise, 0.85 for minimum, 1.05 for fall, each rounded.
    EXPECT_EQ(parts.first, MINMAX_DELAY(9, 9, 10, 11));
    EXPECT_EQ(parts.second, MINMAX_DELAY(table[0], table[1], table[2], table[3]));
    // A table of zeros would satisfy the comparison above without showing anything, so one entry
    // has to be positive.
    EXPECT_GT(parts.second.max_rise, 0);
}

TEST_F(PTI_DELAY_MANAGER_TEST, LabRoutingElementAddsTheStepIntoItsBlock)
{
    open();
    PTI_DELAY_MANAGER manager(&graph(), message_manager(), nullptr, false);
    const auto [line, lab_re] = step(element_is(DEV_ELEMENT_LEIM), element_is(DEV_ELEMENT_LAB_RE));
    const int place_gid = graph().get_device_util().get_route_info()->get_blc_place_block_gid(gid(lab_re));
    // With no block the gid would be -1, the value used for a missing driver, and the injection
    // below would not describe a step into a block.
    ASSERT_NE(place_gid, -1);
    PTI_ROUTING_ANNOTATOR::inject_gid_to_gid_delay(gid(line), gid(lab_re), hop_ps(1, 1, 1, 1), hop_ps(2, 2, 2, 2));
    // Only the first hop into the block is added, and it goes to the second part: 2 + 5, 2 + 6, 2
    // + 7 and 2 + 8 give 7, 8, 9 and 10. The 50s would show at once if the second hop were taken
    // too.
    PTI_ROUTING_ANNOTATOR::inject_gid_to_gid_delay(gid(lab_re), place_gid, hop_ps(5, 6, 7, 8), hop_ps(50, 50, 50, 50));
    STEP_ELEMS elems(line, lab_re);
    ROUTER_STATE state;
    EXPECT_EQ(manager.get_delay_components(elems.child, state),
              DELAY_COMPONENTS(MINMAX_DELAY(1, 1, 1, 1), MINMAX_DELAY(7, 8, 9, 10)));
    // Without a parent the block is not asked.
    PTI_ROUTING_ANNOTATOR::inject_gid_to_gid_delay(-1, gid(lab_re), hop_ps(0, 0, 0, 0), hop_ps(3, 3, 3, 3));
    HEAP_ELEM start;
    start.node_id = lab_re;
    EXPECT_EQ(manager.get_delay_components(start, state).second, MINMAX_DELAY(3));
}

TEST_F(PTI_DELAY_MANAGER_TEST, FanoutLoadingNeedsARoutedParentWithTwoBranches)
{
    open();
    PTI_DELAY_MANAGER manager(&graph(), message_manager(), nullptr, true);
    const auto [wire, routed_child, new_child] = branching_wire();
    const int wire_class = graph().get_dev_element_enum(wire);
    // With both hops at zero, whatever delay remains is the fanout increase.
    PTI_ROUTING_ANNOTATOR::inject_gid_to_gid_delay(gid(wire), gid(new_child), hop_ps(0, 0, 0, 0), hop_ps(0, 0, 0, 0));

    {
        SCOPED_TRACE("routed parent, one routed branch and the new one");
        STEP_ELEMS elems(wire, new_child);
        ROUTER_STATE state;
        route(state, elems.parent, {routed_child});
        // Stand-in increase for one extra branch: 5 ps max rise.
        EXPECT_EQ(manager.get_delay_components(elems.child, state).first, MINMAX_DELAY(4, 4, 5, 5));
        const auto request = PTI_ROUTING_ANNOTATOR::last_fanout_request();
        ASSERT_TRUE(request.has_value());
        // The routed branches come first and the priced node last. Each record holds the fanout
        // index and then the counts of V16 and H24 fanouts, which are zero for both nodes here.
        EXPECT_EQ(request->infos, (std::vector<PTI_FANOUT_INFO>{{fanout_index(wire, routed_child), 0, 0},
                                                                {fanout_index(wire, new_child), 0, 0}}));
        EXPECT_EQ(request->wire_class, wire_class);
        EXPECT_EQ(request->fanout_index, fanout_index(wire, new_child));

        // The injection is keyed by wire class and replaces the increase for this wire. As the
        // hops are zero, the full delay equals the injected values.
        PTI_ROUTING_ANNOTATOR::inject_fanout_delay_increase(wire_class, hop_ps(1, 2, 3, 4));
        EXPECT_EQ(manager.get_delay(elems.child, state), MINMAX_DELAY(1, 2, 3, 4));
    }

    struct CASE {
        const char* what;
        bool parent_routed;
        std::vector<NODE_ID> routed_children;
        bool new_child_routed;
    };
    // An increase needs a parent that is a starting point and at least two branches in total. Each
    // case breaks one condition; in the last, the priced node is itself the only branch, so it is
    // not counted twice.
    const CASE no_loading[] = {
        {"parent not yet routed", false, {routed_child}, false},
        {"routed parent without other branches", true, {}, false},
        {"new node already routed below the parent", true, {new_child}, true},
    };
    for (const CASE& c : no_loading) {
        SCOPED_TRACE(c.what);
        // Must also drop the request recorded above, or the check for an absent request would find
        // it. The zero hops go with the injections and are set again.
        PTI_ROUTING_ANNOTATOR::clear_injections();
        PTI_ROUTING_ANNOTATOR::inject_gid_to_gid_delay(gid(wire), gid(new_child), hop_ps(0, 0, 0, 0),
                                                       hop_ps(0, 0, 0, 0));
        STEP_ELEMS elems(wire, new_child);
        HEAP_ELEM routed_new_child;
        ROUTER_STATE state;
        route(state, elems.parent, c.routed_children);
        // The parent stays in the forest and loses only its entry in the starting points, so it is
        // that entry which makes a parent count as routed.
        if (!c.parent_routed) state.starting_points.erase(wire);
        if (c.new_child_routed) state.starting_points[new_child] = &routed_new_child;
        EXPECT_EQ(manager.get_delay(elems.child, state), MINMAX_DELAY::zero());
        EXPECT_FALSE(PTI_ROUTING_ANNOTATOR::last_fanout_request().has_value());
    }

    SCOPED_TRACE("fanout flag off");
    // The routing is the one that gave an increase at the top of this test; only the flag differs.
    PTI_DELAY_MANAGER without_fanout(&graph(), message_manager(), nullptr, false);
    STEP_ELEMS elems(wire, new_child);
    ROUTER_STATE state;
    route(state, elems.parent, {routed_child});
    EXPECT_EQ(without_fanout.get_delay(elems.child, state), MINMAX_DELAY::zero());
    EXPECT_FALSE(PTI_ROUTING_ANNOTATOR::last_fanout_request().has_value());
}

// While the search decides on one parent's fanouts its tree branches are read once; a later bracket about the same
// element reads the tree again, so a branch added or removed in between counts.
TEST_F(PTI_DELAY_MANAGER_TEST, TreeBranchesAreReadOncePerFanoutBracket)
{
    open();
    PTI_DELAY_MANAGER manager(&graph(), message_manager(), nullptr, true);
    const auto [wire, routed_child, new_child] = branching_wire();
    // The switch costs nothing, so that the step's edge is the fanout increase alone.
    PTI_ROUTING_ANNOTATOR::inject_gid_to_gid_delay(gid(wire), gid(new_child), hop_ps(0, 0, 0, 0), hop_ps(0, 0, 0, 0));
    STEP_ELEMS elems(wire, new_child);
    // An increase of 5 ps, taken with the factors 0.85 for minimum and 1.05 for fall, comes to
    // 4.25, 4.46, 5 and 5.25, which round to these values.
    const MINMAX_DELAY one_more_branch(4, 4, 5, 5);
    struct CASE {
        const char* what;
        std::vector<NODE_ID> routed_children;
        MINMAX_DELAY edge;
    };
    // The parent element keeps its address through all three cases while its tree changes, so
    // branches remembered by element alone would give a wrong edge in the second and third.
    const CASE cases[] = {
        {"one routed branch", {routed_child}, one_more_branch},
        {"the same element, its branch gone", {}, MINMAX_DELAY::zero()},
        {"the branch back", {routed_child}, one_more_branch},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ROUTER_STATE state;
        route(state, elems.parent, c.routed_children);
        PARENT_TREE_FANOUT::begin(&elems.parent);
        // The first ask loads the branches and the second uses what was loaded; both must give the
        // same edge.
        for (int ask = 0; ask < 2; ++ask) EXPECT_EQ(manager.get_delay_components(elems.child, state).first, c.edge);
        PARENT_TREE_FANOUT::end();
    }

    // A step into one of two routed branches, the first in its bracket to load them, reads both branch records.
    SCOPED_TRACE("the priced node one of two routed branches");
    ROUTER_STATE state;
    route(state, elems.parent, {routed_child, new_child});
    HEAP_ELEM routed_new_child;
    // Marks the priced node as routed. It is then already among the two branches and must not be
    // added as a third, so the increase is that of one extra branch.
    state.starting_points[new_child] = &routed_new_child;
    PARENT_TREE_FANOUT::begin(&elems.parent);
    for (int ask = 0; ask < 2; ++ask) {
        EXPECT_EQ(manager.get_delay_components(elems.child, state).first, one_more_branch);
        const auto request = PTI_ROUTING_ANNOTATOR::last_fanout_request();
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->infos, (std::vector<PTI_FANOUT_INFO>{{fanout_index(wire, routed_child), 0, 0},
                                                                {fanout_index(wire, new_child), 0, 0}}));
        EXPECT_EQ(request->fanout_index, fanout_index(wire, new_child));
    }
    PARENT_TREE_FANOUT::end();
}

// The node records, filled on a node's first step, and the driver record kept over a fanout bracket price every
// step, first and repeated, as the annotator answers it step by step: out of a routed wire, a LAB line and a LAB
// routing element, each with a routed branch, with fanout loading and crosstalk.
TEST_F(PTI_DELAY_MANAGER_TEST, TabulatedStepsPriceAsTheAnnotatorAnswersThem)
{
    open();
    XTALK_DELAY_MANAGER xtalk(message_manager(), &graph(), nullptr);
    PTI_DELAY_MANAGER asked(&graph(), message_manager(), &xtalk, true);
    PTI_DELAY_MANAGER tabulated(&graph(), message_manager(), &xtalk, true);
    // Everything but this call is the same for both managers, so a difference in the results can
    // come only from the tabulated parts.
    tabulated.tabulate_driven_node_parts();
    const auto [wire, routed_child, new_child] = branching_wire();
    crosstalk_info().inject_victim(gid(wire), gid(new_child), 1.0f);
    // The minimum delays are doubled and the maximum ones tripled, so a step that missed its
    // pushout would stand out.
    DSPF_XTALK_API::inject_pushout(gid(wire), DSPF_CROSSTALK_PUSHOUT::scale(2.0f, 3.0f));
    const auto [line, lab_re] = step(element_is(DEV_ELEMENT_LEIM), element_is(DEV_ELEMENT_LAB_RE));
    const auto [lab_output, lab_out_re] = step(element_is(DEV_ELEMENT_LAB_RE), element_is(DEV_ELEMENT_LAB_OUT_RE));

    int steps_into_lab_res = 0;
    for (const NODE_ID parent_node : {wire, line, lab_output}) {
        SCOPED_TRACE(graph().get_node_name(parent_node));
        std::vector<NODE_ID> fanouts;
        graph().get_fanouts(parent_node, fanouts);
        ASSERT_FALSE(fanouts.empty());
        HEAP_ELEM parent;
        parent.node_id = parent_node;
        ROUTER_STATE state;
        route(state, parent, {fanouts.front()});
        PARENT_TREE_FANOUT::begin(&parent);
        // The first round fills the node records and the second reads them back. Both managers are
        // asked in the same bracket, so they see the same tree.
        for (int ask = 0; ask < 2; ++ask) {
            for (const NODE_ID node : fanouts) {
                HEAP_ELEM child;
                child.node_id = node;
                child.parent = &parent;
                EXPECT_EQ(tabulated.get_delay_components(child, state), asked.get_delay_components(child, state))
                    << graph().get_node_name(node) << " ask " << ask;
                steps_into_lab_res += graph().is_lab_re(node) ? 1 : 0;
            }
        }
        PARENT_TREE_FANOUT::end();
    }
    // Steps into LAB routing elements carry the extra hop into their block; without one among the
    // fanouts that path would go untried.
    EXPECT_GT(steps_into_lab_res, 0);
}

// Over every step of the device, out of a driver with one routed branch: the tabulated manager's parts are the
// annotator's hops into the node (with the step into a LAB routing element's block) and the fanout increase the
// annotator gives for the driver's branch records, which it loads for wires alone, and the step delay summed where
// they are read is their sum. A route that starts at the driver prices it as the annotator's step without a driver.
TEST_F(PTI_DELAY_MANAGER_TEST, EveryStepOfTheDevicePricesAsTheAnnotatorAnswersIt)
{
    open();
    PTI_DELAY_MANAGER manager(&graph(), message_manager(), nullptr, true);
    manager.tabulate_driven_node_parts();
    const PTI_ROUTING_ANNOTATOR& annotator = *manager.get_annotator();
    const DYGR_ROUTE_INFO* route_info = graph().get_device_util().get_route_info();
    // Builds the two parts straight from the annotator's hops, with no manager in between. A
    // `from` of -1 asks for the step without a driver.
    const auto annotated = [&](int from, int to) {
        TDB_RE_HOP hop_a;
        TDB_RE_HOP hop_b;
        annotator.get_gid_to_gid_delay(hop_a, hop_b, from, to);
        return DELAY_COMPONENTS(hop_to_minmax_delay(hop_a), hop_to_minmax_delay(hop_b));
    };

    int loaded_steps = 0;
    std::vector<NODE_ID> fanouts;
    for (const NODE_ID driver : node_ids(graph().get_num_physical_nodes())) {
        // Steps between virtual nodes are priced from the ALM edge table, so the annotator has no
        // answer to compare with.
        if (graph().has_virtual_fanouts(driver)) continue;
        graph().get_fanouts(driver, fanouts);
        if (fanouts.empty()) continue;
        HEAP_ELEM parent;
        parent.node_id = driver;
        HEAP_ELEM routed_branch;
        ROUTER_STATE state;
        route(state, parent, {fanouts.front()});
        // As the only branch and already routed, the first fanout must be priced without an
        // increase; the loop below leaves the increase out for that node.
        state.starting_points[fanouts.front()] = &routed_branch;
        const PTI_FANOUT_INFO branch_info = annotator.make_fanout_info(gid(driver), gid(fanouts.front()));
        ASSERT_EQ(manager.get_delay_components(parent, state), annotated(-1, gid(driver)))
            << "route start " << graph().get_node_name(driver);
        PARENT_TREE_FANOUT::begin(&parent);
        for (const NODE_ID node : fanouts) {
            DELAY_COMPONENTS expected = annotated(gid(driver), gid(node));
            // The first hop into the block joins the second part, as the node's own wire delay
            // does.
            if (graph().is_lab_re(node))
                expected.second += annotated(gid(node), route_info->get_blc_place_block_gid(gid(node))).first;
            // Any other fanout makes a second branch, so the annotator is asked with the routed
            // branch's record followed by the node's own, the order the manager uses.
            if (node != fanouts.front()) {
                const PTI_FANOUT_INFO node_info = annotator.make_fanout_info(gid(driver), gid(node));
                TDB_RE_HOP increase;
                annotator.get_fanout_delay_increase(increase, {branch_info, node_info},
                                                    annotator.get_wire_class(gid(driver)), node_info.fanout_index);
                expected.first += hop_to_minmax_delay(increase);
                // Drivers without an increase still pass the comparison, so the loaded steps are
                // counted to show that some were met.
                loaded_steps += increase == TDB_RE_HOP{} ? 0 : 1;
            }
            HEAP_ELEM child;
            child.node_id = node;
            child.parent = &parent;
            ASSERT_EQ(manager.get_delay_components(child, state), expected)
                << graph().get_node_name(driver) << " -> " << graph().get_node_name(node);
            ASSERT_EQ(manager.get_delay(child, state), add_delay_components(expected));
            // This call takes the parent and the node without a heap element for the child, and
            // must reach the same sum as the parts taken one by one.
            ASSERT_EQ(manager.get_step_delay(&parent, node, state), add_delay_components(expected))
                << "summed " << graph().get_node_name(driver) << " -> " << graph().get_node_name(node);
        }
        PARENT_TREE_FANOUT::end();
    }
    EXPECT_GT(loaded_steps, 0);
}

// The request the fanout loading makes of the annotator, for every driver of two fanouts or more with the first
// routed and the last priced: the branch records, the driver's wire class and the priced node's fanout index are
// the annotator's own.
TEST_F(PTI_DELAY_MANAGER_TEST, FanoutRequestsOfEveryDriverCarryTheAnnotatorsRecords)
{
    open();
    PTI_DELAY_MANAGER manager(&graph(), message_manager(), nullptr, true);
    manager.tabulate_driven_node_parts();
    const PTI_ROUTING_ANNOTATOR& annotator = *manager.get_annotator();
    // An increase for no element has every request recorded.
    PTI_ROUTING_ANNOTATOR::inject_fanout_delay_increase(-2, hop_ps(1, 1, 1, 1));

    int long_wire_counts = 0;
    std::vector<NODE_ID> fanouts;
    for (const NODE_ID driver : node_ids(graph().get_num_physical_nodes())) {
        if (graph().has_virtual_fanouts(driver)) continue;
        graph().get_fanouts(driver, fanouts);
        // Two fanouts guarantee that the routed first one and the priced last one differ.
        if (fanouts.size() < 2) continue;
        STEP_ELEMS elems(driver, fanouts.back());
        ROUTER_STATE state;
        route(state, elems.parent, {fanouts.front()});
        // Only the request matters, so the returned delay is dropped. No bracket is open, which
        // means the branches must also load for a step asked on its own.
        manager.get_delay_components(elems.child, state);
        const auto request = PTI_ROUTING_ANNOTATOR::last_fanout_request();
        ASSERT_TRUE(request.has_value());
        const PTI_FANOUT_INFO priced = annotator.make_fanout_info(gid(driver), gid(fanouts.back()));
        ASSERT_EQ(request->infos,
                  (std::vector<PTI_FANOUT_INFO>{annotator.make_fanout_info(gid(driver), gid(fanouts.front())), priced}))
            << graph().get_node_name(driver);
        ASSERT_EQ(request->wire_class, annotator.get_wire_class(gid(driver))) << graph().get_node_name(driver);
        ASSERT_EQ(request->fanout_index, priced.fanout_index) << graph().get_node_name(driver);
        // Counts of zero would match even if long wires were ignored, so the check after the loop
        // wants some to have appeared.
        long_wire_counts += priced.num_v16_fanouts + priced.num_h24_fanouts;
    }
    EXPECT_GT(long_wire_counts, 0);
}

// Node parts recorded while the annotator answered otherwise: a step priced under an injection records the node's
// part, though the injection has the step answered pair by pair. Once the annotator answers as the device does
// again, a manager that tabulates after the recording one prices as the annotator answers, not from the parts the
// other recorded; and a part beyond the compact form, recorded as such, is asked of the annotator at every step.
TEST_F(PTI_DELAY_MANAGER_TEST, NodePartsRecordedByAnotherManagerAreNotReused)
{
    open();
    const auto [wire, child] = step(element_is(DEV_ELEMENT_H4), any_node());
    HEAP_ELEM parent;
    parent.node_id = wire;
    ROUTER_STATE state;
    // The first value past the largest that the compact form can hold, so the injected part cannot
    // be tabulated as a number.
    const std::int64_t beyond_compact = std::int64_t{COMPACT_MINMAX_DELAY::SATURATED} + 1;
    for (const auto& [injected_part, compact] :
         {std::pair{hop_ps(1, 2, 3, 4), true}, std::pair{hop_ps(beyond_compact, 5, 6, 7), false}}) {
        SCOPED_TRACE(compact ? "compact part" : "part beyond the compact form");
        // The part is injected for the node without a driver, not for the pair of wire and child,
        // since a node's part is recorded independently of what drives it.
        PTI_ROUTING_ANNOTATOR::inject_gid_to_gid_delay(-1, gid(child), hop_ps(0, 0, 0, 0), injected_part);
        PTI_DELAY_MANAGER recording(&graph(), message_manager(), nullptr, true);
        recording.tabulate_driven_node_parts();
        PARENT_TREE_FANOUT::begin(&parent);
        // Asked only for its side effect, which is to record the child's part while the injection
        // is in place.
        recording.get_step_delay(&parent, child, state);
        PARENT_TREE_FANOUT::end();
        PTI_ROUTING_ANNOTATOR::clear_injections();

        PTI_DELAY_MANAGER asked(&graph(), message_manager(), nullptr, true);
        // The reference comes from a manager that does not tabulate, asked after the injections
        // are gone, so it is the device's own answer.
        const MINMAX_DELAY answered = add_delay_components(asked.get_step_components(&parent, child, state));
        PTI_DELAY_MANAGER later(&graph(), message_manager(), nullptr, true);
        later.tabulate_driven_node_parts();
        PARENT_TREE_FANOUT::begin(&parent);
        for (int ask = 0; ask < 2; ++ask) {
            EXPECT_EQ(later.get_step_delay(&parent, child, state), answered) << "ask " << ask;
            // With a compact part the recording manager may still hold the injected 1, 2, 3, 4 and
            // is not compared. Beyond the compact form it has no number to use, so it must ask
            // again and agree.
            if (!compact) {
                EXPECT_EQ(recording.get_step_delay(&parent, child, state), answered) << "ask " << ask;
            }
        }
        PARENT_TREE_FANOUT::end();
    }
}

// A step's delay, summed where its parts are read, is the sum of the parts the annotator answers: out of a driver
// with and without a routed branch, with and without crosstalk, so that plain steps, loaded ones and pushed-out
// ones are all summed.
TEST_F(PTI_DELAY_MANAGER_TEST, StepDelayIsTheSumOfTheAnsweredParts)
{
    open();
    XTALK_DELAY_MANAGER xtalk(message_manager(), &graph(), nullptr);
    const auto [wire, routed_child, new_child] = branching_wire();
    crosstalk_info().inject_victim(gid(wire), gid(new_child), 1.0f);
    DSPF_XTALK_API::inject_pushout(gid(wire), DSPF_CROSSTALK_PUSHOUT::scale(2.0f, 3.0f));
    std::vector<NODE_ID> fanouts;
    graph().get_fanouts(wire, fanouts);
    // The cast gives the null entry the same type as &xtalk, without which the type of the braced
    // list could not be deduced.
    for (XTALK_DELAY_MANAGER* crosstalk : {static_cast<XTALK_DELAY_MANAGER*>(nullptr), &xtalk}) {
        PTI_DELAY_MANAGER asked(&graph(), message_manager(), crosstalk, true);
        PTI_DELAY_MANAGER tabulated(&graph(), message_manager(), crosstalk, true);
        tabulated.tabulate_driven_node_parts();
        for (const bool routed : {false, true}) {
            SCOPED_TRACE(std::string(crosstalk != nullptr ? "crosstalk" : "no crosstalk") +
                         (routed ? ", routed branch" : ", no branch"));
            HEAP_ELEM parent;
            parent.node_id = wire;
            ROUTER_STATE state;
            // Left unrouted, the parent is no starting point and its steps carry no load; once
            // routed with a branch, they do. With the crosstalk loop this makes four combinations.
            if (routed) route(state, parent, {routed_child});
            PARENT_TREE_FANOUT::begin(&parent);
            for (const NODE_ID node : fanouts) {
                EXPECT_EQ(tabulated.get_step_delay(&parent, node, state),
                          add_delay_components(asked.get_step_components(&parent, node, state)))
                    << graph().get_node_name(node);
            }
            PARENT_TREE_FANOUT::end();
        }
    }
}

// What a driver's steps read of it is kept for its manager and bracket only: two managers, one that pushes steps
// out and one that does not, priced by turns in one bracket, each step as the annotator answers it; then the
// driver, routed with a branch, loads its steps in the next bracket about the same element.
TEST_F(PTI_DELAY_MANAGER_TEST, PlainDriverIsKeptForItsManagerAndBracket)
{
    open();
    XTALK_DELAY_MANAGER xtalk(message_manager(), &graph(), nullptr);
    const auto [wire, routed_child, new_child] = branching_wire();
    crosstalk_info().inject_victim(gid(wire), gid(new_child), 1.0f);
    DSPF_XTALK_API::inject_pushout(gid(wire), DSPF_CROSSTALK_PUSHOUT::scale(2.0f, 3.0f));
    PTI_DELAY_MANAGER plain(&graph(), message_manager(), nullptr, true);
    PTI_DELAY_MANAGER pushing(&graph(), message_manager(), &xtalk, true);
    std::vector<NODE_ID> fanouts;
    graph().get_fanouts(wire, fanouts);
    HEAP_ELEM parent;
    parent.node_id = wire;
    ROUTER_STATE state;
    // Each manager's delays as its untabulated twin answers them, asked before any bracket.
    const auto answered = [&](XTALK_DELAY_MANAGER* crosstalk) {
        PTI_DELAY_MANAGER asked(&graph(), message_manager(), crosstalk, true);
        std::vector<MINMAX_DELAY> delays;
        for (const NODE_ID node : fanouts)
            delays.push_back(add_delay_components(asked.get_step_components(&parent, node, state)));
        return delays;
    };
    const std::vector<MINMAX_DELAY> plain_delays = answered(nullptr);
    const std::vector<MINMAX_DELAY> pushed_delays = answered(&xtalk);
    // If crosstalk changed nothing, a manager that used the other one's kept driver data would go
    // unnoticed.
    EXPECT_NE(plain_delays, pushed_delays);
    plain.tabulate_driven_node_parts();
    pushing.tabulate_driven_node_parts();

    PARENT_TREE_FANOUT::begin(&parent);
    for (int ask = 0; ask < 2; ++ask) {
        for (std::size_t i = 0; i < fanouts.size(); ++i) {
            SCOPED_TRACE(graph().get_node_name(fanouts[i]));
            // Asking one manager twice and then the other covers both a repeated use of the kept
            // driver data and a change of owner within the bracket.
            EXPECT_EQ(plain.get_step_delay(&parent, fanouts[i], state), plain_delays[i]);
            EXPECT_EQ(plain.get_step_delay(&parent, fanouts[i], state), plain_delays[i]);
            EXPECT_EQ(pushing.get_step_delay(&parent, fanouts[i], state), pushed_delays[i]);
        }
    }
    PARENT_TREE_FANOUT::end();

    // The tree changes between the two brackets while the parent element stays the same, so data
    // kept from the first bracket would leave out the branch's load.
    route(state, parent, {routed_child});
    const std::vector<MINMAX_DELAY> loaded_delays = answered(nullptr);
    const std::vector<MINMAX_DELAY> loaded_pushed_delays = answered(&xtalk);
    EXPECT_NE(loaded_delays, plain_delays);
    EXPECT_NE(loaded_pushed_delays, pushed_delays);
    // Backwards, so that the first step asked is the one the bracket before asked last.
    PARENT_TREE_FANOUT::begin(&parent);
    // The index is unsigned: testing it before the decrement lets the loop visit index 0 and stop
    // there instead of wrapping round.
    for (std::size_t i = fanouts.size(); i-- > 0;) {
        SCOPED_TRACE(graph().get_node_name(fanouts[i]));
        // The pushing manager goes first because it also asked last in the bracket before, so
        // manager, parent and node all match the step most likely to be found stale.
        EXPECT_EQ(pushing.get_step_delay(&parent, fanouts[i], state), loaded_pushed_delays[i]);
        EXPECT_EQ(plain.get_step_delay(&parent, fanouts[i], state), loaded_delays[i]);
    }
    PARENT_TREE_FANOUT::end();
}

TEST_F(PTI_DELAY_MANAGER_TEST, LabOutputBranchCountsItsLongWireFanouts)
{
    open();
    PTI_DELAY_MANAGER manager(&graph(), message_manager(), nullptr, true);
    const auto [lab_output, lab_out_re] = step(element_is(DEV_ELEMENT_LAB_RE), element_is(DEV_ELEMENT_LAB_OUT_RE));
    // The predicate pins the parent to the LAB output found above, so that both children are
    // branches of one driver.
    const auto [unused, lab_line] = step([&](const DYGR_GRAPH_WRAPPER&, NODE_ID node) { return node == lab_output; },
                                         element_is(DEV_ELEMENT_LAB_LINE));
    std::vector<NODE_ID> fanouts;
    graph().get_fanouts(lab_out_re, fanouts);
    int v16 = 0, h24 = 0;
    for (const NODE_ID fanout : fanouts) {
        v16 += graph().get_dev_element_enum(fanout) == DEV_ELEMENT_V16;
        h24 += graph().get_dev_element_enum(fanout) == DEV_ELEMENT_H24;
    }
    ASSERT_GT(v16 + h24, 0);
    // Keyed to class -1, the class of a driver that is no wire, so the request is recorded for
    // this step.
    PTI_ROUTING_ANNOTATOR::inject_fanout_delay_increase(-1, hop_ps(1, 1, 1, 1));

    STEP_ELEMS elems(lab_output, lab_out_re);
    ROUTER_STATE state;
    route(state, elems.parent, {lab_line});
    manager.get_delay_components(elems.child, state);
    const auto request = PTI_ROUTING_ANNOTATOR::last_fanout_request();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->wire_class, -1);  // a LAB routing element is no wire
    // The LAB line's record carries no long-wire counts, while the output element's carries the
    // V16 and H24 fanouts counted above, in that order.
    EXPECT_EQ(request->infos, (std::vector<PTI_FANOUT_INFO>{{fanout_index(lab_output, lab_line), 0, 0},
                                                            {fanout_index(lab_output, lab_out_re), v16, h24}}));
}

// The increase of a step out of a routed wire follows the number of its branches and their long-wire fanouts from
// one bracket to the next, as the annotator answers each request, though steps asking the same share one answer.
TEST_F(PTI_DELAY_MANAGER_TEST, FanoutIncreaseFollowsTheBranchesOfEachBracket)
{
    open();
    PTI_DELAY_MANAGER manager(&graph(), message_manager(), nullptr, true);
    manager.tabulate_driven_node_parts();
    const PTI_ROUTING_ANNOTATOR& annotator = *manager.get_annotator();
    const auto [wire, routed_child, new_child] = branching_wire();
    // A branch of long-wire fanouts, routed below the wire for the test's sake.
    const auto [lab_output, lab_out_re] = step(element_is(DEV_ELEMENT_LAB_RE), element_is(DEV_ELEMENT_LAB_OUT_RE));
    // The wire does not drive this node in the device, but its record must still count long-wire
    // fanouts, or it would look the same as an ordinary branch.
    ASSERT_GT(annotator.make_fanout_info(gid(wire), gid(lab_out_re)).num_v16_fanouts +
                  annotator.make_fanout_info(gid(wire), gid(lab_out_re)).num_h24_fanouts,
              0);
    // Works out the first part independently: the switch hop plus the increase for the routed
    // branches and the priced node, the latter placed last as in the manager's own request.
    const auto expected_edge = [&](const std::vector<NODE_ID>& branches) {
        TDB_RE_HOP hop_a;
        TDB_RE_HOP hop_b;
        annotator.get_gid_to_gid_delay(hop_a, hop_b, gid(wire), gid(new_child));
        std::vector<PTI_FANOUT_INFO> infos;
        for (const NODE_ID branch : branches) infos.push_back(annotator.make_fanout_info(gid(wire), gid(branch)));
        const PTI_FANOUT_INFO node_info = annotator.make_fanout_info(gid(wire), gid(new_child));
        infos.push_back(node_info);
        TDB_RE_HOP increase;
        annotator.get_fanout_delay_increase(increase, infos, annotator.get_wire_class(gid(wire)),
                                            node_info.fanout_index);
        return hop_to_minmax_delay(hop_a) + hop_to_minmax_delay(increase);
    };

    // The first two brackets have one branch each but differ in long-wire fanouts, so an answer
    // shared by branch count alone would be wrong. The last two repeat earlier requests after
    // others came in between.
    const std::vector<NODE_ID> brackets[] = {
        {routed_child}, {lab_out_re}, {routed_child, lab_out_re}, {routed_child}, {routed_child, lab_out_re},
    };
    for (const std::vector<NODE_ID>& branches : brackets) {
        SCOPED_TRACE(branches.size());
        STEP_ELEMS elems(wire, new_child);
        ROUTER_STATE state;
        route(state, elems.parent, branches);
        PARENT_TREE_FANOUT::begin(&elems.parent);
        for (int ask = 0; ask < 2; ++ask)
            EXPECT_EQ(manager.get_delay_components(elems.child, state).first, expected_edge(branches));
        PARENT_TREE_FANOUT::end();
    }
}

TEST_F(PTI_DELAY_MANAGER_TEST, VirtualStepsUseTheAlmEdgeTableWithoutCrosstalk)
{
    open();
    // Installed before the managers are built on the graph, which from here on owns the virtual
    // nodes.
    graph().set_alm_virtual_graph(std::make_unique<FLAT_ALM_GRAPH>());
    XTALK_DELAY_MANAGER xtalk(message_manager(), &graph(), nullptr);
    crosstalk_info().inject_victim(gid(NODE_ID{1}), gid(NODE_ID{2}), 1.0f);
    // An injection for no wire class at all, so that the annotator records any fanout request made.
    PTI_ROUTING_ANNOTATOR::inject_fanout_delay_increase(-2, hop_ps(0, 0, 0, 0));
    PTI_DELAY_MANAGER manager(&graph(), message_manager(), &xtalk, true);
    // Bit 31 is set in both, so FLAT_ALM_GRAPH treats them as virtual; the low bits make them pins
    // 3 and 4.
    const NODE_ID pin_a{0x80000000LL + 3}, pin_b{0x80000000LL + 4};
    STEP_ELEMS elems(pin_a, pin_b);
    ROUTER_STATE state;
    // The parent is made a starting point so that the missing fanout request is due to the virtual
    // step and not to an unrouted parent.
    route(state, elems.parent, {});
    EXPECT_EQ(manager.get_delay_components(elems.child, state),
              DELAY_COMPONENTS(MINMAX_DELAY(1, 2, 3, 4), MINMAX_DELAY::zero()));
    // A virtual start has no edge leading into it, so both parts are zero.
    EXPECT_EQ(manager.get_delay_components(elems.parent, state),
              DELAY_COMPONENTS(MINMAX_DELAY::zero(), MINMAX_DELAY::zero()));
    EXPECT_FALSE(DSPF_XTALK_API::last_request().has_value());
    EXPECT_FALSE(PTI_ROUTING_ANNOTATOR::last_fanout_request().has_value());
    EXPECT_EQ(manager.get_redtax_delay(pin_a, pin_b, 0, COMPACT_MINMAX_DELAY()), REDTAX_INFO());
}

// Whether steps are pushed out is read once per fanout bracket: switching crosstalk on or off between two brackets
// about the same parent (as a new iteration does) reaches every step of the next one.
TEST_F(PTI_DELAY_MANAGER_TEST, CrosstalkIsAddedToPhysicalStepsWithAParent)
{
    open();
    XTALK_DELAY_MANAGER xtalk(message_manager(), &graph(), nullptr);
    PTI_DELAY_MANAGER manager(&graph(), message_manager(), &xtalk, false);
    const auto [wire, fanout] = step(element_is(DEV_ELEMENT_H4), any_node());
    crosstalk_info().inject_victim(gid(wire), gid(fanout), 1.0f);
    DSPF_XTALK_API::inject_pushout(gid(wire), DSPF_CROSSTALK_PUSHOUT::scale(2.0f, 3.0f));
    PTI_ROUTING_ANNOTATOR::inject_gid_to_gid_delay(gid(wire), gid(fanout), hop_ps(1, 2, 3, 4), hop_ps(10, 20, 30, 40));
    const DELAY_COMPONENTS plain(MINMAX_DELAY(1, 2, 3, 4), MINMAX_DELAY(10, 20, 30, 40));
    // The pushout applies to both parts: minimum values are doubled and maximum ones tripled, so
    // 1, 2, 3, 4 becomes 2, 4, 9, 12 and 10, 20, 30, 40 becomes 20, 40, 90, 120.
    const DELAY_COMPONENTS pushed_out(MINMAX_DELAY(2, 4, 9, 12), MINMAX_DELAY(20, 40, 90, 120));
    STEP_ELEMS elems(wire, fanout);
    ROUTER_STATE state;
    EXPECT_EQ(manager.get_delay_components(elems.child, state), pushed_out);
    EXPECT_EQ(DSPF_XTALK_API::last_request()->destination_gid, gid(fanout));

    // Going off, on and off again covers both directions of the switch. Crosstalk is on when the
    // loop begins, as the check before it shows.
    for (const auto& [enabled, expected] : {std::pair{0, plain}, std::pair{1, pushed_out}, std::pair{0, plain}}) {
        SCOPED_TRACE(enabled);
        // Set while no bracket is open, because a change made inside one need not reach its
        // remaining steps.
        xtalk.set_enabled(enabled);
        PARENT_TREE_FANOUT::begin(&elems.parent);
        for (int ask = 0; ask < 2; ++ask) EXPECT_EQ(manager.get_delay_components(elems.child, state), expected);
        PARENT_TREE_FANOUT::end();
    }
}

TEST_F(PTI_DELAY_MANAGER_TEST, ConstructionNeedsACurrentDevice)
{
    open();
    DMGR_UTILITY::set_current_device(nullptr);
    expect_internal_error([&] { PTI_DELAY_MANAGER manager(&graph(), message_manager(), nullptr, false); }, "device",
                          "TARVON");
    // Puts the device back, so that whatever runs after the check, the fixture's own teardown
    // included, finds the session's device as before.
    DMGR_UTILITY::set_current_device(session().get_device());
}

// ---- redtax ----

class REDTAX_TEST : public PTI_DELAY_MANAGER_TEST {
protected:
    // A manager in `mode`, with redtax {5, 6, 20, 30} (crossing as given) on the step parent -> child.
    std::unique_ptr<PTI_DELAY_MANAGER> redtax_manager(int mode, NODE_ID parent, NODE_ID child, bool crossing)
    {
        // Without a supported data mode the constructor falls back to mode 0, whatever the options
        // ask for, so this has to come before the manager is built.
        DSPF_DELAY_CORNER_MANAGER::set_supported_data_modes({7});
        DSPF_DELAY_CORNER_MANAGER::inject_redtax(gid(parent), fanout_index(parent, child), DSPF_DELAY(5, 6, 20, 30),
                                                 crossing);
        // The manager gets only a raw pointer, so the fixture keeps the options alive. A second
        // call replaces them, and a manager from an earlier call must not be used after that.
        m_options = std::make_unique<ROUTER_SERVICES>();
        m_options->configure("test",
                             {{"tarvon_redtax_mode", std::to_string(mode)}, {"tarvon_messages", "TARVON_DELAY"}});
        return std::make_unique<PTI_DELAY_MANAGER>(&graph(), m_options.get(), nullptr, false);
    }

private:
    std::unique_ptr<ROUTER_SERVICES> m_options;
};

TEST_F(REDTAX_TEST, RedtaxNeedsACornerWithItsDataMode)
{
    open({{"tarvon_redtax_mode", "5"}});
    msg_clear_captured();
    // Mode 5 is requested, but no supported data mode has been set, so the manager reports the
    // lack and works in mode 0.
    PTI_DELAY_MANAGER unsupported(&graph(), message_manager(), nullptr, false);
    EXPECT_EQ(unsupported.get_redtax_mode(), 0);
    EXPECT_EQ(captured_debug_lines(), std::vector<std::string>{"redtax not supported"});

    DSPF_DELAY_CORNER_MANAGER::set_supported_data_modes({7});
    // A supported data mode is not enough by itself: without corners the mode is still 0, and only
    // with both does the requested 5 take effect.
    DSPF_DELAY_CORNER_MANAGER::set_corners_available(false);
    EXPECT_EQ(PTI_DELAY_MANAGER(&graph(), message_manager(), nullptr, false).get_redtax_mode(), 0);
    DSPF_DELAY_CORNER_MANAGER::set_corners_available(true);
    EXPECT_EQ(PTI_DELAY_MANAGER(&graph(), message_manager(), nullptr, false).get_redtax_mode(), 5);
}

TEST_F(REDTAX_TEST, CreditHandlingFollowsTheMode)
{
    open();
    const auto [up_wire, up_child] = step(direction_is(DEV_DIRECTION_UP), direction_is(DEV_DIRECTION_UP));
    const auto [up_parent, down_child] = step(direction_is(DEV_DIRECTION_UP), direction_is(DEV_DIRECTION_DOWN));
    const auto [h_wire, h_up_child] = step(direction_is(DEV_DIRECTION_RIGHT), direction_is(DEV_DIRECTION_UP));
    const COMPACT_MINMAX_DELAY credit(2, 8, 15, 40);
    // For minimums the larger of redtax and credit is used, for maximums the smaller: from 5, 6,
    // 20, 30 and 2, 8, 15, 40 that is 5, 8, 15, 30. Redtax minus this gives the delay 0, -2, 5, 0,
    // and adding the delay to the parent's credit gives the new credit 2, 6, 20, 40.
    const REDTAX_INFO credit_used{MINMAX_DELAY(0, -2, 5, 0), COMPACT_MINMAX_DELAY(2, 6, 20, 40), 3};
    // With the credit dropped, only the minimum redtax is taken from it.
    const auto credit_dropped = [](std::int32_t dir) {
        return REDTAX_INFO{MINMAX_DELAY(0, 0, 20, 30), COMPACT_MINMAX_DELAY(0, 0, 20, 30), dir};
    };

    struct CASE {
        const char* what;
        int mode;
        NODE_ID parent;
        NODE_ID child;
        bool crossing;
        std::int32_t parent_dir;
        COMPACT_MINMAX_DELAY parent_credit;
        REDTAX_INFO expected;
    };
    // Direction 3 is up and 4 is down. An empty parent credit passes the redtax on whole, whereas
    // a dropped one still cancels the minimum values. Under a horizontal parent, mode 3 keeps the
    // credit and mode 4 drops it. At a crossing, modes 4 and 5 both drop it, but only mode 5 also
    // resets the direction to 0.
    const CASE cases[] = {
        {"mode 1: raw redtax", 1, up_wire, up_child, true, 3, credit, {MINMAX_DELAY(5, 6, 20, 30), {}, 0}},
        {"no credit from the parent",
         3,
         up_wire,
         up_child,
         false,
         0,
         {},
         {MINMAX_DELAY(5, 6, 20, 30), {5, 6, 20, 30}, 3}},
        {"same vertical direction", 3, up_wire, up_child, false, 3, credit, credit_used},
        {"mode 3: direction changes", 3, up_parent, down_child, false, 3, credit, credit_dropped(4)},
        {"mode 3: horizontal parent", 3, h_wire, h_up_child, false, 3, credit, credit_used},
        {"mode 4: horizontal parent", 4, h_wire, h_up_child, false, 3, credit, credit_dropped(3)},
        {"mode 4: crossing keeps the direction", 4, up_wire, up_child, true, 3, credit, credit_dropped(3)},
        {"mode 5: crossing clears the direction", 5, up_wire, up_child, true, 3, credit, credit_dropped(0)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case injects redtax for its own step and crossing flag, so the data of the case
        // before is removed first.
        DSPF_DELAY_CORNER_MANAGER::clear_injections();
        const auto manager = redtax_manager(c.mode, c.parent, c.child, c.crossing);
        EXPECT_EQ(manager->get_redtax_delay(c.parent, c.child, c.parent_dir, c.parent_credit), c.expected);
    }
}

TEST_F(REDTAX_TEST, DebugLinesAndCreditClamping)
{
    open();
    const auto [parent, child] = step(direction_is(DEV_DIRECTION_UP), direction_is(DEV_DIRECTION_UP));
    const auto manager = redtax_manager(3, parent, child, false);
    msg_clear_captured();
    // The second debug line shows the credit actually applied, [5,8,15,30], which differs from the
    // parent's in two fields: minimum rise goes up from 2 to 5 and maximum fall down from 40 to
    // 30.
    manager->get_redtax_delay(parent, child, 3, COMPACT_MINMAX_DELAY(2, 8, 15, 40));
    const std::string names = graph().get_node_name(parent) + " " + graph().get_node_name(child);
    EXPECT_EQ(captured_debug_lines(),
              (std::vector<std::string>{"redtax=[5,6,20,30] no_crossing " + names,
                                        "Credit from parent: [2,8,15,40], wire up->up, redtax up->up, Using credit: "
                                        "[5,8,15,30]"}));

    // A credit beyond 16 bits is clamped.
    DSPF_DELAY_CORNER_MANAGER::inject_redtax(gid(parent), fanout_index(parent, child), DSPF_DELAY(5, 6, 20, 40000),
                                             false);
    // Only the credit is held in 16 bits, so its last field stops at 32767 while the delay keeps
    // the full 40000.
    const REDTAX_INFO large = manager->get_redtax_delay(parent, child, 0, {});
    EXPECT_EQ(large.delay, MINMAX_DELAY(5, 6, 20, 40000));
    EXPECT_EQ(large.credit, COMPACT_MINMAX_DELAY(5, 6, 20, 32767));

    // A step without redtax data.
    msg_clear_captured();
    // The parent runs right, so this is not the step that has redtax injected; the manager must
    // report no data and return a zero delay.
    const auto [other_parent, other_child] = step(direction_is(DEV_DIRECTION_RIGHT), any_node());
    EXPECT_EQ(manager->get_redtax_delay(other_parent, other_child, 0, {}).delay, MINMAX_DELAY::zero());
    EXPECT_EQ(captured_debug_lines().back(), "Credit from parent: [0,0,0,0], No redtax");
}

TEST_F(REDTAX_TEST, InvalidDirectionsAndModeTwoAreInternalErrors)
{
    open();
    const auto [parent, child] = step(direction_is(DEV_DIRECTION_UP), direction_is(DEV_DIRECTION_UP));
    const auto mode_two = redtax_manager(2, parent, child, false);
    // Direction 1 is neither invalid, up nor down, and the message is the text of the failed
    // condition. The credit is empty, so the direction alone causes the error.
    expect_internal_error([&] { mode_two->get_redtax_delay(parent, child, 1, {}); },
                          "parent_redtax_dir==DEV_DIRECTION_INVALID || parent_redtax_dir==DEV_DIRECTION_UP || "
                          "parent_redtax_dir==DEV_DIRECTION_DOWN",
                          "TARVON");
    // Mode 2 accepts an upward parent as long as the credit is empty, and then returns the redtax
    // unchanged.
    EXPECT_EQ(mode_two->get_redtax_delay(parent, child, 3, {}).delay, MINMAX_DELAY(5, 6, 20, 30));
    // Any credit from the parent is refused in mode 2; with a valid direction, the nonzero credit
    // is all that differs from the accepted call above.
    expect_internal_error([&] { mode_two->get_redtax_delay(parent, child, 3, COMPACT_MINMAX_DELAY(1, 1, 1, 1)); },
                          "m_redtax_mode!=2", "TARVON");
}

}  // namespace
