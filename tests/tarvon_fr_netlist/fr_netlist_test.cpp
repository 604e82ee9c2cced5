/*
 * Turns hand-written connection lists into router netlists and checks the nets, sinks, lookups and
 * delay budgets that result. The fixture supplies a port map and a message manager; build
 * configures the manager and passes the connections with both to make_fr_netlist. Connections are
 * grouped by source into nets and by end node into sinks, and their budgets land in a manager
 * addressed by net and sink index. Later tests cover shared nodes, special modes, rejected inputs,
 * debug names and copying.
 */
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/cfg.h"
#include "tests/support/internal_error_expect.h"

namespace {

using FIT_ROUTER::CONN_INFO;
using FIT_ROUTER::FR_NETLIST;
using FIT_ROUTER::SIMPLE_PORTMAP;
using TARVON::NET_ID;
using TARVON::NODE_ID;

// Budgets are given as 32-bit values but returned as 64-bit ones, so undefined has a different
// largest value on each side.
constexpr std::int32_t UNDEF_DB = INT_MAX;
constexpr std::int64_t UNDEF_DELAY = INT64_MAX;

FIT::OTERM oterm(std::uint32_t node) { return FIT::make_oterm(node, 10, 0); }
FIT::ITERM iterm(std::uint32_t node, std::uint16_t index = 0) { return FIT::make_iterm(node, 12, index); }

// A criticality of -1 means that none is given, so the netlist falls back to its default; the
// budgets default to undefined.
CONN_INFO connection(const FIT::OTERM& source, const FIT::ITERM& sink, float criticality = -1.0f,
                     std::int32_t min_db = UNDEF_DB, std::int32_t max_db = UNDEF_DB, bool is_global = false)
{
    CONN_INFO info;
    info.source = source;
    info.sink = sink;
    info.min_delay_budget = min_db;
    info.max_delay_budget = max_db;
    info.criticality = criticality;
    info.is_global = is_global;
    return info;
}

// Three drivers: node 1 (sources 100, 101), node 2 (source 200) and node 3, which the port map does not list.
// Sinks: terminal (n, i) ends at node 1000 + 10 n + i, except the two twin terminals of node 7, which share 1070.
SIMPLE_PORTMAP make_portmap()
{
    SIMPLE_PORTMAP portmap;
    portmap.sources[oterm(1)].push_back(NODE_ID{100});
    portmap.sources[oterm(1)].push_back(NODE_ID{101});
    portmap.sources[oterm(2)].push_back(NODE_ID{200});
    for (std::uint32_t node = 4; node <= 6; ++node) {
        // Terminal (4, 1), for example, ends at 1000 + 40 + 1 = 1041.
        for (std::uint16_t index = 0; index < 2; ++index)
            portmap.sinks[iterm(node, index)] = NODE_ID{1000 + 10 * node + index};
    }
    portmap.sinks[iterm(7, 0)] = NODE_ID{1070};
    portmap.sinks[iterm(7, 1)] = NODE_ID{1070};
    // Marks one terminal so that a test can see the mark arrive as has_second_sink on its sink.
    portmap.sixlut_iterms.insert(iterm(5, 1));
    return portmap;
}

class FR_NETLIST_TEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        cfg_clear_overrides();
        TARVON::register_detailed_router_ids(m_messages);
    }
    void TearDown() override { cfg_clear_overrides(); }

    // May be called repeatedly in one test, with the options applied afresh through configure. The
    // port map is read at the call, so a test can add terminals to it beforehand.
    FR_NETLIST build(const std::vector<CONN_INFO>& connections,
                     std::vector<std::pair<std::string, std::string>> options = {})
    {
        m_messages.configure("fit", options);
        return FIT_ROUTER::make_fr_netlist(connections, m_portmap, &m_messages);
    }

    SIMPLE_PORTMAP m_portmap = make_portmap();
    TARVON::ROUTER_SERVICES m_messages;
};

TEST_F(FR_NETLIST_TEST, EmptyListGivesNoNetsAndNoBudgets)
{
    const FR_NETLIST netlist = build({});
    EXPECT_EQ(netlist.size(), 0u);
    EXPECT_TRUE(netlist.get_net_ids().empty());
    // Asking about a net that does not exist must answer false here, not raise an error.
    EXPECT_FALSE(netlist.get_delay_budgets().has_db(NET_ID{0}, 0));
}

// Nets in order of their source's first appearance, sinks in order of their node's first appearance in the net,
// flags from the first terminal of a sink, candidate sources from the port map.
TEST_F(FR_NETLIST_TEST, GroupsConnectionsIntoNetsAndSinksInListOrder)
{
    // Source 2 appears first and becomes net 0, source 1 becomes net 1 and source 3 net 2. The
    // connections of nets 0 and 1 are interleaved, so grouping cannot rely on neighbours in the
    // list.
    const FR_NETLIST netlist = build({
        connection(oterm(2), iterm(4, 0)),
        connection(oterm(1), iterm(5, 1), 0.5f, 100, 900, true),
        connection(oterm(2), iterm(6, 0)),
        connection(oterm(1), iterm(4, 1)),
        connection(oterm(3), iterm(6, 1)),
    });
    ASSERT_EQ(netlist.size(), 3u);
    EXPECT_EQ(netlist.get_net_ids(), (std::vector<NET_ID>{NET_ID{0}, NET_ID{1}, NET_ID{2}}));

    const FR_NETLIST::NET& net0 = netlist.get_net(NET_ID{0});
    EXPECT_EQ(net0.source, oterm(2));
    EXPECT_EQ(net0.source_nodes, (std::vector<NODE_ID>{NODE_ID{200}}));
    // Connections 0 and 2 of the list, with the other net's entry between them left out.
    EXPECT_EQ(net0.sink_nodes, (std::vector<NODE_ID>{NODE_ID{1040}, NODE_ID{1060}}));
    ASSERT_EQ(net0.sinks.size(), 2u);
    EXPECT_EQ(net0.sinks[1].node, NODE_ID{1060});

    const FR_NETLIST::NET& net1 = netlist.get_net(NET_ID{1});
    EXPECT_EQ(net1.source, oterm(1));
    EXPECT_EQ(netlist.get_net_sources(NET_ID{1}), (std::vector<NODE_ID>{NODE_ID{100}, NODE_ID{101}}));
    EXPECT_EQ(net1.sink_nodes, (std::vector<NODE_ID>{NODE_ID{1051}, NODE_ID{1041}}));
    // Terminal (5, 1) is the marked one and its connection is global; the second sink of the same
    // net has neither flag, so flags belong to a sink and not to its net.
    const FR_NETLIST::SINK& twin = netlist.get_sink(NET_ID{1}, 0);
    EXPECT_TRUE(twin.has_second_sink);
    EXPECT_TRUE(twin.is_global);
    EXPECT_FALSE(netlist.get_sink(NET_ID{1}, 1).has_second_sink);
    EXPECT_FALSE(netlist.get_sink(NET_ID{1}, 1).is_global);

    EXPECT_TRUE(netlist.get_net(NET_ID{2}).source_nodes.empty()) << "a driver the port map does not list";

    const FR_NETLIST::SINK_REF* ref = netlist.find_sink(NODE_ID{1041});
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->net, 1);
    EXPECT_EQ(ref->sink, 1);
    // Node 100 is a source of net 1, and sources are not found as sinks.
    EXPECT_EQ(netlist.find_sink(NODE_ID{100}), nullptr);
    EXPECT_EQ(netlist.get_sink_iterms(NODE_ID{1060}), (std::vector<FIT::ITERM>{iterm(6, 0)}));

    // A connection names its own sink record; a connection that does not end at the node, or is out of range,
    // still finds the node's record, and a node that ends no sink has none.
    EXPECT_EQ(netlist.find_connection_sink(NET_ID{1}, 1, NODE_ID{1041}), &net1.sinks[1]);
    // Sink 1 of net 0 ends at 1060, not 1041, so the lookup goes by node and returns a record of
    // another net. Callers cannot assume that the result belongs to the net they named.
    EXPECT_EQ(netlist.find_connection_sink(NET_ID{0}, 1, NODE_ID{1041}), &net1.sinks[1]);
    EXPECT_EQ(netlist.find_connection_sink(NET_ID{7}, -1, NODE_ID{1060}), &net0.sinks[1]);
    // The connection exists, but node 100 ends no sink, so the answer is null even with valid
    // indexes.
    EXPECT_EQ(netlist.find_connection_sink(NET_ID{1}, 0, NODE_ID{100}), nullptr);

    const TARVON::DELAY_BUDGET_MANAGER& budgets = netlist.get_delay_budgets();
    EXPECT_EQ(budgets.get_arc_min_budget(NET_ID{1}, 0, 0).value(), 100);
    EXPECT_EQ(budgets.get_arc_max_budget(NET_ID{1}, 0, 0).value(), 900);
    EXPECT_FLOAT_EQ(budgets.get_criticality(NET_ID{1}, 0), 0.5f);
    EXPECT_FLOAT_EQ(budgets.get_criticality(NET_ID{0}, 0), 0.6f) << "no criticality given: the manager's default";
    EXPECT_EQ(budgets.get_number_arcs(NET_ID{0}, 1), 1);
}

// Terminals of one net that end at one node share the sink: both terminals, merged (stricter) budgets, the higher
// criticality; a later terminal without a criticality resets it to the default.
TEST_F(FR_NETLIST_TEST, TerminalsAtOneNodeShareTheSinkAndMergeTheirBudgets)
{
    struct CASE {
        float first;
        float second;
        float expected;
    };
    // The higher value wins in the first two cases. In the third the missing second value resets
    // 0.9 to the default 0.6. In the last two the first terminal starts at 0.6, so 0.2 changes
    // nothing and 0.7 raises it.
    for (const CASE& c : {CASE{0.3f, 0.8f, 0.8f}, CASE{0.8f, 0.3f, 0.8f}, CASE{0.9f, -1.0f, 0.6f},
                          CASE{-1.0f, 0.2f, 0.6f}, CASE{-1.0f, 0.7f, 0.7f}}) {
        const FR_NETLIST netlist = build({
            connection(oterm(1), iterm(7, 0), c.first, 100, 800),
            connection(oterm(1), iterm(7, 1), c.second, 300, 1200),
        });
        ASSERT_EQ(netlist.size(), 1u);
        // Asserted before the budgets are read, since they are looked up under sink 0 for both
        // terminals.
        ASSERT_EQ(netlist.get_net(NET_ID{0}).sinks.size(), 1u);
        EXPECT_EQ(netlist.get_sink_iterms(NODE_ID{1070}), (std::vector<FIT::ITERM>{iterm(7, 0), iterm(7, 1)}));
        const TARVON::DELAY_BUDGET_MANAGER& budgets = netlist.get_delay_budgets();
        EXPECT_EQ(budgets.get_number_arcs(NET_ID{0}, 0), 1);
        // The window narrows from both ends: the larger minimum of 100 and 300 is 300, and the
        // smaller maximum of 800 and 1200 is 800.
        EXPECT_EQ(budgets.get_arc_min_budget(NET_ID{0}, 0, 0).value(), 300);
        EXPECT_EQ(budgets.get_arc_max_budget(NET_ID{0}, 0, 0).value(), 800);
        EXPECT_FLOAT_EQ(budgets.get_criticality(NET_ID{0}, 0), c.expected) << c.first << " then " << c.second;
    }
}

TEST_F(FR_NETLIST_TEST, MinDelayModeGivesUndefinedBudgetsAndHighCriticality)
{
    const FR_NETLIST netlist = build(
        {
            connection(oterm(1), iterm(4, 0), 0.3f, 100, 800),
            connection(oterm(1), iterm(5, 0), -1.0f),
        },
        {{"tarvon_min_delay_mode", "on"}});
    const TARVON::DELAY_BUDGET_MANAGER& budgets = netlist.get_delay_budgets();
    // The first connection has budgets and a criticality and the second has none, yet both end up
    // the same: the mode overrides what was given. An arc is still recorded for each sink.
    for (int sink = 0; sink < 2; ++sink) {
        EXPECT_EQ(budgets.get_number_arcs(NET_ID{0}, sink), 1);
        EXPECT_EQ(budgets.get_arc_min_budget(NET_ID{0}, sink, 0).value(), UNDEF_DELAY);
        EXPECT_EQ(budgets.get_arc_max_budget(NET_ID{0}, sink, 0).value(), UNDEF_DELAY);
        EXPECT_FLOAT_EQ(budgets.get_criticality(NET_ID{0}, sink), 0.99f);
    }
}

TEST_F(FR_NETLIST_TEST, ConfiguredDefaultCriticalityAppliesToConnectionsWithoutOne)
{
    const FR_NETLIST netlist = build({connection(oterm(1), iterm(4, 0))}, {{"tarvon_default_criticality", "0.25"}});
    EXPECT_FLOAT_EQ(netlist.get_delay_budgets().get_criticality(NET_ID{0}, 0), 0.25f);
}

TEST_F(FR_NETLIST_TEST, BrokenInputsAreInternalErrors)
{
    // One value lies below the allowed range and one above it. The -1 for a missing criticality is
    // outside the range too, but other tests show that it is accepted.
    for (const float criticality : {0.005f, 1.0f}) {
        TEST_SUPPORT::expect_internal_error([&] { build({connection(oterm(1), iterm(4, 0), criticality)}); },
                                            "criticality >= 0.01f && criticality <= 0.99f", "TARVON");
    }
    // Two drivers of one sink node, and two nets whose terminals the port map does not place (both under -1).
    TEST_SUPPORT::expect_internal_error(
        [&] {
            // Both terminals end at node 1070, and a sink node may belong to one net only.
            build({connection(oterm(1), iterm(7, 0)), connection(oterm(2), iterm(7, 1))});
        },
        "same_net_id == net_id", "TARVON");
    TEST_SUPPORT::expect_internal_error(
        [&] {
            // Neither terminal of node 9 is in the port map, so both fall under the same invalid
            // node and collide in the same way.
            build({connection(oterm(1), iterm(9, 0)), connection(oterm(2), iterm(9, 1))});
        },
        "same_net_id == net_id", "TARVON");

    const FR_NETLIST netlist = build({connection(oterm(1), iterm(4, 0))});
    // The netlist has one net, so id 1 is the first one out of range.
    TEST_SUPPORT::expect_internal_error([&] { netlist.get_net(NET_ID{1}); }, "net < m_nets.size()", "TARVON");
    TEST_SUPPORT::expect_internal_error([&] { netlist.get_sink_iterms(NODE_ID{77}); }, "it!=m_sinks.end()", "TARVON");
}

TEST_F(FR_NETLIST_TEST, NamesForDebugMessages)
{
    // Added before the build, because the netlist takes its sink nodes from the port map at that
    // time.
    m_portmap.sinks[iterm(8, 0)] = NODE_ID{77};
    const FR_NETLIST netlist = build({connection(oterm(1), iterm(8, 0)), connection(oterm(2), iterm(4, 0))});
    EXPECT_EQ(netlist.get_net_name(NET_ID{1}), "1");
    // Names for bad ids are ordinary strings, not internal errors as in get_net, so a debug
    // message can be written for any of these ids.
    EXPECT_EQ(netlist.get_net_name(NET_ID{3}), "undefined_net_name:3");
    // The name runs the index and the word node together without a space, and the expected text
    // keeps that exact form.
    EXPECT_EQ(netlist.get_sink_name(NET_ID{0}, 0), "index 0node 77");
    EXPECT_EQ(netlist.get_sink_name(NET_ID{0}, 1), "bad_sink_index:1");
    EXPECT_EQ(netlist.get_sink_name(NET_ID{2}, 0), "bad_net_for_sink:2");
}

TEST_F(FR_NETLIST_TEST, CopiesAndMovesKeepEveryTable)
{
    FR_NETLIST original = build({connection(oterm(1), iterm(4, 0), 0.4f, 50, 500), connection(oterm(2), iterm(5, 0))});
    // The copy must be taken before the move, since the original's contents are not to be relied
    // on afterwards.
    const FR_NETLIST copy = original;
    const FR_NETLIST moved = std::move(original);
    for (const FR_NETLIST* netlist : {&copy, &moved}) {
        ASSERT_EQ(netlist->size(), 2u);
        // The sink lookup is checked through each object, because a copied or moved netlist must
        // find nodes in its own table and not depend on the original.
        ASSERT_NE(netlist->find_sink(NODE_ID{1050}), nullptr);
        EXPECT_EQ(netlist->find_sink(NODE_ID{1050})->net, 1);
        EXPECT_EQ(netlist->get_net(NET_ID{0}).sink_nodes, (std::vector<NODE_ID>{NODE_ID{1040}}));
        EXPECT_EQ(netlist->get_delay_budgets().get_arc_max_budget(NET_ID{0}, 0, 0).value(), 500);
        EXPECT_FLOAT_EQ(netlist->get_delay_budgets().get_criticality(NET_ID{0}, 0), 0.4f);
    }
}

}  // namespace
