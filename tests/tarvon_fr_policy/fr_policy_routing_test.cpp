/*
 * Runs the real routing engine over small hand-built graphs with the fit policy plugged in, and
 * checks the order of the hook calls and the legality of the finished routes. A test first builds
 * the graph, then calls make_netlist for the nets and their budgets, and then route, which
 * assembles a policy state and gives it to the engine. The result carries the router state, whose
 * forest and stop flags the tests inspect. One test wraps the policy so that the hooks leave a
 * trace before doing their normal work.
 */
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/fr/tarvon_fr_routing_strategy.h"
#include "fitter/tarvon/h/tarvon_generic_router.h"
#include "tests/support/fr_policy_fixture.h"

namespace FR_POLICY_TEST {

namespace {

using TARVON::MINMAX_DELAY;

// The fit policy with every lifecycle hook the engine calls written to a log first.
class RECORDING_POLICY : public FIT_ROUTER::FIT_ROUTER_POLICY {
public:
    using BASE = FIT_ROUTER::FIT_ROUTER_POLICY;
    using PS = FIT_ROUTER::FR_POLICY_STATE;

    // The log belongs to the caller and must outlive the policy.
    explicit RECORDING_POLICY(std::vector<std::string>* log) : m_log(log) {}

    // The engine takes the policy type as a template parameter, so its calls find these methods by
    // name without a virtual call. A hook that is not repeated here, such as needs_reroute, goes
    // to the base and leaves no entry.
    PS update_before_iteration(TARVON::ROUTER_STATE& rs, PS ps) const
    {
        note("before_iteration " + std::to_string(rs.iteration));
        return BASE::update_before_iteration(rs, std::move(ps));
    }
    PS update_after_iteration(TARVON::ROUTER_STATE& rs, PS ps) const
    {
        note("after_iteration");
        return BASE::update_after_iteration(rs, std::move(ps));
    }
    void update_before_net(TARVON::ROUTER_STATE& rs, PS& ps) const
    {
        note("before_net " + std::to_string(rs.net_id.value));
        BASE::update_before_net(rs, ps);
    }
    void update_after_net(TARVON::ROUTER_STATE& rs, PS& ps) const
    {
        note("after_net");
        BASE::update_after_net(rs, ps);
    }
    void get_starting_points(TARVON::ROUTER_STATE& rs, PS& ps) const
    {
        note("get_starting_points");
        BASE::get_starting_points(rs, ps);
    }
    void update_before_connection(TARVON::ROUTER_STATE& rs, PS& ps) const
    {
        note("before_connection " + std::to_string(rs.sink_index));
        BASE::update_before_connection(rs, ps);
    }
    void update_after_connection(TARVON::ROUTER_STATE& rs, PS& ps) const
    {
        note("after_connection");
        BASE::update_after_connection(rs, ps);
    }
    void update_before_search(TARVON::ROUTER_STATE& rs, PS& ps) const
    {
        note("before_search");
        BASE::update_before_search(rs, ps);
    }
    void update_after_search(const PATH& path, bool better, TARVON::ROUTER_STATE& rs, PS& ps) const
    {
        // Records the engine's own verdict on the path, so the expected log also shows that the
        // first path found was taken as an improvement.
        note(better ? "after_search better" : "after_search");
        BASE::update_after_search(path, better, rs, ps);
    }
    std::pair<bool, bool> evaluate_reached_sink(TARVON::HEAP_ELEM* he, TARVON::ROUTER_STATE& rs, PS& ps) const
    {
        note("reached_sink");
        return BASE::evaluate_reached_sink(he, rs, ps);
    }

private:
    void note(std::string text) const { m_log->push_back(std::move(text)); }

    // The hooks are const but may still append, because constness covers the pointer and not the
    // vector behind it.
    std::vector<std::string>* m_log;
};

// A whole route of a fit netlist over the fake graph with the real engine.
class ROUTING_TEST : public FR_POLICY_FIXTURE {
protected:
    // Needs make_netlist to have run, since it dereferences the netlist, messages and congestion
    // objects. It builds a separate policy state and leaves the fixture's m_state unused.
    template <class POLICY>
    TARVON::ROUTER_AND_POLICY_STATE<FIT_ROUTER::FR_POLICY_STATE> route(const POLICY& policy)
    {
        const TARVON::GENERIC_ROUTER<TARVON::DEVICE_GRAPH, FIT_ROUTER::FR_NETLIST, POLICY> router(&*m_messages);
        FIT_ROUTER::FR_POLICY_STATE state(&m_graph, nullptr, &m_node_filter, &*m_netlist,
                                          &m_netlist->get_delay_budgets(), &*m_congestion, &*m_messages, nullptr,
                                          &m_strategy);
        // The state is moved into the engine and comes back inside the result, next to the router
        // state.
        return router.route_all(m_graph, *m_netlist, policy, std::move(state));
    }
    // Net n from `sources[n]` to `sinks[n]`.
    void make_netlist(const std::vector<std::pair<std::int64_t, std::int64_t>>& connections,
                      const OPTIONS& options = {})
    {
        make_state(options);
        m_netlist.emplace(&*m_messages);
        for (std::size_t n = 0; n < connections.size(); ++n) {
            const NODE_ID source{connections[n].first};
            // Output terminals are numbered from 0 and input terminals from 50, and every net has
            // one source and one sink.
            m_netlist->add_connection(FIT::make_oterm(static_cast<std::uint32_t>(n), 10, 0), {&source, 1},
                                      FIT::make_iterm(static_cast<std::uint32_t>(50 + n), 20, 0),
                                      NODE_ID{connections[n].second}, false, false);
            // Defined budgets: the fixture sums the budget statistics.
            m_netlist->get_delay_budgets().set_delay_budgets(TARVON::NET_ID{n}, 0, {TARVON::DELAY_BUDGET{0, 100000}});
        }
    }
    // Each net's route from its source to its sink, checked edge by edge; no node on two nets.
    static void expect_legal(const TARVON::ROUTING_FOREST& forest, const TARVON::DEVICE_GRAPH& graph,
                             const FIT_ROUTER::FR_NETLIST& netlist)
    {
        // Maps a node to the first net seen on it. emplace does not overwrite, so when a second
        // net brings the same node the insertion fails and the message can name both nets.
        std::map<NODE_ID, std::uint64_t> owner;
        for (std::uint64_t net = 0; net < netlist.size(); ++net) {
            for (const NODE_ID node : forest.net_nodes(TARVON::NET_ID{net})) {
                const NODE_ID parent = forest.get_parent_node(TARVON::NET_ID{net}, node);
                // The source hangs below the net's root, which is not a graph node, so there is no
                // graph edge to check for it.
                if (node != netlist.get_net(TARVON::NET_ID{net}).source_nodes.front()) {
                    EXPECT_TRUE(graph.is_children_of(node, parent)) << "net " << net << ": " << parent << "->" << node;
                }
                const auto [it, inserted] = owner.emplace(node, net);
                EXPECT_TRUE(inserted) << "node " << node << " on nets " << it->second << " and " << net;
            }
            // Without this check an empty forest would pass, as the loop above looks only at nodes
            // that are present.
            for (const NODE_ID sink : netlist.get_net(TARVON::NET_ID{net}).sink_nodes)
                EXPECT_TRUE(forest.has_node(TARVON::NET_ID{net}, sink));
        }
    }

    std::optional<FIT_ROUTER::FR_NETLIST> m_netlist;
    FIT_ROUTER::FR_ROUTING_STRATEGY m_strategy;
};

TEST_F(ROUTING_TEST, TheEngineCallsTheLifecycleHooksInOrder)
{
    m_graph.add_chain({1, 2, 20});
    make_netlist({{1, 20}});
    std::vector<std::string> log;
    const auto result = route(RECORDING_POLICY(&log));
    EXPECT_FALSE(result.router_state.stop_routing);
    // With one net, one sink and a free path, each hook appears once: the first search reaches the
    // sink and no second iteration follows.
    EXPECT_EQ(log,
              (std::vector<std::string>{"before_iteration 0", "before_net 0", "get_starting_points",
                                        "before_connection 0", "before_search", "reached_sink", "after_search better",
                                        "after_connection", "after_net", "after_iteration"}));
    // The strategy adopted for the only connection is also the one counted, once, in the
    // statistics.
    EXPECT_EQ(m_strategy.adopted_strategy, FIT_ROUTER::FR_STRATEGY::ROUTABILITY_LA_PRUNING);
    EXPECT_EQ(stat(TARVON::STRATEGY_FR_LA_PRUNING), 1);
}

// Two nets whose shortest routes share node 5; each has a detour of its own. The sinks' last wires are LAB
// lines, where their rebate maps end.
TEST_F(ROUTING_TEST, NegotiationMovesANetOffASharedNode)
{
    // Through node 5 each net needs three nodes, by its detour four. Both therefore prefer node 5
    // at first, and congestion has to make a detour the cheaper choice for one of them.
    m_graph.add_chain({1, 5, 20});
    m_graph.add_chain({2, 5, 21});
    m_graph.add_chain({1, 6, 7, 20});
    m_graph.add_chain({2, 8, 9, 21});
    // Node 5 leads into both sinks, 7 into node 20 and 9 into node 21, so each way into a sink
    // ends with a LAB line.
    for (const std::int64_t line : {5, 7, 9}) m_graph.node(line).lab_line = true;
    // The limit ends the test in bounded time if the nets never separate; the check on
    // out_of_iterations then reports it.
    make_netlist({{1, 20}, {2, 21}}, {{"tarvon_max_num_iterations", "20"}});
    const auto result = route(FIT_ROUTER::FIT_ROUTER_POLICY());
    EXPECT_FALSE(result.router_state.out_of_iterations);
    EXPECT_FALSE(result.router_state.stop_routing);
    // A legal result in iteration 0 would mean that the nets never competed for node 5, and the
    // test would show nothing about negotiation.
    EXPECT_GT(result.router_state.iteration, 0);
    expect_legal(result.router_state.routing_forest, m_graph, *m_netlist);
}

}  // namespace

}  // namespace FR_POLICY_TEST
