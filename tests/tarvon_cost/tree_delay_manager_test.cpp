// Tree delays: hop sums along the mirrored tree, a grafted search path, the sink's leaf hop, and the tree
// left as it was after every query.

#include <cstdint>
#include <memory>
#include <vector>

#include "device_graph_support.h"
#include "fitter/tarvon/h/tarvon_heap_elem_allocator.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_tree_delay_manager.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/timing/h/pti_routing_annotator.h"

namespace TARVON_COST_TEST {
namespace {

using namespace TARVON;

constexpr NET_ID NET = NET_ID{3};

class TREE_DELAY_TEST : public DEVICE_COST_TEST {
protected:
    void SetUp() override
    {
        DEVICE_COST_TEST::SetUp();
        open_device("tiny29", {});
        session().load_design(TEST_SUPPORT::example_design_path("pipe"));
        m_source = session().get_atom_netlist()->driving_oterms().front();
        m_sink = m_source->fanout().front();
        m_annotator = std::make_unique<PTI_ROUTING_ANNOTATOR>(
            nullptr, std::vector<std::shared_ptr<const TDB_TIMING_MODEL>>{}, nullptr, PTI_ROUTING_ANNOTATOR_FLAGS{});
        m_manager = std::make_unique<TREE_DELAY_MANAGER>(&graph());
        // A chain of four wires, each a fanout of the one before, and a second fanout of the second.
        std::vector<NODE_ID> fanouts;
        NODE_ID node = find_step(
                           graph(), [](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) { return g.is_wire(n); },
                           [](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) { return g.is_wire(n); })
                           ->first;
        m_chain.push_back(node);
        while (m_chain.size() < 4) {
            graph().get_fanouts(node, fanouts);
            const auto next = std::find_if(fanouts.begin(), fanouts.end(), [&](NODE_ID n) {
                return graph().is_wire(n) && std::find(m_chain.begin(), m_chain.end(), n) == m_chain.end();
            });
            ASSERT_NE(next, fanouts.end());
            node = *next;
            m_chain.push_back(node);
        }
        graph().get_fanouts(m_chain[1], fanouts);
        for (const NODE_ID n : fanouts)
            if (graph().is_wire(n) && std::find(m_chain.begin(), m_chain.end(), n) == m_chain.end()) m_branch = n;
        ASSERT_TRUE(m_branch.is_valid());
    }

    void TearDown() override
    {
        m_manager.reset();
        DEVICE_COST_TEST::TearDown();
    }

    // The state's forest holds net NET as root -> chain[0] -> ... -> chain[n - 1].
    void route_chain(std::size_t n)
    {
        m_state.routing_forest.add_net_root(NET);
        m_state.routing_forest.add_node(NET, NODE_ID{0}, m_chain[0]);
        for (std::size_t i = 1; i < n; ++i) m_state.routing_forest.add_node(NET, m_chain[i - 1], m_chain[i]);
    }

    // The delay of the step into `to` (from `from`, -1: none), straight from the host's routing annotator.
    MINMAX_DELAY step(NODE_ID from, NODE_ID to)
    {
        TDB_RE_HOP a{}, b{};
        m_annotator->get_gid_to_gid_delay(a, b, from.is_valid() ? gid(from) : -1, gid(to));
        return hop_to_minmax_delay(a) + hop_to_minmax_delay(b);
    }

    // Search elements along `nodes`, each the child of the previous one; the last is returned.
    HEAP_ELEM* path(const std::vector<NODE_ID>& nodes)
    {
        HEAP_ELEM* parent = nullptr;
        for (const NODE_ID n : nodes) {
            HEAP_ELEM* he = m_elems.allocate();
            he->node_id = n;
            he->parent = parent;
            parent = he;
        }
        return parent;
    }

    const CDB_ATOM_OTERM* m_source = nullptr;
    const CDB_ATOM_ITERM* m_sink = nullptr;
    std::unique_ptr<PTI_ROUTING_ANNOTATOR> m_annotator;
    std::unique_ptr<TREE_DELAY_MANAGER> m_manager;
    std::vector<NODE_ID> m_chain;
    NODE_ID m_branch;
    ROUTER_STATE m_state;
    HEAP_ELEM_ALLOCATOR m_elems;
};

TEST_F(TREE_DELAY_TEST, hop_sums_along_the_tree_and_a_grafted_path)
{
    route_chain(2);
    m_state.sink_node = NODE_ID{-5};
    m_manager->build_tree(m_state, NET, m_source, m_sink);
    const int tree_hops = m_manager->get_hops().get_num_re_hops();
    EXPECT_EQ(tree_hops, 3);  // the root and two routing hops

    // Nodes of the tree: the stored partial sums, the first hop under the root without a switch.
    const MINMAX_DELAY at_0 = step(INVALID_NODE_ID, m_chain[0]);
    const MINMAX_DELAY at_1 = at_0 + step(m_chain[0], m_chain[1]);
    EXPECT_EQ(m_manager->get_tree_delay(path({m_chain[0]}), m_state), at_0);
    EXPECT_EQ(m_manager->get_tree_delay(path({m_chain[0], m_chain[1]}), m_state), at_1);

    // A path grafted below the tree: every step added, nothing left behind.
    const MINMAX_DELAY at_3 = at_1 + step(m_chain[1], m_chain[2]) + step(m_chain[2], m_chain[3]);
    EXPECT_EQ(m_manager->get_tree_delay(path({m_chain[0], m_chain[1], m_chain[2], m_chain[3]}), m_state), at_3);
    EXPECT_EQ(m_manager->get_hops().get_num_re_hops(), tree_hops);
    EXPECT_EQ(m_manager->get_hop_of(m_chain[2]), -1);

    // The same path routed into the tree gives the same delay.
    route_chain(4);
    m_manager->build_tree(m_state, NET, m_source, m_sink);
    EXPECT_EQ(m_manager->get_tree_delay(path({m_chain[3]}), m_state), at_3);

    // A branch off a wire that already drives the tree is dearer than the bare step: the wire's load grows.
    const MINMAX_DELAY branch = m_manager->get_tree_delay(path({m_chain[1], m_branch}), m_state);
    EXPECT_GT(branch.max_delay(), (at_1 + step(m_chain[1], m_branch)).max_delay());
    EXPECT_EQ(m_manager->get_hops().get_num_re_hops(), 5);
}

TEST_F(TREE_DELAY_TEST, the_sink_adds_its_leaf_hop_for_one_query_only)
{
    route_chain(3);
    m_state.sink_node = m_chain[2];
    m_manager->build_tree(m_state, NET, m_source, m_sink);
    const MINMAX_DELAY at_2 =
        step(INVALID_NODE_ID, m_chain[0]) + step(m_chain[0], m_chain[1]) + step(m_chain[1], m_chain[2]);
    // The leaf hop at the sink's atom costs nothing; it is attached for the query and removed afterwards.
    EXPECT_EQ(m_manager->get_tree_delay(path({m_chain[2]}), m_state), at_2);
    EXPECT_EQ(m_manager->get_hops().get_num_re_hops(), 4);
    EXPECT_EQ(m_manager->get_hops().get_re_hop_for_iterm(m_sink), -1);

    TEST_SUPPORT::expect_internal_error(
        [this] { m_manager->get_tree_delay(path({NODE_ID{m_branch.value + 100000}}), m_state); }, "next_node",
        "TARVON");
    TEST_SUPPORT::expect_internal_error([this] { m_manager->build_tree(m_state, NET, m_source, nullptr); },
                                        "leaf_iterm != nullptr", "TARVON");
}

}  // namespace
}  // namespace TARVON_COST_TEST
