#include <algorithm>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "ir_route_test_support.h"

namespace IR_ROUTE_TEST {
namespace {

// The example design with crosstalk victims injected on the routing of two of its connections: the
// aggressors of each are routing nodes of other nets.
class HALO_MANAGER_TEST : public PIPE_FIXTURE {
protected:
    void SetUp() override
    {
        PIPE_FIXTURE::SetUp();
        msg_set_tag_level("TARVON", 2);
        for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms()) {
            for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
                if (routing_gids(iterm).size() >= 2 && m_arcs.size() < 2) {
                    m_arcs.push_back(iterm);
                    break;
                }
            }
        }
        ASSERT_EQ(m_arcs.size(), 2u);
    }

    void make_manager(const TARVON::INCREMENTAL_ROUTER::OPTIONS& options = {})
    {
        TARVON::INCREMENTAL_ROUTER::OPTIONS with_messages = options;
        with_messages.emplace_back("tarvon_messages", "IR_HALO");
        m_router = make_router(with_messages);
        m_run = std::make_unique<POLICY_RUN>(*m_router);
        m_halo = std::make_unique<TARVON::HALO_MANAGER>(&m_run->graph(), &m_run->congestion(), &routing(),
                                                        &m_run->messages(), m_run->options());
    }

    // Routing gids of the terminal's route, sink end first.
    std::vector<int> routing_gids(const CDB_ATOM_ITERM* iterm)
    {
        std::vector<int> gids;
        for (int re = routing().get_sink_re(iterm); re != -1; re = routing().get_parent_re(re))
            if (routing().is_routing_re(re)) gids.push_back(routing().get_re_value(re));
        return gids;
    }

    // A routing gid of the design that no route of the two arcs uses, the n-th such.
    int foreign_gid(std::size_t n)
    {
        std::vector<int> used = routing_gids(m_arcs[0]);
        const std::vector<int> second = routing_gids(m_arcs[1]);
        used.insert(used.end(), second.begin(), second.end());
        std::size_t seen = 0;
        for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms())
            for (const CDB_ATOM_ITERM* iterm : oterm->fanout())
                for (const int gid : routing_gids(iterm))
                    if (std::find(used.begin(), used.end(), gid) == used.end() && seen++ == n) return gid;
        ADD_FAILURE() << "too few routing gids";
        return -1;
    }

    void inject(int victim, int aggressor)
    {
        m_session.get_device()->get_dygr_die_info()->get_crosstalk_info()->inject_victim(victim, aggressor, 0.5f);
    }

    TARVON::NODE_ID node(int gid) { return m_run->graph().gid_to_node_id(TARVON::ROUTING_GID{gid}); }

    // Uses the nodes in one iteration's routing and lets the halo decay after it.
    void iteration_using(const std::vector<TARVON::NODE_ID>& nodes)
    {
        TARVON::ROUTING_FOREST forest;
        const TARVON::NET_ID net = TARVON::NET_ID{1};
        forest.add_net_root(net);
        for (const TARVON::NODE_ID n : nodes) forest.find_or_add_node(net, n);
        m_run->congestion().add_net_routing(0, net, forest);
        m_halo->decay_used_nodes();
        m_run->congestion().remove_net_routing(net, forest);
    }

    std::vector<const CDB_ATOM_ITERM*> m_arcs;
    std::unique_ptr<TARVON::INCREMENTAL_ROUTER> m_router;
    std::unique_ptr<POLICY_RUN> m_run;
    std::unique_ptr<TARVON::HALO_MANAGER> m_halo;
};

TEST_F(HALO_MANAGER_TEST, AggressorsOfTheArcsRoutingFormTheHaloWithTheirArcsStrength)
{
    const std::vector<int> weak_route = routing_gids(m_arcs[0]);
    const std::vector<int> strong_route = routing_gids(m_arcs[1]);
    const int a = foreign_gid(0), b = foreign_gid(1), c = foreign_gid(2), unlisted = foreign_gid(3);
    inject(weak_route.front(), a);
    inject(weak_route.back(), b);
    inject(strong_route[1], c);
    inject(strong_route[1], a);  // already in the halo: counted once

    make_manager({{"tarvon_strong_halo_strength", "3"}});
    m_halo->build_halo({{m_arcs[0], 0}, {m_arcs[1], 1}});
    const std::vector<std::string> lines = tarvon_debug_lines();
    EXPECT_TRUE(has_line(lines, "Number of near hold critical arcs: 2"));
    EXPECT_TRUE(has_line(lines, "Number of routing nodes in near hold critical arcs" +
                                    std::to_string(weak_route.size() + strong_route.size())));
    EXPECT_TRUE(has_line(lines, "Number of nodes in halo: 3"));
    for (const int gid : {a, b, c}) EXPECT_TRUE(m_halo->is_in_halo(node(gid))) << gid;
    EXPECT_FALSE(m_halo->is_in_halo(node(unlisted)));
    EXPECT_FALSE(m_halo->is_in_halo(node(weak_route.front())));  // the victim itself is not

    // Each iteration that uses a node takes one unit off: a and b (strength 2) leave after two, c
    // (strong, 3) after three; an unused node keeps its strength.
    iteration_using({node(a), node(c)});
    iteration_using({node(a), node(c)});
    EXPECT_FALSE(m_halo->is_in_halo(node(a)));
    EXPECT_TRUE(m_halo->is_in_halo(node(c)));
    EXPECT_TRUE(m_halo->is_in_halo(node(b)));
    iteration_using({node(a), node(c)});
    EXPECT_FALSE(m_halo->is_in_halo(node(c)));
    EXPECT_TRUE(m_halo->is_in_halo(node(b)));
}

TEST_F(HALO_MANAGER_TEST, NoHaloWithoutCrosstalkData)
{
    make_manager();
    m_halo->build_halo({{m_arcs[0], 1}});
    EXPECT_FALSE(has_line(tarvon_debug_lines(), "Number of nodes in halo"));
    for (const int gid : routing_gids(m_arcs[0])) EXPECT_FALSE(m_halo->is_in_halo(node(gid)));
}

}  // namespace
}  // namespace IR_ROUTE_TEST
