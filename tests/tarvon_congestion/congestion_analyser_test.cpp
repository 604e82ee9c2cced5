/*
 * Routes a few small nets by hand, runs the congestion analyser on them and compares its debug
 * lines, and the drawing files it leaves, with the expected ones. The fixture's configure and
 * route calls set up the shared forest, congestion and graph state, and analyse() then reports on
 * it. Nets are chosen so that the shared nodes, and with them each printed count, can be worked
 * out by hand.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "congestion_test_support.h"
#include "fitter/tarvon/common/tarvon_congestion_analyser.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "tests/support/command_output.h"
#include "tests/support/internal_error_expect.h"

namespace TARVON_CONGESTION_TEST {
namespace {

using TARVON::CONGESTION_ANALYSER;
using TARVON::NET_ID;
using TEST_SUPPORT::captured_debug_lines;
using LINES = std::vector<std::string>;

class CONGESTION_ANALYSER_TEST : public CONGESTION_TEST {
protected:
    LINES analyse(int iteration)
    {
        // Messages from set-up or from an earlier analysis are dropped here, so the answer holds
        // just the lines of this run.
        msg_clear_captured();
        CONGESTION_ANALYSER(iteration, &forest(), &mm(), &congestion(), &graph(), &m_filter).analyse();
        return captured_debug_lines();
    }

    TARVON::RR_NODE_FILTER m_filter;
};

TEST_F(CONGESTION_ANALYSER_TEST, WithoutSharedNodesOnlyTheCountsAndHeadingsAreWritten)
{
    configure(10, {{"tarvon_messages", "TARVON_CONGESTION"}});
    // Net 1 holds nodes 0, 1 and 2 and net 2 holds 3 and 4, so no node has two users and the four
    // size tables stay empty under their headings.
    route(1, 0, {{0, 1}, {1, 2}});
    route(2, 3, {{3, 4}});
    EXPECT_EQ(analyse(9),
              (LINES{"Number of congested nodes: 0", "Number of congested nets:0", "Number of net groups: 0",
                     "net set sizes:", "node set sizes:", "connected set sizes:", "adjacency group sizes:"}));
}

TEST_F(CONGESTION_ANALYSER_TEST, OneNodeSharedByThreeNets)
{
    configure(10, {{"tarvon_messages", "TARVON_CONGESTION"}});
    // Each net starts at the node of its own number and ends at node 5, the one node they share.
    // The pairs under the headings read as size, then how many sets have it: "3, 1" is one node
    // shared by three nets, and "1, 3" is three nets with one congested node each.
    for (const std::int64_t net : {7, 3, 9}) route(net, net, {{net, 5}});
    EXPECT_EQ(analyse(9), (LINES{"Number of congested nodes: 1", "Number of congested nets:3",
                                 "Number of net groups: 1", "net set sizes:", "3, 1", "node set sizes:", "1, 3",
                                 "connected set sizes:", "3, 1", "adjacency group sizes:", "1, 1"}));
}

TEST(NetGroups, JoiningGroupsKeepsTheSmallestNetAsRoot)
{
    CONGESTION_ANALYSER::NET_GROUPS groups;
    groups.unite({NET_ID{4}, NET_ID{8}});
    // Net 8 already belongs to the group rooted at 4. Joining it with 2 moves the whole group, 4
    // included, under the smaller root 2, while 11 and 12 stay apart.
    groups.unite({NET_ID{8}, NET_ID{2}});
    groups.unite({NET_ID{11}, NET_ID{12}});
    EXPECT_EQ(groups.groups, (std::map<NET_ID, std::set<NET_ID>>{{NET_ID{2}, {NET_ID{2}, NET_ID{4}, NET_ID{8}}},
                                                                 {NET_ID{11}, {NET_ID{11}, NET_ID{12}}}}));
    for (const NET_ID net : {NET_ID{2}, NET_ID{4}, NET_ID{8}}) EXPECT_EQ(groups.find(net), NET_ID{2});
    EXPECT_EQ(groups.find(NET_ID{12}), NET_ID{11});
    // A net that was never united is its own root, so find needs no earlier registration.
    EXPECT_EQ(groups.find(NET_ID{99}), NET_ID{99});
}

// Nets 1 and 2 share LAB line 10 and wire 5; below the LAB line net 1 fans out to two sinks.
class CONGESTION_DETAILS_TEST : public CONGESTION_ANALYSER_TEST {
protected:
    void build(const OPTIONS& options)
    {
        OPTIONS all = {{"tarvon_messages", "TARVON_CONGESTION"}, {"tarvon_congestion_details", "on"}};
        all.insert(all.end(), options.begin(), options.end());
        configure(20, all);
        // Node 10 is the one node marked as a LAB line. The report prints subtrees for it, but "No
        // subtree display" for node 5, which is just as congested.
        graph().node(10).lab_line = true;
        graph().node(10).name = "LAB_LINE X1Y1 I3";
        route(1, 0, {{0, 5}, {5, 10}, {10, 11}, {11, 12}, {10, 13}});
        route(2, 1, {{1, 5}, {5, 10}, {10, 14}});
    }
};

TEST_F(CONGESTION_DETAILS_TEST, GroupsListTheirNodesAndTheSubtreesBelowLabLevelNodes)
{
    build({{"tarvon_congestion_analyser_dot", "on"}});
    // Nodes 5 and 10 are each used by nets 1 and 2, hence "2, 2" for both net sets and node sets.
    // The two nets form one connected set, and the two nodes, joined by the edge 5 to 10, form one
    // adjacency group of two.
    EXPECT_EQ(analyse(5), (LINES{
                              "Number of congested nodes: 2",
                              "Number of congested nets:2",
                              "Number of net groups: 1",
                              "Congestion info for nets 1 2 ",
                              "  set of congested nodes: 5 10 ",
                              "  Node 5 n5[Congested]",
                              "    No subtree display",
                              "  Node 10 LAB_LINE X1Y1 I3[Congested]",
                              "    Subtree for net 1",
                              "      10 LAB_LINE X1Y1 I3[Congested]",
                              "         |__11 n11",
                              "         |  |__12 n12",
                              "         |__13 n13",
                              "    Subtree for net 2",
                              "      10 LAB_LINE X1Y1 I3[Congested]",
                              "         |__14 n14",
                              "net set sizes:",
                              "2, 2",
                              "node set sizes:",
                              "2, 2",
                              "connected set sizes:",
                              "2, 1",
                              "adjacency group sizes:",
                              "2, 1",
                          }));
    // Drawings are switched on explicitly here, yet iteration 5 is still too early for one.
    EXPECT_FALSE(std::filesystem::exists("tarvon_congestion_analyser_5_5.dot"));
}

TEST_F(CONGESTION_DETAILS_TEST, DrawingsFromTheSixthIterationOn)
{
    build({});
    // The drawing option is left unset, so this also shows that drawings are made by default.
    const LINES lines = analyse(6);
    // One drawing is made per congested node, 5 and 10; the file name carries the iteration and
    // then the node.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "    Create dot file"), 2);
    for (const char* file : {"tarvon_congestion_analyser_6_5.dot", "tarvon_congestion_analyser_6_10.dot"}) {
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        TEST_SUPPORT::expect_dot_renders(file);
    }
}

TEST_F(CONGESTION_DETAILS_TEST, NoDrawingsWhenSwitchedOff)
{
    build({{"tarvon_congestion_analyser_dot", "off"}});
    // Iteration 9 is late enough for drawings, so their absence comes from the option alone.
    const LINES lines = analyse(9);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "    Create dot file"), 0);
    EXPECT_FALSE(std::filesystem::exists("tarvon_congestion_analyser_9_10.dot"));
}

TEST_F(CONGESTION_ANALYSER_TEST, ADisabledMessageComputesNothingAndANullManagerIsAnError)
{
    // Node 1 is shared by both nets below, so there would be congestion to report if the message
    // were enabled.
    configure(4, {});
    route(1, 0, {{0, 1}});
    route(2, 2, {{2, 1}});
    EXPECT_TRUE(analyse(9).empty());
    // The message is still disabled here: the null manager is reported even when there is nothing
    // to write.
    TEST_SUPPORT::expect_internal_error(
        [&] { CONGESTION_ANALYSER(9, &forest(), &mm(), nullptr, &graph(), &m_filter).analyse(); },
        "m_congestion_manager", "TARVON");
}

}  // namespace
}  // namespace TARVON_CONGESTION_TEST
