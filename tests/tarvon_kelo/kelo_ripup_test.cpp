#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_iterm_info.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "tests/support/example_files.h"
#include "tests/tarvon_ir_route/ir_route_test_support.h"

namespace {

constexpr int K3_SITE = static_cast<int>(0x8000371Bu);  // the locked register's site in the example design

// The example kelo design with s3 -> k3 -> d3 routed and committed: the routing of s3's net passes k3's site,
// where k3 is a preserved kelo register.
class KeloRipup : public ::testing::Test {
protected:
    void SetUp() override
    {
        cfg_clear_overrides();
        m_session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        m_session.load_design(TEST_SUPPORT::example_design_path("kelo"));
        TARVON::INCREMENTAL_ROUTER router(m_session.get_routing(), route_graph(), "test", {}, nullptr);
        ASSERT_TRUE(router.add_connection(q("s3"), arcs_through_k3(d("d3")), {}, 0.5f));
        LCHIP_KELO_MANAGER chip(m_session.get_device());
        TARVON::IR_PARAMS params;
        params.m_host_kelo_manager = &chip;
        TARVON::IR_RESULT result = router.route_all_new_connections(params);
        ASSERT_TRUE(result.routing_succeeded());
        ASSERT_TRUE(router.commit(std::move(result), m_session.get_routing()));
    }
    void TearDown() override { cfg_clear_overrides(); }

    const DYGR_ROUTE_GRAPH* route_graph() const
    {
        return m_session.get_device()->get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
    }
    CDB_ATOM_NODE* atom(const char* name) const { return m_session.get_atom_netlist()->find_atom(name); }
    const CDB_ATOM_OTERM* q(const char* name) const { return atom(name)->get_output_term_by_type(DB_OPORT_Q); }
    const CDB_ATOM_ITERM* d(const char* name) const { return atom(name)->get_input_term_by_type(DB_IPORT_DATA_IN); }
    std::vector<TARVON::CONNECTION_ARC> arcs_through_k3(const CDB_ATOM_ITERM* sink, int k3_gid = -1) const
    {
        return {{d("k3"), k3_gid}, {sink, -1}};
    }

    HOST_SESSION m_session;
};

// When a route of the run takes a node of s3's routing, the tree is torn up and its connection handed
// back through k3: k3's site was freed, so the register leaves the chip-level manager (the re-added
// connection may place it anew); the end of the run puts it back.
TEST_F(KeloRipup, TearUpReleasesThePreservedKeloWhoseSiteItFrees)
{
    const std::vector<std::uint32_t> preserved = IR_ROUTE_TEST::routed_nodes(*m_session.get_routing(), q("s3"));
    const std::uint32_t site_node = static_cast<std::uint32_t>(K3_SITE) & 0x7FFFFFFFu;
    ASSERT_NE(std::find(preserved.begin(), preserved.end(), site_node), preserved.end());

    TARVON::INCREMENTAL_ROUTER router(m_session.get_routing(), route_graph(), "test",
                                      {{"tarvon_enable_autonomous_ripup", "1"}},
                                      [](const CDB_ATOM_ITERM*) { return false; });
    const CDB_ATOM_OTERM* clock = atom("clk")->get_output_term_by_type(DB_OPORT_COMB_OUT);
    LCHIP_KELO_MANAGER chip(m_session.get_device());
    ASSERT_TRUE(chip.place(K3_SITE, clock, false, true));  // the host holds the preserved register
    TARVON::KELO_MANAGER& kelos = *router.connection_batch().m_kelo_manager;
    kelos.set_lchip_kelo_manager(&chip);

    IR_ROUTE_TEST::POLICY_RUN run(router);
    TARVON::IR_POLICY_STATE ps = run.make_policy_state();
    std::vector<TARVON::TARVON_ITERM_INFO> handed;
    ps.m_autonomous_ripup = true;
    ps.m_ripup_candidates = [&](std::vector<TARVON::TARVON_ITERM_INFO>& infos) {
        for (TARVON::TARVON_ITERM_INFO& info : infos) {
            info.m_arcs = arcs_through_k3(info.m_iterm, K3_SITE);
            info.m_criticality = 0.5f;
            handed.push_back(info);
        }
        return true;
    };
    TARVON::ROUTER_STATE rs;
    const TARVON::NET_ID other = TARVON::IR_NETLIST_WRAPPER::net_id_of(q("s0"));
    rs.routing_forest.add_net_root(other);
    rs.routing_forest.find_or_add_node(other, TARVON::NODE_ID{preserved.front()});
    const TARVON::INCREMENTAL_ROUTER_DYGR_POLICY policy;
    policy.process_autonomous_ripup(rs, ps);

    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].m_iterm, d("d3"));
    EXPECT_TRUE(chip.get_placements().empty());
    EXPECT_EQ(kelos.get_num_kelos(TARVON::IR_NETLIST_WRAPPER::net_id_of(q("s3")), 0), 1);
    kelos.update_after_routing();
    const std::vector<LCHIP_KELO_PLACEMENT> put_back = {{K3_SITE, clock, false}};
    EXPECT_EQ(chip.get_placements(), put_back);
}

}  // namespace
