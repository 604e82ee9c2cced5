#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "host/core/h/cfg.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/dygr/h/kelo_util.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/session/h/host_session.h"
#include "tests/support/example_files.h"

namespace {

constexpr int LOCKED_SITE = static_cast<int>(0x8000371Bu);  // k3's site in the example design
constexpr int CONNECTIONS = 4;

// Each connection s<i> -> k<i> -> d<i> has a minimum-delay budget on both arcs, so that its kelo cannot
// sit right after the source.
const std::vector<TARVON::DELAY_BUDGET> BUDGETS = {{400, 6000}, {200, 6000}};

struct OUTCOME {
    std::vector<std::vector<std::uint32_t>> kelos;
    std::vector<TARVON::CONNECTION_RESULT> delays;
    bool committed = false;
};

// Routes the example kelo design's four connections on a fresh session with this many threads, checks
// what must hold of every run, and commits.
OUTCOME route_example(const std::string& threads)
{
    cfg_clear_overrides();
    HOST_SESSION session;
    session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
    session.load_design(TEST_SUPPORT::example_design_path("kelo"));
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    const DYGR_ROUTE_GRAPH* graph =
        session.get_device()->get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
    TARVON::INCREMENTAL_ROUTER router(session.get_routing(), graph, "test", {{"tarvon_num_threads", threads}}, nullptr);

    const auto pin = [&](const std::string& atom, int port) {
        return netlist.find_atom(atom)->get_input_term_by_type(port);
    };
    std::vector<std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_ITERM*>> connections;
    for (int i = 0; i < CONNECTIONS; ++i) {
        const std::string n = std::to_string(i);
        const CDB_ATOM_OTERM* source = netlist.find_atom("s" + n)->get_output_term_by_type(DB_OPORT_Q);
        const CDB_ATOM_ITERM* sink = pin("d" + n, DB_IPORT_DATA_IN);
        EXPECT_TRUE(router.add_connection(source, {{pin("k" + n, DB_IPORT_DATA_IN), -1}, {sink, -1}}, BUDGETS, 0.5f));
        connections.emplace_back(source, sink);
    }
    LCHIP_KELO_MANAGER chip(session.get_device());
    TARVON::IR_PARAMS params;
    params.m_host_kelo_manager = &chip;
    TARVON::IR_RESULT result = router.route_all_new_connections(params);
    EXPECT_TRUE(result.routing_succeeded());
    EXPECT_TRUE(result.get_no_routed_conn().empty());
    // The run's speculative registers are taken out of the chip-level manager at its end.
    EXPECT_TRUE(chip.get_placements().empty());

    OUTCOME outcome;
    const KELO::UTIL sites(session.get_device());
    const CDB_ATOM_OTERM* clock = netlist.find_atom("clk")->get_output_term_by_type(DB_OPORT_COMB_OUT);
    LCHIP_KELO_MANAGER committed_chip(session.get_device());
    for (const auto& [source, sink] : connections) {
        const std::vector<std::uint32_t> kelos = result.get_kelo_placements(source, sink);
        EXPECT_EQ(kelos.size(), 1u);
        for (const std::uint32_t gid : kelos) {
            EXPECT_TRUE(sites.is_kelo(static_cast<int>(gid), nullptr, nullptr)) << gid;
            // Legal where it is: a kelo site, taking the clock, and the only register there.
            EXPECT_TRUE(committed_chip.place(static_cast<int>(gid), clock, false, true)) << gid;
        }
        const TARVON::CONNECTION_RESULT delays = result.get_delay_estimate(source, sink);
        EXPECT_EQ(delays.arc_delays.size(), BUDGETS.size());
        for (std::size_t arc = 0; arc < delays.arc_delays.size() && arc < BUDGETS.size(); ++arc) {
            EXPECT_GE(delays.arc_delays[arc].first, BUDGETS[arc].minDB) << "arc " << arc;
            EXPECT_LE(delays.arc_delays[arc].second, BUDGETS[arc].maxDB) << "arc " << arc;
        }
        outcome.kelos.push_back(kelos);
        outcome.delays.push_back(delays);
    }
    // The locked register's connection passes its site.
    EXPECT_EQ(outcome.kelos.back(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(LOCKED_SITE)});
    outcome.committed = router.commit(std::move(result), session.get_routing());
    cfg_clear_overrides();
    return outcome;
}

}  // namespace

TEST(KeloRoad, MinimumDelayBudgetsArePassedThroughLegalKelosAlikeOnOneAndEightThreads)
{
    const OUTCOME one = route_example("1");
    EXPECT_TRUE(one.committed);
    const OUTCOME eight = route_example("-8");
    EXPECT_TRUE(eight.committed);
    EXPECT_EQ(one.kelos, eight.kelos);
    EXPECT_EQ(one.delays, eight.delays);
}
