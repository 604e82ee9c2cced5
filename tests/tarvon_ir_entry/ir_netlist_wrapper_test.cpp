/*
 * Checks a wrapper that turns atom terminals into nets with numbered sink nodes, and that can walk
 * the routing a net had before. Connections are added one at a time: the first one for a net
 * records its sources, and the later ones add sinks or join existing ones. The tests cover refused
 * conflicts, the two ways lookups treat unknown ids, messages limited to one debug net, and the
 * walk over a routing tree built by hand, which follows the tear-up state.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_options.h"
#include "fitter/tarvon/ir/tarvon_tearup_state.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "ir_test_support.h"

using namespace TARVON;
using TEST_SUPPORT::internal_error_text;
using TEST_SUPPORT::nodes;
using TEST_SUPPORT::PIPE_SESSION;

namespace {

// Holds the session, a message service without special options and five terminals. The services
// are configured in the constructor, before a test passes their address to the wrapper it builds.
struct NETLIST_FIXTURE : ::testing::Test {
    NETLIST_FIXTURE()
    {
        IR_ENTRY_TEST::set_up_router_messages(messages, {});
        chain0_q = pipe.oterm("chain0", DB_OPORT_Q);
        chain1_q = pipe.oterm("chain1", DB_OPORT_Q);
        lut7_d = pipe.iterm("lut7", DB_IPORT_DATAD);
        lut29_c = pipe.iterm("lut29", DB_IPORT_DATAC);
        chain1_d = pipe.iterm("chain1", DB_IPORT_DATA_IN);
    }

    PIPE_SESSION pipe;
    ROUTER_SERVICES messages;
    const CDB_ATOM_OTERM* chain0_q;
    const CDB_ATOM_OTERM* chain1_q;
    const CDB_ATOM_ITERM* lut7_d;
    const CDB_ATOM_ITERM* lut29_c;
    const CDB_ATOM_ITERM* chain1_d;
};

}  // namespace

TEST_F(NETLIST_FIXTURE, SinkNodesMergeByNodeAndConflictsAreRejected)
{
    // The null arguments are the previous routing and the tear-up state; recording connections
    // works without either.
    IR_NETLIST_WRAPPER netlist(nullptr, nullptr, &messages, "");
    const NET_ID net = IR_NETLIST_WRAPPER::net_id_of(chain0_q);
    // Sink indexes follow the first appearance of a node within its net: node 100 gets 0, node 200
    // gets 1, and a later terminal on node 100 gets 0 again.
    EXPECT_EQ(netlist.add_connection(chain0_q, nodes({10, 11}), lut7_d, nodes({100})),
              IR_NETLIST_WRAPPER::CONNECTION(net, 0));
    // A second sink node of the same net; its sources do not replace the first ones.
    EXPECT_EQ(netlist.add_connection(chain0_q, nodes({12}), lut29_c, nodes({200})),
              IR_NETLIST_WRAPPER::CONNECTION(net, 1));
    EXPECT_EQ(netlist.get_net_sources(net), nodes({10, 11}));
    // Another terminal on an existing sink node of the net shares its index.
    EXPECT_EQ(netlist.add_connection(chain0_q, nodes({10}), chain1_d, nodes({100})),
              IR_NETLIST_WRAPPER::CONNECTION(net, 0));
    EXPECT_EQ(netlist.get_sink_iterms(NODE_ID{100}), (std::vector<const CDB_ATOM_ITERM*>{lut7_d, chain1_d}));
    // With two terminals on the sink node, the name comes from the one added first.
    EXPECT_EQ(netlist.get_sink_name(net, 0), get_iterm_name(lut7_d));
    EXPECT_EQ(netlist.get_net(net).sink_nodes, nodes({100, 200}));

    // The sink node of another net: rejected, but the second net is recorded with its sources.
    const NET_ID other = IR_NETLIST_WRAPPER::net_id_of(chain1_q);
    // Node 200 is known to the wrapper, but as a sink of chain0's net. The lookup is by net and
    // node together, so it finds nothing for chain1.
    EXPECT_EQ(netlist.find_connection(chain1_q, NODE_ID{200}), std::nullopt);
    EXPECT_EQ(netlist.add_connection(chain1_q, nodes({30}), lut29_c, nodes({200})), std::nullopt);
    EXPECT_EQ(netlist.get_net_sources(other), nodes({30}));
    EXPECT_EQ(netlist.get_num_sinks(other), 0);
    EXPECT_EQ(netlist.get_sink_iterms(NODE_ID{200}), std::vector<const CDB_ATOM_ITERM*>{lut29_c});
    EXPECT_EQ(netlist.get_net_ids().size(), 2u);
}

TEST_F(NETLIST_FIXTURE, NamesAndLookupErrors)
{
    IR_NETLIST_WRAPPER netlist(nullptr, nullptr, &messages, "");
    const NET_ID net = IR_NETLIST_WRAPPER::net_id_of(chain0_q);
    netlist.add_connection(chain0_q, nodes({1}), lut7_d, nodes({100}));
    EXPECT_EQ(netlist.get_net_name(net), "chain0 (atom " + std::to_string(chain0_q->get_my_node()->get_id()) + ")");
    EXPECT_EQ(get_iterm_name(lut7_d), "lut7:DATAD (atom " + std::to_string(lut7_d->get_my_node()->get_id()) + ")");
    // Name queries and get_num_sinks accept unknown ids and answer with a text or 0, whereas the
    // getters that return stored data raise an internal error. Callers of those getters must know
    // that the id exists.
    EXPECT_EQ(netlist.get_net_name(NET_ID{999}), "Bad NET_ID 999");
    EXPECT_EQ(netlist.get_sink_name(NET_ID{999}, 0), "Bad NET_ID 999");
    // Both ends of the range are checked. The net has one sink, so 0 is the sole valid index and 1
    // is already out of range.
    EXPECT_EQ(netlist.get_sink_name(net, -1), "Bad sink index -1");
    EXPECT_EQ(netlist.get_sink_name(net, 1), "Bad sink index 1");
    EXPECT_EQ(netlist.get_num_sinks(NET_ID{999}), 0);
    EXPECT_EQ(internal_error_text([&] { netlist.get_net(NET_ID{999}); }), "it != m_nets.end()");
    EXPECT_EQ(internal_error_text([&] { netlist.get_sink_node(net, 1); }),
              "sink_index >= 0 && sink_index < it->second.sink_nodes.size()");
    EXPECT_EQ(internal_error_text([&] { netlist.get_sink_iterms(NODE_ID{5}); }), "it!=m_sinks.end()");
    EXPECT_EQ(internal_error_text([&] { netlist.sink_is_lut6(NODE_ID{5}); }), "it!=m_sinks.end()");
    // A known sink gets an answer where the unknown node above raised an error.
    EXPECT_FALSE(netlist.sink_is_lut6(NODE_ID{100}));
}

TEST_F(NETLIST_FIXTURE, DebugNetEnablesItsMessagesForThatNetOnly)
{
    // A separate message service is used so that the debug option is set before the wrapper is
    // built. Its value must be the full net name with the atom number, in the form get_net_name
    // returns.
    ROUTER_SERVICES debug_messages;
    IR_ENTRY_TEST::set_up_router_messages(
        debug_messages,
        {{"tarvon_ir_debug_net_name", "chain0 (atom " + std::to_string(chain0_q->get_my_node()->get_id()) + ")"}});
    IR_NETLIST_WRAPPER netlist(nullptr, nullptr, &debug_messages, IR_OPTIONS::read(debug_messages).debug_net_name);
    // The other net is added first to show that adding a connection does not by itself enable the
    // messages; it takes the net with the matching name.
    netlist.add_connection(chain1_q, nodes({1}), chain1_d, nodes({50}));
    EXPECT_FALSE(debug_messages.is_enabled(TARVON_PRINT_ROUTE));
    netlist.add_connection(chain0_q, nodes({1}), lut7_d, nodes({100}));
    const NET_ID net = IR_NETLIST_WRAPPER::net_id_of(chain0_q);
    for (const MESSAGE_ID id :
         {TARVON_STARTING_POINTS, TARVON_DUMP_HOPS, TARVON_PRINT_ROUTE, TARVON_MAIN_EXPANSION, IR_RCV}) {
        EXPECT_TRUE(debug_messages.is_enabled(id)) << id;
        EXPECT_TRUE(debug_messages.is_conditional(id)) << id;
        EXPECT_TRUE(debug_messages.get_stream(id, 0, net, 0).is_enabled()) << id;
        // The ids are now enabled for the whole service, yet conditional: a stream for a different
        // net, here the next id, stays disabled. Checking is_enabled alone would not tell the nets
        // apart.
        EXPECT_FALSE(debug_messages.get_stream(id, 0, NET_ID{net.value + 1}, 0).is_enabled()) << id;
    }
}

// A routing tree built by hand: source -> a -> {b -> c, virtual -> d, e}, then the walk with node b torn up.
TEST_F(NETLIST_FIXTURE, PreviousRoutingWalkSkipsVirtualAndTornUpSubtrees)
{
    CDB_RE_ROUTING routing(&pipe.netlist());
    // Each insert returns the position of the new element, which serves as the parent for the next
    // one. The second argument of append_child is the routing node that the walk reports.
    const int source = routing.insert_source(chain0_q);
    const int a = routing.append_child(source, 11);
    const int b = routing.append_child(a, 12);
    routing.append_child(b, 13);
    const int virtual_element = routing.insert_virtual_sink(a);
    routing.append_child(virtual_element, 14);
    // Node 15 is added after the virtual element, so the walk must skip that subtree and still
    // come back to the remaining children of a.
    routing.append_child(a, 15);

    TEARUP_STATE tearup(&routing, &messages, nullptr, nullptr);
    IR_NETLIST_WRAPPER netlist(&routing, &tearup, &messages, "");
    const NET_ID net = IR_NETLIST_WRAPPER::net_id_of(chain0_q);
    netlist.add_connection(chain0_q, nodes({1}), lut7_d, nodes({100}));
    // The range is fetched anew on every call, so the second walk starts after the node has been
    // freed.
    auto walk = [&] {
        std::vector<NODE_ID> routed;
        auto [it, end] = netlist.get_previous_routing(net);
        for (; !(it == end); ++it) routed.push_back(*it);
        return routed;
    };
    // The order is depth first, with children in insertion order. The source itself is not
    // reported, nor is node 14 below the virtual element.
    EXPECT_EQ(walk(), nodes({11, 12, 13, 15}));
    tearup.add_freed_node(NODE_ID{12});
    // Freeing node 12 also hides its child 13, which was reached through it; the sibling 15 stays.
    EXPECT_EQ(walk(), nodes({11, 15}));

    const NET_ID unrouted = IR_NETLIST_WRAPPER::net_id_of(chain1_q);
    netlist.add_connection(chain1_q, nodes({2}), chain1_d, nodes({200}));
    auto [begin, end] = netlist.get_previous_routing(unrouted);
    EXPECT_TRUE(begin == end);
    // A net with no earlier routing gives an empty range. Its end has no element behind it, so
    // dereferencing it is an error.
    EXPECT_EQ(internal_error_text([&] { *end; }), "m_pos != KGL::INVALID_ID");
    // Positions have meaning within one wrapper only, so comparing iterators of two wrappers
    // raises an error instead of answering false, even when both refer to the same routing.
    IR_NETLIST_WRAPPER other(&routing, nullptr, &messages, "");
    EXPECT_EQ(internal_error_text([&] { (void)(begin == IR_NETLIST_WRAPPER::SOURCE_ITERATOR(&other, -1)); }),
              "rhs.m_wrapper == m_wrapper");
}
