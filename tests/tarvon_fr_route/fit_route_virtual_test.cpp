#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit_route_session.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_ir_result.h"
#include "fitter/tarvon/h/tarvon_portmap_diff.h"
#include "host/core/h/cfg.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/place/h/lab_port_map.h"
#include "host/session/h/routing_ripup.h"
#include "host/vcm/h/vcm_portmap_changes.h"

namespace FIT_ROUTE_TEST {
namespace {

struct PIPE_CONNECTION {
    const CDB_ATOM_OTERM* oterm;
    const CDB_ATOM_ITERM* iterm;
};

// The example design placed on tiny29 with its routing dropped, for the fit router's defaults: pins inside the
// ALMs (virtual nodes) on.
class FIT_ROUTE_PIPE {
public:
    FIT_ROUTE_SESSION fixture{"tiny29"};

    FIT_ROUTE_PIPE()
    {
        fixture.session().load_design(TEST_SUPPORT::example_design_path("pipe"), HOST_SESSION::DESIGN_ROUTING::DROP);
    }

    CDB_RE_ROUTING& routing() { return fixture.routing(); }
    const DEV_DEVICE& device() { return *fixture.session().get_device(); }

    // Where the committed routing and the host's port map disagree: a sink not entered through the pin the port
    // map gives its terminal, a tree not leaving its source through one of the source's pins.
    std::vector<std::string> port_map_mismatches()
    {
        const U2B2_PORT_MAP_DB& port_map = *U2B2_PORT_MAP_DB::get_instance();
        const auto is_pin = [](const std::vector<U2B2_BLOCK_PORT>& pins, int gid) {
            return std::ranges::any_of(pins, [gid](const U2B2_BLOCK_PORT& pin) { return pin.m_top_level_gid == gid; });
        };
        const auto gid_of = [this](int re) { return static_cast<int>(routing().get_node_id(re) | 0x80000000u); };
        std::vector<std::string> mismatches;
        for (int re = 0; re < routing().size(); ++re) {
            if (routing().is_erased(re) || !routing().is_port_re(re)) continue;
            const int parent = routing().get_parent_re(re);
            if (const CDB_ATOM_ITERM* iterm = routing().get_port_record(re).m_iterm) {
                if (parent != -1 && !is_pin(port_map.get(iterm, U2B2_PORT_MAP_TYPE_ROUTING), gid_of(parent)))
                    mismatches.push_back(iterm->get_my_node()->get_string_hpath() + "." +
                                         iterm->get_wysiwyg_port_name());
                continue;
            }
            const CDB_ATOM_OTERM* oterm = routing().get_port_record(re).m_oterm;
            for (int child = routing().get_first_child_re(re); child != -1;
                 child = routing().get_next_sibling_re(child))
                if (!is_pin(port_map.get(oterm, U2B2_PORT_MAP_TYPE_ROUTING), gid_of(child)))
                    mismatches.push_back(oterm->get_my_node()->get_string_hpath() + " output");
        }
        return mismatches;
    }

    // The data inputs the committed routing enters through another pin of their ALM than the placement's.
    std::vector<PIPE_CONNECTION> rotated_inputs()
    {
        const LAB_PORT_MAP placement(device());
        const A2C_INTERFACE& a2c = *A2C_INTERFACE::get_instance();
        std::vector<PIPE_CONNECTION> rotated;
        for (const CDB_ATOM_OTERM* oterm : fixture.session().get_atom_netlist()->driving_oterms()) {
            for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
                const KSYM placed = placement.get_iterm_cell_port(iterm);
                const A2C_MAPPING mapping = a2c.get_atom_mapping(iterm);
                if (!placed.is_null() && !mapping.empty() && std::string(mapping.begin()->cname()) != placed.cname())
                    rotated.push_back({oterm, iterm});
            }
        }
        return rotated;
    }
};

// The example design routes from scratch with the fit router's defaults: every sink on a legal pin (the
// independent checker), the host's port map names the pins the routing uses, some inputs were moved to other
// pins of their ALM, and one and eight search threads commit the same routing.
TEST(FitRoutePipe, RoutesLegallyThroughTheAlmPinsAndTheSameAtOneAndEightThreads)
{
    std::string one_thread;
    for (const char* threads : {"1", "-8"}) {
        SCOPED_TRACE(threads);
        FIT_ROUTE_PIPE pipe;
        cfg_set_value("tarvon_num_threads", threads);
        FIT_ROUTER_SHELL shell;
        ASSERT_TRUE(shell.run());
        ASSERT_EQ(shell.get_run_statistics().size(), 1u);
        EXPECT_GT(shell.get_run_statistics().front().connections, 150);
        EXPECT_EQ(pipe.fixture.routing_violations(), std::vector<std::string>());
        EXPECT_EQ(pipe.port_map_mismatches(), std::vector<std::string>());
        EXPECT_FALSE(pipe.rotated_inputs().empty()) << "no input was routed to another pin of its ALM";
        if (one_thread.empty())
            one_thread = pipe.fixture.routing_text();
        else
            EXPECT_EQ(pipe.fixture.routing_text(), one_thread);
    }
}

// After the fit route, the incremental router reroutes the inputs the fit router moved to other pins, with pins
// inside the ALMs on, from the port map the commit left; the host takes the reroute's pin changes, and the
// routing stays legal with the port map naming its pins.
TEST(FitRoutePipe, RerouteAfterTheFitRouteFollowsTheCommittedPins)
{
    FIT_ROUTE_PIPE pipe;
    ASSERT_TRUE(FIT_ROUTER_SHELL().run());
    const std::vector<PIPE_CONNECTION> ripped = pipe.rotated_inputs();
    ASSERT_GE(ripped.size(), 2u);
    for (const PIPE_CONNECTION& c : ripped) ASSERT_FALSE(rip_up_connection_routing(pipe.routing(), c.iterm).empty());

    const DYGR_ROUTE_GRAPH* graph =
        pipe.device().get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
    TARVON::INCREMENTAL_ROUTER router(&pipe.routing(), graph, "test", {{"tarvon_enable_virtual_nodes", "on"}}, nullptr);
    for (const PIPE_CONNECTION& c : ripped)
        ASSERT_TRUE(router.add_connection(c.oterm, {{c.iterm, -1}}, {{0, 3000}}, 0.6f));
    const TARVON::IR_RESULT result = router.route_all_new_connections(TARVON::IR_PARAMS());
    ASSERT_TRUE(result.routing_acceptable());
    ASSERT_TRUE(router.commit(result, &pipe.routing()));
    ASSERT_NE(result.get_portmap_diff(), nullptr);
    apply_sink_portmap_changes(*result.get_portmap_diff(), *A2C_INTERFACE::get_instance());

    EXPECT_EQ(pipe.fixture.routing_violations(), std::vector<std::string>());
    EXPECT_EQ(pipe.port_map_mismatches(), std::vector<std::string>());
}

}  // namespace
}  // namespace FIT_ROUTE_TEST
