#include <optional>

#include "ir_route_test_support.h"

namespace IR_ROUTE_TEST {
namespace {

using PATH_FIXUP_TEST = PIPE_FIXTURE;

std::size_t count_lines(const std::vector<std::string>& lines, const std::string& text)
{
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// The fix-up repairs every legal arrival's route with detours that rejoin it; the routing committed stays
// connected and unshared whichever detours were taken.
TEST_F(PATH_FIXUP_TEST, DetoursRepairRoutesAndTheRoutingStaysLegal)
{
    struct CASE {
        const char* fixup;
        TARVON::DELAY_BUDGET budget;
        // Without a hold budget a detour is taken only when it is cheaper at the same delays, which depends on
        // the route the search found first: not asked.
        std::optional<bool> expect_success;
    };
    const CASE cases[] = {{"0", {0, 3000}, false}, {"1", {0, 3000}, std::nullopt}, {"1", {1200, 100000}, true}};
    const std::vector<CONNECTION> ripped = rip_up_connections(6);
    ASSERT_EQ(ripped.size(), 6u);
    const CDB_RE_ROUTING ripped_routing = routing();
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.fixup) + " " + std::to_string(c.budget.minDB));
        routing() = ripped_routing;
        msg_clear_captured();
        msg_set_tag_level("TARVON", 2);
        auto router = make_router({{"tarvon_ir_path_fixup", c.fixup},
                                   {"tarvon_fixup_depth", "2"},
                                   {"tarvon_messages", "TARVON_PRINT_ROUTE,TARVON_PATH_FIXUP"}});
        for (const CONNECTION& conn : ripped) {
            ASSERT_TRUE(router->add_connection(conn.oterm, {{conn.iterm, -1}}, {c.budget}, 0.6f));
        }
        POLICY_RUN run(*router);
        const TARVON::IR_ENGINE_STATE state = run.route_and_commit(routing());
        EXPECT_FALSE(state.router_state.stop_routing);
        for (const CONNECTION& conn : ripped) EXPECT_TRUE(sink_is_connected(routing(), conn.oterm, conn.iterm));
        EXPECT_TRUE(no_node_shared(*m_session.get_atom_netlist(), routing()));

        const std::vector<std::string> lines = tarvon_debug_lines();
        const std::size_t fixups = count_lines(lines, "Path fixup: ");
        if (std::string(c.fixup) == "0") {
            EXPECT_EQ(fixups, 0u);
            EXPECT_EQ(count_lines(lines, "Attempting path fixup"), 0u);
            continue;
        }
        EXPECT_GE(fixups, ripped.size());
        EXPECT_EQ(count_lines(lines, "Using route from path_fixup!"), fixups);
        EXPECT_EQ(count_lines(lines, "Attempting path fixup. Hold tns="), fixups);
        if (c.expect_success) {
            EXPECT_EQ(count_lines(lines, "Path fixup: Success.") > 0, *c.expect_success);
        }
    }
}

}  // namespace
}  // namespace IR_ROUTE_TEST
