#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "graph_test_support.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"

using namespace TARVON;
using namespace TARVON_GRAPHS_TEST;

namespace {

std::map<NODE_ID, int> used_nodes(const RR_NODE_FILTER& filter)
{
    std::map<NODE_ID, int> used;
    for (const auto& [node, root] : filter.get_used_nodes()) used[node] = root;
    return used;
}

// A small routed design:
//   tree 1: lut.comb -> 11 -> 12 -> ff1.D, 12 -> 13 -> ff2.D   (rooted at an output terminal)
//   tree 2: 20 -> 21 -> ff3.D                                   (rooted at a routing node; ff3.D is driven by ff1.Q)
//   tree 3: virtual element -> 30                               (rooted at a virtual element)
struct ROUTED_DESIGN {
    ROUTED_DESIGN()
    {
        lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "top|lut");
        lut_out = netlist.get_or_create_oterm(lut, DB_OPORT_COMB_OUT, 0);
        for (const char* name : {"top|ff1", "top|ff2", "top|ff3"}) {
            CDB_ATOM_NODE* ff = netlist.create_atom(CDB_ATOM_FF, name);
            ff->set_location(7);
            ffs.push_back(ff);
            d_inputs.push_back(netlist.get_or_create_iterm(ff, DB_IPORT_DATA_IN, 0));
        }
        netlist.connect(lut_out, d_inputs[0]);
        netlist.connect(lut_out, d_inputs[1]);
        ff1_q = netlist.get_or_create_oterm(ffs[0], DB_OPORT_Q, 0);
        netlist.connect(ff1_q, d_inputs[2]);

        root1 = routing.insert_source(lut_out);
        const int n11 = routing.append_child(root1, 11);
        n12 = routing.append_child(n11, 12);
        routing.insert_sink(n12, d_inputs[0]);
        const int n13 = routing.append_child(n12, 13);
        routing.insert_sink(n13, d_inputs[1]);

        root2 = routing.append_child(-1, 20);
        const int n21 = routing.append_child(root2, 21);
        routing.insert_sink(n21, d_inputs[2]);

        root3 = routing.insert_virtual_sink(-1);
        routing.append_child(root3, 30);
    }

    CDB_ATOM_NETLIST netlist;
    CDB_RE_ROUTING routing{&netlist};
    CDB_ATOM_NODE* lut = nullptr;
    CDB_ATOM_OTERM* lut_out = nullptr;
    CDB_ATOM_OTERM* ff1_q = nullptr;
    std::vector<CDB_ATOM_NODE*> ffs;
    std::vector<CDB_ATOM_ITERM*> d_inputs;
    int root1 = -1, root2 = -1, root3 = -1, n12 = -1;
};

// The incremental router's message manager, with its router messages registered and, when given,
// the fanout limit above which a tree is preserved from the start.
struct ROUTER_MESSAGES : ROUTER_SERVICES {
    explicit ROUTER_MESSAGES(const std::string& tearup_fanout_limit = "")
    {
        register_router_messages(*this);
        if (tearup_fanout_limit.empty())
            configure("test", {});
        else
            configure("test", {{"tarvon_ir_autonomous_tearup_fanout_limit", tearup_fanout_limit}});
    }
};

const RR_NODE_FILTER::HARD_PRESERVED_PREDICATE nothing_preserved = [](CDB_ATOM_ITERM*) { return false; };

TEST(RrNodeFilter, MarksEveryRoutingNodeWithTheRootOfItsTree)
{
    ROUTED_DESIGN design;
    ROUTER_MESSAGES manager;
    RR_NODE_FILTER filter(&manager, nullptr, &design.routing, false, nothing_preserved);
    filter.mark_existing_routing(design.routing);

    const std::map<NODE_ID, int> expected = {{NODE_ID{11}, design.root1}, {NODE_ID{12}, design.root1},
                                             {NODE_ID{13}, design.root1}, {NODE_ID{20}, -1},
                                             {NODE_ID{21}, -1},           {NODE_ID{30}, -1}};
    EXPECT_EQ(used_nodes(filter), expected);
    EXPECT_TRUE(filter.is_used(NODE_ID{12}));
    EXPECT_FALSE(filter.is_used(NODE_ID{14}));

    filter.erase(NODE_ID{12});
    EXPECT_FALSE(filter.is_used(NODE_ID{12}));
    filter.set_used(NODE_ID{12}, 5);
    EXPECT_EQ(used_nodes(filter).at(NODE_ID{12}), 5);
}

TEST(RrNodeFilter, ErasedElementsAreLookedThrough)
{
    ROUTED_DESIGN design;
    design.routing.erase(design.n12);
    ROUTER_MESSAGES manager;
    RR_NODE_FILTER filter(&manager, nullptr, &design.routing, false, nothing_preserved);
    filter.mark_existing_routing(design.routing);
    EXPECT_FALSE(filter.is_used(NODE_ID{12}));
    EXPECT_TRUE(filter.is_used(NODE_ID{13}));
    EXPECT_EQ(used_nodes(filter).at(NODE_ID{13}), design.root1);
}

TEST(RrNodeFilter, RootOterms)
{
    ROUTED_DESIGN design;
    ROUTER_MESSAGES manager;
    RR_NODE_FILTER filter(&manager, nullptr, &design.routing, true, nothing_preserved);
    filter.mark_existing_routing(design.routing);
    EXPECT_EQ(filter.get_root_oterm(NODE_ID{13}), design.lut_out);
    EXPECT_EQ(filter.get_root_oterm(NODE_ID{21}), nullptr);  // its tree has no output-terminal root
    EXPECT_EQ(filter.get_root_oterm(NODE_ID{99}), nullptr);  // not used
    EXPECT_FALSE(filter.is_hard_preserved(NODE_ID{21}));
    EXPECT_FALSE(filter.is_hard_preserved(NODE_ID{99}));
}

TEST(RrNodeFilter, AutonomousRipUpNeedsItsSwitch)
{
    ROUTED_DESIGN design;
    ROUTER_MESSAGES manager;
    RR_NODE_FILTER filter(&manager, nullptr, &design.routing, false, nothing_preserved);
    filter.mark_existing_routing(design.routing);
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { filter.add_autonomous_ripup_oterm(design.lut_out); }, [&] { filter.is_hard_preserved(NODE_ID{11}); },
             [&] { filter.get_root_oterm(NODE_ID{11}); },
             [&] { filter.any_fanout_hard_preserved(design.lut_out, nothing_preserved); }})
        EXPECT_EQ(internal_error_text(action), "m_enable_autonomous_ripup");
    filter.construct_hard_preserved_oterms();  // without the switch these do nothing
    filter.clear_autonomous_ripup();
}

TEST(RrNodeFilter, SinkPortsOfASubtree)
{
    ROUTED_DESIGN design;
    ROUTER_MESSAGES manager;
    RR_NODE_FILTER filter(&manager, nullptr, &design.routing, false, nothing_preserved);
    int count = 0;
    filter.count_sink_ports(design.root1, count);
    EXPECT_EQ(count, 2);
    filter.count_sink_ports(design.n12, count);
    EXPECT_EQ(count, 4);
    filter.count_sink_ports(-1, count);
    EXPECT_EQ(count, 4);

    // A chain far deeper than a recursive walk could follow on the stack.
    int end = design.routing.append_child(-1, 1000);
    const int chain = end;
    for (int node = 1001; node < 1001 + 1000000; ++node) end = design.routing.append_child(end, node);
    design.routing.insert_sink(end, design.d_inputs[1]);
    count = 0;
    filter.count_sink_ports(chain, count);
    EXPECT_EQ(count, 1);
}

// Trees with more sinks than the fanout limit, and trees with a fanout the predicate preserves, are
// preserved from the start. A tree on a routing node is judged by the source of its first sink, but
// its nodes carry root -1, which no preserved set holds here, so they stay free to tear up.
TEST(RrNodeFilter, InitialHardPreservedTrees)
{
    struct CASE {
        int limit;
        const CDB_ATOM_ITERM* preserved_iterm;  // the predicate says yes for this input only
        bool tree1;
    };
    ROUTED_DESIGN design;
    const std::vector<CASE> cases = {
        {1000000, nullptr, false},
        {2, nullptr, false},  // tree 1 has 2 sinks: at the limit, not above it
        {1, nullptr, true},   // 2 > 1
        {0, nullptr, true},
        {1000000, design.d_inputs[1], true},  // lut.comb drives ff2.D
        {1000000, design.d_inputs[2], false},
    };
    for (const CASE& c : cases) {
        ROUTER_MESSAGES manager(std::to_string(c.limit));
        std::vector<const CDB_ATOM_ITERM*> asked;
        RR_NODE_FILTER filter(&manager, nullptr, &design.routing, true, [&](CDB_ATOM_ITERM* iterm) {
            asked.push_back(iterm);
            return iterm == c.preserved_iterm;
        });
        filter.mark_existing_routing(design.routing);
        EXPECT_EQ(filter.is_hard_preserved(NODE_ID{11}), c.tree1) << "limit " << c.limit;
        EXPECT_FALSE(filter.is_hard_preserved(NODE_ID{21})) << "limit " << c.limit;
        EXPECT_FALSE(filter.is_hard_preserved(NODE_ID{30}));
        // Every fanout of both sources, without an early stop; tree 2's source is ff1.Q, the driver of ff3.D.
        EXPECT_EQ(asked,
                  (std::vector<const CDB_ATOM_ITERM*>{design.d_inputs[0], design.d_inputs[1], design.d_inputs[2]}));
    }
}

TEST(RrNodeFilter, VirtualRootIsReported)
{
    ROUTED_DESIGN design;
    ROUTER_MESSAGES manager;
    msg_set_tag_level("TARVON", 2);
    msg_clear_captured();
    RR_NODE_FILTER filter(&manager, nullptr, &design.routing, true, nothing_preserved);
    const std::vector<MSG_RECORD> lines = msg_captured();
    const std::string expected = "Found virtual node, node_id=" + std::to_string(design.root3);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const MSG_RECORD& r) { return r.text == expected; }));
}

TEST(RrNodeFilter, BatchSourcesArePreservedUntilTheBatchEnds)
{
    ROUTED_DESIGN design;
    ROUTER_MESSAGES manager("1");  // tree 1 (two sinks) is preserved from the start
    RR_NODE_FILTER filter(&manager, nullptr, &design.routing, true, nothing_preserved);
    filter.mark_existing_routing(design.routing);
    ASSERT_TRUE(filter.is_hard_preserved(NODE_ID{12}));
    ASSERT_FALSE(filter.is_hard_preserved(NODE_ID{21}));

    // ff1.Q has no routing of its own: its batch entry is root -1, which covers the rootless trees.
    filter.add_autonomous_ripup_oterm(design.ff1_q);
    EXPECT_FALSE(filter.is_hard_preserved(NODE_ID{21}));  // only once the batch's roots are built
    filter.construct_hard_preserved_oterms();
    EXPECT_TRUE(filter.is_hard_preserved(NODE_ID{21}));
    EXPECT_TRUE(filter.is_hard_preserved(NODE_ID{30}));
    filter.clear_autonomous_ripup();
    EXPECT_FALSE(filter.is_hard_preserved(NODE_ID{21}));
    EXPECT_TRUE(filter.is_hard_preserved(NODE_ID{12}));  // the initial set stays

    ROUTER_MESSAGES unlimited;
    RR_NODE_FILTER batch_filter(&unlimited, nullptr, &design.routing, true, nothing_preserved);
    batch_filter.mark_existing_routing(design.routing);
    batch_filter.add_autonomous_ripup_oterm(design.lut_out);
    batch_filter.construct_hard_preserved_oterms();
    EXPECT_TRUE(batch_filter.is_hard_preserved(NODE_ID{12}));
    EXPECT_FALSE(batch_filter.is_hard_preserved(NODE_ID{21}));
    batch_filter.clear_autonomous_ripup();
    EXPECT_FALSE(batch_filter.is_hard_preserved(NODE_ID{12}));
}

TEST(RrNodeFilter, NewRoutingNodeTakesTheTreeOfItsParent)
{
    ROUTED_DESIGN design;
    ROUTER_MESSAGES manager;
    RR_NODE_FILTER filter(&manager, nullptr, &design.routing, false, nothing_preserved);
    filter.mark_existing_routing(design.routing);
    CDB_RE_ROUTING& routing = design.routing;

    const int below_source = routing.append_child(design.root1, 40);
    filter.mark_routing_gid_used(NODE_ID{40}, below_source, routing);
    const int below_used = routing.append_child(design.n12, 41);
    filter.mark_routing_gid_used(NODE_ID{41}, below_used, routing);
    const int top = routing.append_child(-1, 42);
    filter.mark_routing_gid_used(NODE_ID{42}, top, routing);
    const int below_virtual = routing.append_child(design.root3, 43);
    filter.mark_routing_gid_used(NODE_ID{43}, below_virtual, routing);
    const int below_sink_port =
        routing.append_child(routing.get_first_child_re(routing.get_first_child_re(design.root2)), 44);
    filter.mark_routing_gid_used(NODE_ID{44}, below_sink_port, routing);

    const std::map<NODE_ID, int> used = used_nodes(filter);
    EXPECT_EQ(used.at(NODE_ID{40}), design.root1);
    EXPECT_EQ(used.at(NODE_ID{41}), design.root1);
    EXPECT_EQ(used.at(NODE_ID{42}), -1);
    EXPECT_EQ(used.at(NODE_ID{43}), -1);
    EXPECT_EQ(used.at(NODE_ID{44}), -1);  // parent is an input port

    // A parent node not yet marked: its tree must not start at an output terminal.
    const int unmarked = routing.append_child(-1, 50);
    const int below_unmarked = routing.append_child(unmarked, 51);
    filter.mark_routing_gid_used(NODE_ID{51}, below_unmarked, routing);
    EXPECT_EQ(used_nodes(filter).at(NODE_ID{51}), -1);

    const int unmarked_in_tree1 = routing.append_child(design.root1, 60);
    const int below = routing.append_child(unmarked_in_tree1, 61);
    EXPECT_EQ(internal_error_text([&] { filter.mark_routing_gid_used(NODE_ID{61}, below, routing); }),
              "Parent routing element is missing an oterm association, breaking the pre-condition");
}

// A node below an erased kelo register belongs to the tree that drives the register's data input,
// found past the unplaced registers of a chain.
TEST(RrNodeFilter, NodeBelowAKeloRegisterBelongsToTheTreeOfItsFirstPlacedSource)
{
    ROUTED_DESIGN design;
    CDB_ATOM_NETLIST& netlist = design.netlist;
    CDB_ATOM_OTERM* driver = design.lut_out;
    for (const char* name : {"top|chain0", "top|chain1"}) {  // unplaced registers between the LUT and the kelo
        CDB_ATOM_NODE* ff = netlist.create_atom(CDB_ATOM_FF, name);
        netlist.connect(driver, netlist.get_or_create_iterm(ff, DB_IPORT_DATA_IN, 0));
        driver = netlist.get_or_create_oterm(ff, DB_OPORT_Q, 0);
    }
    CDB_ATOM_NODE* kelo = netlist.create_atom(CDB_ATOM_FF, "top|kelo");
    kelo->set_location(int(0x80000000u | 11));
    netlist.connect(driver, netlist.get_or_create_iterm(kelo, DB_IPORT_DATA_IN, 0));
    CDB_ATOM_OTERM* kelo_q = netlist.get_or_create_oterm(kelo, DB_OPORT_Q, 0);

    CDB_RE_ROUTING& routing = design.routing;
    const int kelo_element = routing.insert_source(kelo_q);
    routing.move_tree_under(design.n12, kelo_element);
    routing.erase(kelo_element);
    const int below_kelo = routing.append_child(kelo_element, 70);

    ROUTER_MESSAGES manager;
    RR_NODE_FILTER filter(&manager, nullptr, &routing, false, nothing_preserved);
    filter.mark_existing_routing(routing);
    filter.mark_routing_gid_used(NODE_ID{70}, below_kelo, routing);
    EXPECT_EQ(used_nodes(filter).at(NODE_ID{70}), design.root1);
}

// The fit router's forest: {id, kind, first child, next sibling}; roots chained by next sibling.
class FOREST : public FIT_ROUTING_FOREST_VIEW {
public:
    struct ELEMENT {
        std::int64_t id;
        std::uint8_t kind;
        int first_child, next_sibling;
    };
    explicit FOREST(std::vector<ELEMENT> elements) : m_elements(std::move(elements)) {}
    int get_first_root() const override { return m_elements.empty() ? -1 : 0; }
    std::int64_t get_id(int e) const override { return m_elements[size_t(e)].id; }
    std::uint8_t get_kind(int e) const override { return m_elements[size_t(e)].kind; }
    int get_first_child(int e) const override { return m_elements[size_t(e)].first_child; }
    int get_next_sibling(int e) const override { return m_elements[size_t(e)].next_sibling; }

private:
    std::vector<ELEMENT> m_elements;
};

TEST(RrNodeFilter, FitRouterForest)
{
    constexpr std::uint8_t TERMINAL = FIT_ROUTING_FOREST_VIEW::KIND_TERMINAL_ROOT;
    constexpr std::uint8_t NODE = FIT_ROUTING_FOREST_VIEW::KIND_ROUTING_NODE;
    constexpr std::uint8_t SINK = 1;
    const FOREST forest({
        {900, TERMINAL, 1, 4},  // root 0: a terminal; next root is 4
        {101, NODE, 2, -1},
        {102, NODE, -1, 3},
        {777, SINK, -1, -1},
        {201, NODE, 5, -1},  // root 4: a routing node
        {202, NODE, -1, -1},
    });
    RR_NODE_FILTER filter;
    filter.mark_routing_elements(forest);
    const std::map<NODE_ID, int> expected = {
        {NODE_ID{101}, 0}, {NODE_ID{102}, 0}, {NODE_ID{201}, -1}, {NODE_ID{202}, -1}};
    EXPECT_EQ(used_nodes(filter), expected);
    EXPECT_FALSE(filter.is_used(NODE_ID{777}));
    EXPECT_FALSE(filter.is_used(NODE_ID{900}));
}

}  // namespace
