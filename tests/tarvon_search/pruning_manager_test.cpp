// Which starting points the pruning managers keep: forward pruning along the net's tree, the fast pruning
// table and the region near the sink built from it.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_fast_pruning_table.h"
#include "fitter/tarvon/common/tarvon_pruning_manager.h"
#include "fitter/tarvon/h/tarvon_heap_elem_allocator.h"
#include "fitter/tarvon/h/tarvon_lookahead_manager.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/ir/tarvon_ir_options.h"
#include "fitter/tarvon/ir/tarvon_ir_pruning_manager.h"
#include "tests/support/fake_device_graph.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/router_debug_capture.h"

namespace TARVON_SEARCH_TEST {
using TEST_SUPPORT::FAKE_DEVICE_GRAPH;
namespace {

using namespace TARVON;

// Lookahead whose estimate is meaningful exactly for the listed nodes.
class LISTED_LOOKAHEAD : public LOOKAHEAD_MANAGER {
public:
    explicit LISTED_LOOKAHEAD(std::set<NODE_ID> nodes) : m_nodes(std::move(nodes)) {}
    MINMAX_DELAY get_lookahead(NODE_ID, NODE_ID) const override { return MINMAX_DELAY::zero(); }
    bool is_lookahead_node(NODE_ID node) const override { return m_nodes.contains(node); }

private:
    std::set<NODE_ID> m_nodes;
};

class PRUNING_TEST : public TEST_SUPPORT::ROUTER_DEBUG_CAPTURE_TEST {
protected:
    HEAP_ELEM* element(HEAP_ELEM* parent, NODE_ID node, std::uint64_t cost = 0)
    {
        HEAP_ELEM* he = m_elems.allocate();
        he->parent = parent;
        he->node_id = node;
        he->cost = COST(cost);
        return he;
    }

    // A starting point of the router state, its element's parent the given one.
    HEAP_ELEM* starting_point(HEAP_ELEM* parent, NODE_ID node, std::pair<int, int> xy)
    {
        m_graph.node(node).xy = xy;
        HEAP_ELEM* he = element(parent, node);
        m_state.starting_points[node] = he;
        return he;
    }

    static std::set<std::int64_t> nodes_of(const KTL::DENSE_HASH_SET<NODE_ID>& set)
    {
        std::set<std::int64_t> nodes;
        for (const NODE_ID n : set) nodes.insert(n.value);
        return nodes;
    }

    static std::vector<NODE_ID> nodes_of(const std::vector<HEAP_ELEM*>& elems)
    {
        std::vector<NODE_ID> nodes;
        for (const HEAP_ELEM* he : elems) nodes.push_back(he->node_id);
        return nodes;
    }

    HEAP_ELEM_ALLOCATOR m_elems;
    ROUTER_SERVICES m_messages;
    FAKE_DEVICE_GRAPH m_graph{40};
    ROUTER_STATE m_state;
};

TEST_F(PRUNING_TEST, forward_pruning_compares_with_the_best_cost_upstream)
{
    register_detailed_router_ids(m_messages);
    m_messages.configure("test", {{"tarvon_messages", "PRUNING"}});
    const LISTED_LOOKAHEAD lookahead({NODE_ID{1}, NODE_ID{3}, NODE_ID{4}, NODE_ID{11}});
    PRUNING_MANAGER fit(&m_messages);
    IR_PRUNING_MANAGER ir(&m_messages, IR_OPTIONS::read(m_messages), &lookahead, &m_graph);
    EXPECT_FLOAT_EQ(fit.get_forward_pruning_threshold(), 2.0f);

    HEAP_ELEM* root = element(nullptr, NODE_ID{0}, 10);
    EXPECT_FALSE(fit.is_forward_pruned(root, &lookahead));
    EXPECT_FALSE(ir.is_forward_pruned(root, m_state));
    EXPECT_FALSE(fit.m_heap_pruning_table[NODE_ID{0}].best_cost_upstream.is_def());
    EXPECT_FALSE(ir.get_best_cost_upstream(NODE_ID{0}).is_def());

    struct CASE {
        NODE_ID node;
        std::uint64_t cost;
        bool fit_pruned;
        bool ir_pruned;
        std::uint64_t fit_upstream;  // 0: undefined
        std::uint64_t ir_upstream;
    };
    // Each node is the child of the previous one. Threshold 2.
    const std::vector<CASE> chain = {
        {NODE_ID{1}, 50, false, false, 50, 50},   // first lookahead node: starts the minimum with its own cost
        {NODE_ID{2}, 100, false, false, 50, 50},  // not a lookahead node: inherits; exactly twice the best passes
        {NODE_ID{3}, 101, true, true, 50, 50},    // one more is pruned
        // Below a pruned node the fit manager starts afresh (the parent is off the heap); the incremental
        // manager still compares with the parent's recorded value.
        {NODE_ID{4}, 500, false, true, 500, 50},
    };
    HEAP_ELEM* parent = root;
    for (const CASE& c : chain) {
        HEAP_ELEM* he = element(parent, c.node, c.cost);
        EXPECT_EQ(fit.is_forward_pruned(he, &lookahead), c.fit_pruned) << c.node;
        EXPECT_EQ(ir.is_forward_pruned(he, m_state), c.ir_pruned) << c.node;
        const COST fit_upstream = fit.m_heap_pruning_table[c.node].best_cost_upstream;
        EXPECT_EQ(fit_upstream.is_def() ? fit_upstream.value() : 0, c.fit_upstream) << c.node;
        EXPECT_EQ(ir.get_best_cost_upstream(c.node).value(), c.ir_upstream) << c.node;
        parent = he;
    }

    // Below a root, a node without a meaningful estimate leaves the minimum undefined: nothing is pruned
    // until the path reaches a lookahead node.
    HEAP_ELEM* plain = element(root, NODE_ID{10}, 1000);
    HEAP_ELEM* far = element(plain, NODE_ID{11}, 9000);
    for (HEAP_ELEM* he : {plain, far}) {
        EXPECT_FALSE(fit.is_forward_pruned(he, &lookahead));
        EXPECT_FALSE(ir.is_forward_pruned(he, m_state));
    }
    EXPECT_EQ(ir.get_best_cost_upstream(NODE_ID{11}).value(), 9000u);

    const std::vector<std::string> lines = TEST_SUPPORT::captured_debug_lines();
    const auto has = [&lines](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has(" + Adding source node 0 n0, cost = 10"));
    EXPECT_TRUE(has("Adding node 1 n1, cost = 50, best cost upstream = UNDEF, parent = n0"));
    EXPECT_TRUE(has("Adding node 2 n2, cost = 100, best cost upstream = 50, parent = n1"));
    EXPECT_TRUE(has("Pruned node 3 n3 because of big rise in cost, cost = 101, best_cost_upstream = 50, parent = n2"));

    HEAP_ELEM* orphan = element(element(nullptr, NODE_ID{30}), NODE_ID{31}, 5);
    TEST_SUPPORT::expect_internal_error([&] { fit.is_forward_pruned(orphan, &lookahead); },
                                        "find_it != m_heap_pruning_table.end()", "TARVON");
    TEST_SUPPORT::expect_internal_error([&] { ir.is_forward_pruned(orphan, m_state); },
                                        "heap_pruning_table.find(parent_ca, parent_node_id)", "TARVON");
}

TEST_F(PRUNING_TEST, the_fast_pruning_table_answers_the_cells_around_a_position)
{
    FAST_PRUNING_TABLE table;
    m_graph.node(1).xy = {10, 10};
    m_graph.node(2).xy = {10, 10};
    m_graph.node(3).xy = {13, 7};   // corner of the 7 x 7 cells
    m_graph.node(4).xy = {14, 10};  // one cell too far
    m_graph.node(5).xy = {10, 10};
    m_graph.node(5).subgraph = SUBGRAPH_LAB_LOCAL;  // not recorded...
    m_graph.node(6).xy = {9, 9};
    m_graph.node(6).subgraph = SUBGRAPH_LAB_LOCAL;
    m_graph.node(6).lab_line = true;  // ...unless it is a LAB line
    for (const std::int64_t n : {2, 1, 3, 4, 5, 6}) table.add(element(nullptr, NODE_ID{n}), m_graph);
    table.add(element(nullptr, NODE_ID{2}), m_graph);  // a node is stored once

    EXPECT_EQ(nodes_of(table.query(10, 10)), nodes({6, 2, 1, 3}));
    EXPECT_TRUE(table.query(30, 30).empty());
    EXPECT_FALSE(table.contains_node(NODE_ID{5}));
}

TEST_F(PRUNING_TEST, the_region_near_the_sink_holds_the_paths_to_the_nearby_tree)
{
    const LISTED_LOOKAHEAD lookahead({});
    IR_PRUNING_MANAGER ir(&m_messages, IR_OPTIONS::read(m_messages), &lookahead, &m_graph);
    PRUNING_MANAGER fit(&m_messages);
    // Net 7's tree: 0 at (0, 0) -> 1 at (5, 0) -> 2 at (10, 0) -> {3 at (20, 0), 4 at (11, 1)}.
    m_state.net_id = NET_ID{7};
    HEAP_ELEM* e0 = starting_point(nullptr, NODE_ID{0}, {0, 0});
    HEAP_ELEM* e1 = starting_point(e0, NODE_ID{1}, {5, 0});
    HEAP_ELEM* e2 = starting_point(e1, NODE_ID{2}, {10, 0});
    starting_point(e2, NODE_ID{3}, {20, 0});
    starting_point(e2, NODE_ID{4}, {11, 1});

    FAST_PRUNING_TABLE table;
    FAST_PRUNE_REGION region;
    region.m_path_nodes.insert(NODE_ID{99});
    ir.set_fast_pruning(false);
    ir.set_fast_pruning_region(m_state, {10, 0}, table, region);
    EXPECT_TRUE(region.m_path_nodes.contains(NODE_ID{99}));  // fast pruning off: nothing happens

    ir.set_fast_pruning(true);
    ir.set_fast_pruning_region(m_state, {10, 0}, table, region);
    EXPECT_EQ(nodes_of(region.m_endpoint_nodes), (std::set<std::int64_t>{2, 4}));
    EXPECT_EQ(nodes_of(region.m_path_nodes), (std::set<std::int64_t>{0, 1, 2, 4}));

    // Nothing within three cells of the target: both sets empty, so every starting point is pruned.
    ir.set_fast_pruning_region(m_state, {40, 40}, table, region);
    EXPECT_TRUE(region.m_endpoint_nodes.empty());
    EXPECT_TRUE(region.m_path_nodes.empty());

    // After a connection, starting points on its best path join the table that holds the net.
    HEAP_ELEM* e5 = starting_point(e1, NODE_ID{5}, {30, 30});
    m_state.best_path = {e0, e1, e5};
    ir.update_fast_pruning_table(m_state, table);
    EXPECT_EQ(nodes_of(table.query(30, 30)), nodes({5}));
    FAST_PRUNING_TABLE untouched;
    fit.update_fast_pruning_table(m_state, m_graph, untouched);  // a table that holds no net
    EXPECT_TRUE(untouched.query(2, 0).empty());
    m_state.starting_points.erase(NODE_ID{5});

    // The fit manager builds the same region through the same table logic.
    fit.set_fast_pruning(true);
    FAST_PRUNING_TABLE fit_table;
    fit.set_fast_pruning_region(m_state, m_graph, {10, 0}, fit_table, region);
    EXPECT_EQ(nodes_of(region.m_path_nodes), (std::set<std::int64_t>{0, 1, 2, 4}));
    EXPECT_FALSE(fit.is_forward_pruning_active());
}

// Net 0 is loaded at its first search like any other, and a net searched again after the table was cleared
// (replaced by a fresh one) finds its starting points loaded again.
TEST_F(PRUNING_TEST, a_fresh_table_loads_the_starting_points_of_any_net)
{
    const LISTED_LOOKAHEAD lookahead({});
    IR_PRUNING_MANAGER ir(&m_messages, IR_OPTIONS::read(m_messages), &lookahead, &m_graph);
    PRUNING_MANAGER fit(&m_messages);
    ir.set_fast_pruning(true);
    fit.set_fast_pruning(true);
    HEAP_ELEM* root = starting_point(nullptr, NODE_ID{0}, {0, 0});
    starting_point(root, NODE_ID{1}, {1, 0});
    for (const NET_ID net : {NET_ID{0}, NET_ID{3}}) {
        m_state.net_id = net;
        for (int search = 0; search < 2; ++search) {
            SCOPED_TRACE("net " + std::to_string(net.value) + ", search after clearing " + std::to_string(search));
            FAST_PRUNING_TABLE ir_table;
            FAST_PRUNING_TABLE fit_table;
            FAST_PRUNE_REGION ir_region;
            FAST_PRUNE_REGION fit_region;
            ir.set_fast_pruning_region(m_state, {1, 0}, ir_table, ir_region);
            fit.set_fast_pruning_region(m_state, m_graph, {1, 0}, fit_table, fit_region);
            EXPECT_EQ(nodes_of(ir_region.m_endpoint_nodes), (std::set<std::int64_t>{0, 1}));
            EXPECT_EQ(nodes_of(fit_region.m_endpoint_nodes), (std::set<std::int64_t>{0, 1}));
            EXPECT_EQ(nodes_of(fit_region.m_path_nodes), (std::set<std::int64_t>{0, 1}));
        }
    }
}

}  // namespace
}  // namespace TARVON_SEARCH_TEST
