/*
 * Runs the slack allocator directly on fit router inputs prepared from the pipe design, and checks
 * the delay budgets and criticalities it gives and how it stops without a source of slow delays.
 * ALLOCATOR_ROAD sets up the session, timing netlist, routing graph and inputs that an allocator
 * needs. Tests change the allocator's switches after building the road, because its session resets
 * the host services, and before make() and run(). Budgets are then looked up by the logical port
 * of each connection's sink.
 */
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "fit_route_session.h"
#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/fr/tarvon_fit_router.h"
#include "fitter/tarvon/fr/tarvon_fr_slack_allocator.h"
#include "fitter/tarvon/h/tarvon_fit_router_shell.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"
#include "fitter/tarvon/h/tarvon_simple_lookahead_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/ktl_tie_file.h"
#include "host/fitcore/h/fit_ki.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/fti_sys.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdc_accessories.h"
#include "tests/support/internal_error_expect.h"

namespace FIT_ROUTE_TEST {
namespace {

// The example pipe design without its routing, timed, with the fit router's inputs built on the host graph.
class ALLOCATOR_ROAD {
public:
    // All members, the shell included, are constructed before this body loads the design; the
    // shell gets the routing and netlist later, through prepare_input_to_fit_router.
    ALLOCATOR_ROAD() : m_fixture("tiny29")
    {
        m_fixture.session().load_design(TEST_SUPPORT::example_design_path("pipe"), HOST_SESSION::DESIGN_ROUTING::DROP);
        // Needs the loaded design, so it follows load_design. The destructor deletes the netlist
        // again.
        create_session_timing_netlist(m_fixture.session());
        m_messages.config_manager().set_router_type("fit");
        // The router type and options are set before the graph wrapper and the managers are built
        // on these services.
        m_messages.configure("base", FIT_ROUTER::fit_option_overrides());
        m_graph = std::make_unique<TARVON::DYGR_GRAPH_WRAPPER>(&m_messages);
        auto delay = std::make_shared<TARVON::SIMPLE_DELAY_MANAGER>();
        // The explorer is built from raw pointers to the delay manager and the graph, and the
        // lookahead from one to the explorer, which fixes the order of construction. The shared
        // pointers are then handed to the graph, since the local ones end with this constructor.
        auto explorer = std::make_shared<TARVON::REVERSE_EXPLORER>(delay.get(), m_graph.get(), &m_messages);
        auto lookahead = std::make_shared<TARVON::SIMPLE_LOOKAHEAD_MANAGER>(m_graph.get(), &m_messages, explorer.get());
        m_graph->set_managers(std::move(delay), std::move(lookahead), std::move(explorer));
        // Off just while the inputs are prepared; the allocators that the tests run themselves see
        // it on.
        cfg_set_value("timing_driven_FR", "off");
        m_inputs = m_shell.prepare_input_to_fit_router(&m_fixture.routing(), m_fixture.session().get_atom_netlist(),
                                                       nullptr, 29, m_graph.get());
        cfg_set_value("timing_driven_FR", "on");
    }
    // The body of a destructor runs before the members are destroyed, so the timing netlist goes
    // while the session still exists.
    ~ALLOCATOR_ROAD() { TDB_MANAGER::get()->delete_tdb_netlist(); }

    // The allocator is given pointers into this object, so the road must outlive it. It is
    // returned as a temporary, which needs no copy or move.
    TARVON_FR_SLACK_ALLOCATOR make()
    {
        return TARVON_FR_SLACK_ALLOCATOR(&m_fixture.routing(), m_graph.get(), &m_shell);
    }
    FIT_ROUTER::FIT_ROUTER_INPUTS& inputs() { return m_inputs; }
    // Builds the key under which the allocator files a budget: node number, id of the port's host
    // symbol, and index within the port. The architecture's port id has to be translated to the
    // host symbol first.
    FIT_ROUTER::LOGICAL_PORT_KEY port_of(const FIT::ITERM& sink) const
    {
        return {sink.node.value, FIT::KI::to_ksym(m_shell.get_arch(), sink.port.id).get_id(), sink.port.index};
    }

private:
    // First in the list, so it is constructed before the other members, which then start from
    // reset host services, and destroyed after them.
    FIT_ROUTE_SESSION m_fixture;
    TARVON::ROUTER_SERVICES m_messages;
    std::unique_ptr<TARVON::DYGR_GRAPH_WRAPPER> m_graph;
    FIT_ROUTER_SHELL m_shell;
    FIT_ROUTER::FIT_ROUTER_INPUTS m_inputs;
};

}  // namespace

TEST(SlackAllocatorRoad, EveryTimedConnectionGetsBudgetsAndACriticality)
{
    ALLOCATOR_ROAD road;
    ASSERT_FALSE(road.inputs().connections.empty());
    int budgets = 0;
    int critical = 0;
    {
        TARVON_FR_SLACK_ALLOCATOR allocator = road.make();
        auto& lifetime = FTI_NETLIST_INTERNAL::FTI_NETLIST_LIFETIME_MANAGER_BASE::get_inst();
        // Setting up the road may already have acquired timing data, so the counts start from zero
        // just before the run.
        lifetime.reset_counts();
        allocator.run(road.inputs());
        // One acquire matched by one release: the run itself gives the timing netlist back.
        EXPECT_EQ(lifetime.acquired(), 1);
        EXPECT_EQ(lifetime.released(), 1);
        for (const FIT_ROUTER::CONN_INFO& connection : road.inputs().connections) {
            // A connection without a budget is skipped, not failed. The count after the loop keeps
            // this from hiding a loss: with 151 connections the halved size is 75, so at least 76
            // need a budget.
            if (!allocator.has_delay_budget(road.port_of(connection.sink))) continue;
            const TARVON_FR_DELAY_BUDGET budget = allocator.get_delay_budget(road.port_of(connection.sink));
            ++budgets;
            // The comparison adds 1 or 0, counting the connections above 0.5.
            critical += budget.criticality > 0.5f;
            // Computed criticalities lie between 0.1 and 0.99, so none is fully ignored and none
            // reaches 1.
            EXPECT_GE(budget.criticality, 0.1f);
            EXPECT_LE(budget.criticality, 0.99f);
            EXPECT_GE(budget.max_db, 0);
            EXPECT_GE(budget.min_db, 0);
        }
        // Checked while the allocator is still alive, so run() and not the destructor must have
        // detached the edge delays.
        EXPECT_EQ(tdc_get_accessories()->get_edge_delay_data(), nullptr);
    }
    // Every LUT and register input of the pipe design is timed; its failing paths make some connections critical.
    EXPECT_GT(budgets, static_cast<int>(road.inputs().connections.size()) / 2);
    EXPECT_GT(critical, 0);
}

// With both computations off, a budgeted connection still gets values: criticality 0.6 and INT_MAX
// as min_db.
TEST(SlackAllocatorRoad, SwitchedOffCriticalitiesAndHoldGiveTheDefaults)
{
    ALLOCATOR_ROAD road;
    cfg_set_value("fit_router_slack_allocator_compute_crit", "off");
    cfg_set_value("fit_router_slack_allocator_enable_hold", "off");
    TARVON_FR_SLACK_ALLOCATOR allocator = road.make();
    allocator.run(road.inputs());
    int budgets = 0;
    for (const FIT_ROUTER::CONN_INFO& connection : road.inputs().connections) {
        if (!allocator.has_delay_budget(road.port_of(connection.sink))) continue;
        ++budgets;
        const TARVON_FR_DELAY_BUDGET budget = allocator.get_delay_budget(road.port_of(connection.sink));
        EXPECT_FLOAT_EQ(budget.criticality, 0.6f);
        EXPECT_EQ(budget.min_db, INT_MAX);
    }
    // Without this, a run that gave no budgets at all would pass, because the loop would skip each
    // connection.
    EXPECT_GT(budgets, 0);
}

TEST(SlackAllocatorRoad, WithoutADelaySourceTheRunStopsAndReleasesItsData)
{
    ALLOCATOR_ROAD road;
    // The minimum-delay route is one source of slow delays and the file is the other. With this
    // off and the file not asked for, there is none.
    cfg_set_value("fit_router_slack_allocator_run_mindr", "off");
    {
        TARVON_FR_SLACK_ALLOCATOR allocator = road.make();
        // The text is the failed condition as written in the source, which is why it includes
        // false && and the inner quotes.
        EXPECT_EQ(TEST_SUPPORT::internal_error_text([&] { allocator.run(road.inputs()); }, "TARVON"),
                  "false && \"No slow ic delay in Fit Router Slack Allocator\"");
    }
    cfg_set_value("fit_router_slack_allocator_read_in_slow_ic_delays", "on");
    // Removes a file that another test may have left, so the second run finds its switch on and
    // nothing to read.
    std::filesystem::remove("VPR_ble_net_slow_ic_delays.out");
    // A second allocator on the same road: the first failure must leave the shared timing data fit
    // for another run to get as far as the file.
    TARVON_FR_SLACK_ALLOCATOR allocator = road.make();
    try {
        allocator.run(road.inputs());
        ADD_FAILURE() << "a missing slow-delay file must stop the run";
    } catch (const HOST_INPUT_ERROR& error) {
        EXPECT_EQ(std::string(error.what()),
                  "VPR_ble_net_slow_ic_delays.out: slow interconnect delays: the file does not exist (the ini "
                  "switch fit_router_slack_allocator_read_in_slow_ic_delays asks for it)");
    }
}

// Slow interconnect delays from the file of outside timing tools take the place of the minimum-delay route's.
TEST(SlackAllocatorRoad, SlowDelaysAreReadFromTheirFile)
{
    ALLOCATOR_ROAD road;
    cfg_set_value("fit_router_slack_allocator_run_mindr", "off");
    cfg_set_value("fit_router_slack_allocator_read_in_slow_ic_delays", "on");
    KTL::DENSE_HASH<int, TARVON_FR_IC_DELAY> delays;
    delays.insert(0, TARVON_FR_IC_DELAY{1e-10f, 1e-10f, 5e-11f, 5e-11f});
    KTL::tie_write_file("VPR_ble_net_slow_ic_delays.out", delays, true);
    TARVON_FR_SLACK_ALLOCATOR allocator = road.make();
    // The test passes when this returns without an exception. With the minimum-delay route off,
    // that takes the file as the delay source; the test above shows the stop without one.
    allocator.run(road.inputs());
    // Removed so that later runs in this directory do not pick up the table.
    std::filesystem::remove("VPR_ble_net_slow_ic_delays.out");
    cfg_set_value("fit_router_slack_allocator_read_in_slow_ic_delays", "off");
}

}  // namespace FIT_ROUTE_TEST
