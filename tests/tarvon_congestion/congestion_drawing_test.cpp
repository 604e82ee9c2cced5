/*
 * Builds one small device graph with two nets crossing at node 10, has the analyser draw that
 * node, and checks the resulting Graphviz text piece by piece. The drawing method is called
 * directly rather than through a whole analysis, so each test picks the nets to draw. Colours, row
 * ports and edge lines are tied to sinks, which is why most expectations name a sink's number.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "congestion_test_support.h"
#include "fitter/tarvon/common/tarvon_congestion_analyser.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "tests/support/command_output.h"
#include "tests/support/scratch_dir.h"

namespace TARVON_CONGESTION_TEST {
namespace {

using TARVON::CONGESTION_ANALYSER;
using TEST_SUPPORT::captured_debug_lines;
using LINES = std::vector<std::string>;

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Node 10 is shared by nets 1 and 2. Net 1 runs 0 -> 5 -> 10 and on to sinks 12 (through 11) and 13; net 2
// runs 1 -> 5 -> 10 -> 14. Node 15 drives sink 12 in the device only.
class CONGESTION_DRAWING_TEST : public CONGESTION_TEST {
protected:
    void build(const OPTIONS& options)
    {
        configure(20, options);
        const EDGES net1 = {{0, 5}, {5, 10}, {10, 11}, {11, 12}, {10, 13}};
        const EDGES net2 = {{1, 5}, {5, 10}, {10, 14}};
        // The routed edges are entered in the device graph as well as in the nets' routing; the
        // edge from 15 below is entered in the graph alone, and so shows up as a grey one.
        for (const EDGES* edges : {&net1, &net2})
            for (const auto& [from, to] : *edges) graph().add_edge(from, to);
        graph().add_edge(15, 12);
        route(1, 0, net1);
        route(2, 1, net2);
        m_filter.set_used(TARVON::NODE_ID{11}, 0);
    }

    // The drawing of node 10 for the nets; answers the file's text.
    std::string draw(const CONGESTION_ANALYSER::NET_SET& nets, int iteration = 7)
    {
        // With set-up messages cleared, the captured lines that a test reads after draw() belong
        // to this drawing.
        msg_clear_captured();
        // The message is enabled here because the options that the tests pass to build() do not
        // name it.
        mm().enable_message(TARVON::TARVON_CONGESTION);
        CONGESTION_ANALYSER(iteration, &forest(), &mm(), &congestion(), &graph(), &m_filter)
            .write_dot_file(TARVON::NODE_ID{10}, nets);
        const std::string file = "tarvon_congestion_analyser_" + std::to_string(iteration) + "_10.dot";
        TEST_SUPPORT::expect_dot_renders(file);
        return TEST_SUPPORT::read_text_file(file);
    }

    TARVON::RR_NODE_FILTER m_filter;
};

TEST_F(CONGESTION_DRAWING_TEST, SinksGetColouredRowsAndPathsAndTheConesAreGrey)
{
    build({});
    const std::string text =
        draw({TARVON::NET_ID{1}, TARVON::NET_ID{2}, TARVON::NET_ID{3}});  // net 3 has no routing at node 10
    // Sinks are listed net by net in the order they are found, not by number: net 1 gives 13
    // before 12, then net 2 gives 14.
    EXPECT_EQ(captured_debug_lines(), (LINES{"Found sink n13", "Found sink n12", "Found sink n14", "Num sinks: 3"}));
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the file begins with these lines.
    EXPECT_EQ(text.rfind("digraph g {\nnodesep=0.03;\nnode [shape=none]\nrankdir=LR;\nsplines=polyline;\n", 0), 0u);
    // Sink 12: on net 1's path and in its own cone (border 4), net 1's colour, one row for itself.
    EXPECT_TRUE(contains(text, "12[label=<\n"
                               "  <table border=\"4\" cellborder=\"1\" cellspacing=\"0\" cellpadding=\"1\"  "
                               "bgcolor=\"#005fff\"  > \n"
                               "    <tr>\n"
                               "      <td port=\"IN\"></td>\n"
                               "      <td port=\"OUT\" align=\"left\" balign=\"left\" >\n"
                               "12 n12<BR align=\"left\" />\n"
                               "Cong cost: 100\n"
                               "      </td>\n"
                               "    </tr>\n"
                               "    <tr><td></td></tr>\n"
                               "    <tr>\n"
                               "      <td port=\"IN12\"  bgcolor=\"#005fff\" ></td>\n"
                               "      <td port=\"OUT12\"  bgcolor=\"#005fff\"  align=\"left\" balign=\"left\" >\n"
                               "Fanout: 0 / Inf\n"
                               "      </td>\n"
                               "    </tr>\n"
                               "  </table> \n"
                               "  >];\n\n"))
        << text;
    // Node 11 was marked as used in the filter by build(), which adds "Used" to its label. One net
    // on it costs 100, where node 10 with two nets costs 200.
    EXPECT_TRUE(contains(text, "11 n11<BR align=\"left\" />\nCong cost: 100, Used\n")) << text;
    // Node 10 carries the shared congestion and one row per sink below it, net by net.
    EXPECT_TRUE(contains(text, "Cong cost: 200\n")) << text;
    // The fan-out in a row is that of the sink's own net: net 1 leaves node 10 towards 11 and 13,
    // giving 2, while net 2 leaves it towards 14 alone, giving 1.
    EXPECT_TRUE(contains(text, "      <td port=\"OUT13\"  bgcolor=\"#659fff\"  align=\"left\" balign=\"left\" >\n"
                               "Fanout: 2 / Inf\n"))
        << text;
    EXPECT_TRUE(contains(text, "      <td port=\"OUT14\"  bgcolor=\"#2fffcf\"  align=\"left\" balign=\"left\" >\n"
                               "Fanout: 1 / Inf\n"))
        << text;
    // Each path edge once per sink whose path uses it; edges of no drawn path in grey.
    for (const char* line :
         {"5:OUT12 -> 10:IN12 [ color=\"#005fff\" penwidth=\"3\" ]\n",
          "5:OUT13 -> 10:IN13 [ color=\"#659fff\" penwidth=\"3\" ]\n",
          "5:OUT14 -> 10:IN14 [ color=\"#2fffcf\" penwidth=\"3\" ]\n",
          "1:OUT14 -> 5:IN14 [ color=\"#2fffcf\" penwidth=\"3\" ]\n", "15:OUT -> 12:IN [ color=grey ]\n"}) {
        EXPECT_TRUE(contains(text, line)) << line << text;
    }
    // The paths to sinks 12, 13 and 14 have 4, 3 and 3 edges, and the grey edge from 15 makes
    // eleven. The nodes are 0, 1, 5 and 10 to 15.
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 1 + 9 + 11);  // defaults, nine nodes, eleven edge lines
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
}

TEST_F(CONGESTION_DRAWING_TEST, ColourModeZeroStepsThroughTheGradientPerSink)
{
    build({{"tarvon_congestion_analyser_color", "0"}});
    // Out of 3 sinks + 2 x 3 keys + 1 = 10 steps: sinks 12 and 13 take steps 2 and 3.
    const std::string text = draw({TARVON::NET_ID{1}, TARVON::NET_ID{2}});
    EXPECT_TRUE(contains(text, "port=\"IN12\"  bgcolor=\"#005fff\"")) << text;
    // Sink 12 has the same colour in the default mode, so sink 13 is what tells the modes apart:
    // it is #659fff there.
    EXPECT_TRUE(contains(text, "port=\"IN13\"  bgcolor=\"#00c7ff\"")) << text;
}

TEST_F(CONGESTION_DRAWING_TEST, OtherColourModesLeaveTheDrawingUncoloured)
{
    build({{"tarvon_congestion_analyser_color", "2"}});
    const std::string text = draw({TARVON::NET_ID{1}, TARVON::NET_ID{2}});
    EXPECT_FALSE(contains(text, "bgcolor")) << text;
    // Without colours, path edges can still be told from the others by their width.
    EXPECT_TRUE(contains(text, "5:OUT12 -> 10:IN12 [ penwidth=\"3\" ]\n")) << text;
}

TEST_F(CONGESTION_DRAWING_TEST, ANodeWithoutChildrenInANetIsItsSinkAndLimitsShow)
{
    build({});
    // Net 3 ends at node 10, so the drawn node is itself a sink and gets a row and ports numbered
    // 10.
    route(3, 2, {{2, 10}});
    // The limit equals net 1's fan-out at this node, which shows that reaching the limit is enough
    // for the mark; net 3's fan-out of 0 stays unmarked.
    graph().node(10).fanout_limit = 2;
    const std::string text = draw({TARVON::NET_ID{1}, TARVON::NET_ID{3}});
    EXPECT_EQ(captured_debug_lines().front(), "Found sink n13");
    // Net 1's sinks 13 and 12 come first, so net 3's sink is the third line.
    EXPECT_EQ(captured_debug_lines()[2], "Found sink n10");
    EXPECT_TRUE(contains(text, "Fanout: 2 / 2 (Limit!!)")) << text;  // net 1's fan-out at node 10
    EXPECT_TRUE(contains(text, "Fanout: 0 / 2\n")) << text;          // node 10 as net 3's sink
    EXPECT_TRUE(contains(text, "2:OUT10 -> 10:IN10")) << text;
}

TEST_F(CONGESTION_DRAWING_TEST, NamesAreShortenedAndEscaped)
{
    build({});
    graph().node(10).name = "[10] LOCAL_INTERCONNECT_X  \"top\" <a> & Virtual b ALM_INPUT_SIDE";
    const std::string text = draw({TARVON::NET_ID{1}, TARVON::NET_ID{2}});
    // The bracketed number, "Virtual" and "ALM_INPUT_SIDE" are dropped, LOCAL_INTERCONNECT becomes
    // LL, and the underscore and the double space become single spaces. The quotes, angle brackets
    // and ampersand must be escaped because the label is an HTML-like one, where they would be
    // read as markup.
    EXPECT_TRUE(contains(text, "\n10  LL X &quot;top&quot; &lt;a&gt; &amp; b<BR")) << text;
}

TEST(CongestionDrawingText, IdentifiersOfNegativeNodes)
{
    // The minus sign is spelled as "Neg", which keeps the identifier a plain word in the dot
    // language.
    EXPECT_EQ(CONGESTION_ANALYSER::dot_id(TARVON::NODE_ID{-5}), "Neg5");
    EXPECT_EQ(CONGESTION_ANALYSER::dot_id(TARVON::NODE_ID{7}), "7");
    EXPECT_EQ(CONGESTION_ANALYSER::dot_port(TARVON::NODE_ID{-5}, TARVON::NODE_ID{-9}, "OUT"), "Neg5:OUTNeg9");
    // Node -1 as the sink means no sink: the port has no suffix, as on the grey edges. Other
    // negative sinks, such as -9 above, keep theirs.
    EXPECT_EQ(CONGESTION_ANALYSER::dot_port(TARVON::NODE_ID{3}, TARVON::NODE_ID{-1}, "IN"), "3:IN");
}

}  // namespace
}  // namespace TARVON_CONGESTION_TEST
