#include <map>
#include <string>

#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "ir_route_test_support.h"

namespace IR_ROUTE_TEST {
namespace {

// Routes ripped-up connections and counts the searches run under each strategy.
class ROUTING_STRATEGIES_TEST : public PIPE_FIXTURE {
protected:
    // Searches per strategy name when every connection has the budget (min, max) ps.
    std::map<std::string, int> count_searches(const std::vector<CONNECTION>& connections, std::int32_t min_budget,
                                              std::int32_t max_budget,
                                              const TARVON::INCREMENTAL_ROUTER::OPTIONS& options)
    {
        auto router = make_router(options);
        for (const CONNECTION& c : connections)
            EXPECT_TRUE(router->add_connection(c.oterm, {{c.iterm, -1}}, {{min_budget, max_budget}}, 0.6f));
        router->message_manager().enable_message(TARVON::TARVON_ATTEMPTS);
        msg_set_tag_level("TARVON", 2);
        msg_clear_captured();
        router->route_all_new_connections(TARVON::IR_PARAMS());
        std::map<std::string, int> searches;
        const std::string marker = "strategy=";
        for (const std::string& line : tarvon_debug_lines()) {
            const std::size_t at = line.find(marker);
            if (at == std::string::npos) continue;
            std::string name = line.substr(at + marker.size());
            name = name.substr(0, name.find_first_of(" \n"));
            ++searches[name];
        }
        msg_clear_tag_levels();
        msg_clear_captured();
        return searches;
    }
};

TEST_F(ROUTING_STRATEGIES_TEST, SearchesEscalateByOutcome)
{
    const std::vector<CONNECTION> ripped = rip_up_connections(4);
    const CDB_RE_ROUTING ripped_routing = routing();
    const int n = static_cast<int>(ripped.size());
    using COUNTS = std::map<std::string, int>;

    // A met budget ends the connection after its first search.
    EXPECT_EQ(count_searches(ripped, 0, 5000, {}), (COUNTS{{"TIMING_DEFAULT", n}}));

    // A setup miss runs the lower A* factor as a second search; without escalation it does not.
    routing() = ripped_routing;
    EXPECT_EQ(count_searches(ripped, 0, 1, {}), (COUNTS{{"TIMING_DEFAULT", n}, {"TIMING_LOWER_ASTAR", n}}));
    routing() = ripped_routing;
    EXPECT_EQ(count_searches(ripped, 0, 1, {{"tarvon_routing_strategies", "off"}}), (COUNTS{{"TIMING_DEFAULT", n}}));

    // No route: the higher A* factor, then nothing more on this family in the first iteration.
    routing() = ripped_routing;
    EXPECT_EQ(count_searches(
                  ripped, 0, 5000,
                  {{"tarvon_max_heap_ops", "1"}, {"tarvon_exit_on_no_route", "0"}, {"tarvon_max_num_iterations", "1"}}),
              (COUNTS{{"TIMING_DEFAULT", n}, {"TIMING_HIGHER_ASTAR", n}}));
}

}  // namespace
}  // namespace IR_ROUTE_TEST
