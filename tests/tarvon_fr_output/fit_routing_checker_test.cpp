/*
 * Tests the support checker check_fit_routing, which compares a host routing with the device graph
 * and the netlist and returns its findings as text. The example design's routing must give no
 * findings, so a finding after a deliberate change comes from that change. Tests edit the routing
 * through the host's own calls, run the checker again and look for a typical phrase. Each test
 * opens its own session, so damage does not carry over.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/netlist/h/db_port_types.h"
#include "tests/support/fit_routing_checker.h"
#include "tests/support/pipe_design_session.h"

namespace {

using TEST_SUPPORT::PIPE_SESSION;

std::vector<std::string> violations_of(PIPE_SESSION& pipe)
{
    return TEST_SUPPORT::check_fit_routing(*pipe.session().get_device(), pipe.netlist(), *pipe.routing());
}

// A substring search, so tests depend on the typical phrase and not on node numbers or the full
// wording. An empty list gives false.
bool mentions(const std::vector<std::string>& violations, const std::string& text)
{
    for (const std::string& v : violations)
        if (v.find(text) != std::string::npos) return true;
    return false;
}

// The first routing element below the element of `re`'s parent chain that is a routing node, walking up.
int routing_parent(const CDB_RE_ROUTING& routing, int re)
{
    // A parent of -1 means that the top of the tree was passed. The loop steps over elements that
    // are not routing nodes, and -1 comes back if there is none above.
    int parent = routing.get_parent_re(re);
    while (parent != -1 && !routing.is_routing_re(parent)) parent = routing.get_parent_re(parent);
    return parent;
}

TEST(FitRoutingChecker, ExampleRoutingIsLegal)
{
    PIPE_SESSION pipe;
    EXPECT_EQ(violations_of(pipe), std::vector<std::string>{});
}

TEST(FitRoutingChecker, FindsEachKindOfFault)
{
    PIPE_SESSION pipe;
    CDB_RE_ROUTING& routing = *pipe.routing();
    const CDB_ATOM_ITERM* reg1_d = pipe.iterm("reg1", DB_IPORT_DATA_IN);
    const CDB_ATOM_ITERM* reg2_d = pipe.iterm("reg2", DB_IPORT_DATA_IN);
    // The sinks must exist before their ids are used to walk up the tree or to erase.
    ASSERT_NE(routing.get_valid_sink_re(reg1_d), -1);
    ASSERT_NE(routing.get_valid_sink_re(reg2_d), -1);
    const int pin1 = routing_parent(routing, routing.get_valid_sink_re(reg1_d));
    const int pin2 = routing_parent(routing, routing.get_valid_sink_re(reg2_d));
    ASSERT_NE(pin1, -1);
    ASSERT_NE(pin2, -1);

    // A wire hung below reg1's pin: no such edge, it leads nowhere, and its node may be another tree's.
    const int stray = routing.append_child(pin1, routing.get_node_id(pin2));
    std::vector<std::string> found = violations_of(pipe);
    // One misplaced element breaks three separate rules, and the checker has to report them side
    // by side without stopping at the first.
    EXPECT_TRUE(mentions(found, "no graph edge")) << testing::PrintToString(found);
    EXPECT_TRUE(mentions(found, "leads to no sink")) << testing::PrintToString(found);
    EXPECT_TRUE(mentions(found, "used by trees")) << testing::PrintToString(found);
    routing.erase(stray);
    // Shows that the erase undid the damage, so the findings of the next case belong to that case.
    ASSERT_EQ(violations_of(pipe), std::vector<std::string>{});

    // reg1's data input entered through reg2's pin; reg1's own pin now leads nowhere.
    routing.erase(routing.get_valid_sink_re(reg1_d));
    // The old sink element was erased first, so the input has a single place in the tree and the
    // finding concerns the wrong pin.
    routing.insert_sink(pin2, reg1_d, false);
    found = violations_of(pipe);
    EXPECT_TRUE(mentions(found, "entered through node")) << testing::PrintToString(found);
}

TEST(FitRoutingChecker, FindsAnUnreachedSink)
{
    PIPE_SESSION pipe;
    CDB_RE_ROUTING& routing = *pipe.routing();
    const CDB_ATOM_ITERM* reg1_d = pipe.iterm("reg1", DB_IPORT_DATA_IN);
    // Removes just the sink element and leaves the wires leading to it, so the terminal is no
    // longer reached.
    routing.erase(routing.get_valid_sink_re(reg1_d));
    const std::vector<std::string> found = violations_of(pipe);
    EXPECT_TRUE(mentions(found, "reg1")) << testing::PrintToString(found);
    EXPECT_TRUE(mentions(found, "is not reached from its driver")) << testing::PrintToString(found);
}

}  // namespace
