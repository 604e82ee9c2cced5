/*
 * Checks the text the policy's printers write for heap elements, path metrics and node names. Each
 * test calls make_state before it asks for elements, sets the costs, delays or names it needs, and
 * compares the output with exact strings. The full form of an element gives four lines: the
 * element itself, then its Back, Local and LA metrics. Element names are only known at run time,
 * so the expected strings are built with name().
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fr_policy_fixture.h"

namespace FR_POLICY_TEST {

namespace {

using TARVON::COST;
using TARVON::MINMAX_DELAY;

class PRINTER_TEST : public FR_POLICY_FIXTURE {
protected:
    // The lines print_heap_elem writes for `he` to an enabled stream.
    std::vector<std::string> print(const TARVON::HEAP_ELEM* he)
    {
        m_messages->enable_message(TARVON::TARVON_TEST_MESSAGE);
        // Drops what setup or an earlier call left, so that an index such as print(child)[2]
        // counts from this call's first line.
        msg_clear_captured();
        {
            TARVON::MESSAGE_STREAM stream = m_messages->get_stream(TARVON::TARVON_TEST_MESSAGE);
            m_policy.print_heap_elem(stream, he, m_rs, *m_state);
        }
        // The stream's block has closed by now, so anything its destructor writes is captured too.
        return TEST_SUPPORT::captured_debug_lines();
    }
    static std::string name(const TARVON::HEAP_ELEM* he) { return TARVON::heap_elem_debug_name(he); }
};

TEST_F(PRINTER_TEST, ASourceElementHasNoLocalMetrics)
{
    make_state();
    m_graph.node(1).name = "WIRE_A";
    m_graph.lookaheads().lookaheads[NODE_ID{1}] = MINMAX_DELAY(7);
    TARVON::HEAP_ELEM* start = elem(NODE_ID{1});
    start->cost = COST(12);
    FIT_ROUTER::PATH_METRICS& metrics = FIT_ROUTER::FIT_ROUTER_POLICY::payload_of(start, m_rs);
    metrics.delay = MINMAX_DELAY(1, 2, 3, 4);
    metrics.congestion = COST(5);
    // This entry is what the ", SP" at the end of the first line reports.
    m_rs.starting_points[NODE_ID{1}] = start;
    EXPECT_EQ(print(start), (std::vector<std::string>{
                                name(start) + " 1:WIRE_A, Cost: 12, Parent: NULL, SP",
                                "  Back: [[1,2,3,4], 1 hops , 5 cost ]",
                                "  Local: N.A. (No parent)",
                                "  LA: [[7,7,7,7], 0 hops , 0 cost ]",
                            }));
}

TEST_F(PRINTER_TEST, AChildShowsItsLastHopAndAnUndefinedParentDelayMakesItUndefined)
{
    make_state();
    TARVON::HEAP_ELEM* start = elem(NODE_ID{1});
    TARVON::HEAP_ELEM* child = elem(NODE_ID{2}, start);
    child->cost = TARVON::COST::INF;
    FIT_ROUTER::FIT_ROUTER_POLICY::payload_of(start, m_rs).delay = MINMAX_DELAY(1, 1, 1, 1);
    FIT_ROUTER::FIT_ROUTER_POLICY::payload_of(start, m_rs).congestion = COST(3);
    // Local is the child's value less its parent's, part by part: 5-1, 6-1, 7-1 and 8-1 give
    // [4,5,6,7], and the cost is 10-3 = 7.
    FIT_ROUTER::FIT_ROUTER_POLICY::payload_of(child, m_rs).delay = MINMAX_DELAY(5, 6, 7, 8);
    FIT_ROUTER::FIT_ROUTER_POLICY::payload_of(child, m_rs).congestion = COST(10);
    const std::vector<std::string> lines = print(child);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], name(child) + " 2:n2, Cost: +inf, Parent: " + name(start));
    EXPECT_EQ(lines[2], "  Local: [[4,5,6,7], 1 hops , 7 cost ]");

    // One undefined part in the parent's delay turns all four parts of the difference undefined,
    // while the cost is still 10-3 = 7.
    FIT_ROUTER::FIT_ROUTER_POLICY::payload_of(start, m_rs).delay =
        MINMAX_DELAY(1, TARVON::MINMAX_DELAY::UNDEF_VALUE, 1, 1);
    EXPECT_EQ(print(child)[2], "  Local: [[undef,undef,undef,undef], 1 hops , 7 cost ]");
}

TEST_F(PRINTER_TEST, TheSimplifiedPrintKeepsTheFirstLineOnly)
{
    make_state({{"tarvon_print_route_simplified_in_fit_router", "on"}});
    // No cost is set here, so it prints as undef, and the node is not entered as a starting point,
    // so the line has no SP.
    TARVON::HEAP_ELEM* start = elem(NODE_ID{1});
    EXPECT_EQ(print(start), std::vector<std::string>{name(start) + " 1:n1, Cost: undef, Parent: NULL"});
}

TEST_F(PRINTER_TEST, DisabledStreamsGetNothingAndNodeNamesComeFromTheGraph)
{
    make_state();
    m_graph.node(4).name = "LAB_LINE_4";
    msg_clear_captured();
    // A default-constructed stream serves as the disabled one.
    TARVON::MESSAGE_STREAM disabled;
    m_policy.print_heap_elem(disabled, elem(NODE_ID{4}), m_rs, *m_state);
    FIT_ROUTER::print_path_metrics(disabled, FIT_ROUTER::PATH_METRICS{});
    EXPECT_TRUE(TEST_SUPPORT::captured_debug_lines().empty());
    std::ostringstream os;
    m_policy.print_node_name(os, NODE_ID{4}, m_rs, *m_state);
    EXPECT_EQ(os.str(), "LAB_LINE_4");
}

}  // namespace

}  // namespace FR_POLICY_TEST
