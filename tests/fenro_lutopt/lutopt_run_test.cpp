#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_fanin_edges.h"
#include "fitter/fenro/h/fenro_pr_lutopt.h"
#include "host/core/h/cfg.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/fit_routing_check.h"
#include "host/session/h/host_design.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "tests/fenro_apply/post_route_fixture.h"
#include "tests/support/load_setting_override.h"
#include "tests/support/netlist_sim_compare.h"

namespace {

// The routed model design at a 300 ps clock, where the paths into lut_b fail; each test runs one variant on
// the design's one domain.
class LutoptRun : public PostRouteDesign {
protected:
    LutoptRun() : PostRouteDesign(FENRO_STRATEGY_POST_ROUTE_KELO)
    {
        tdb->get_wns_domains(domains, false);
        EXPECT_EQ(domains.size(), 1u);
    }

    int domain_wns() { return FENRO_PR_LUTOPT::get_domain_wns(*tdb, domains.front()); }
    std::vector<std::string> lines(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO"))
            if (record.text.rfind(prefix, 0) == 0) found.push_back(record.text);
        return found;
    }
    std::vector<std::string> routing_violations() const
    {
        return check_fit_routing(*session.get_device(), *session.get_atom_netlist(), *session.get_routing()).violations;
    }
    // Whatever the variant kept: the function is the model design's, the routing breaks no rule it did not
    // break before, nothing is left pending and the domain's worst slack is no worse.
    void expect_sound_result(const FENRO_PR_LUTOPT& alg, int wns_before, const std::vector<std::string>& violations)
    {
        EXPECT_EQ(alg.num_tries(), alg.num_better() + alg.num_worse() + alg.num_fail());
        EXPECT_FALSE(tdb->has_vcm_pending_changes());
        EXPECT_EQ(amu->get_vcm_checkpoint(), 0u);
        // The model design is routed in part: a rerouted connection may only take a rule off the list.
        for (const std::string& violation : routing_violations())
            EXPECT_NE(std::find(violations.begin(), violations.end(), violation), violations.end()) << violation;
        EXPECT_GE(domain_wns(), wns_before);
        const std::unique_ptr<HOST_DESIGN> reference =
            read_design_file(TEST_SUPPORT::example_design_path("model"), *session.get_device());
        NETLIST_SIM_RUN run;
        run.cycles = 500;
        const NETLIST_SIM_COMPARISON result = compare_netlists(*reference->m_netlist, *session.get_atom_netlist(), run);
        EXPECT_TRUE(result.equal) << result.report;
    }

    std::vector<TDC_INCR_WNS_DOMAIN> domains;
};

// By default the rotation is switched off: the run changes nothing and prints nothing of its own.
TEST_F(LutoptRun, RotationIsOffByDefault)
{
    FENRO_LUT_ROT rotation(nullptr, domains.front());
    EXPECT_TRUE(rotation.Run());
    EXPECT_TRUE(lines("VM Debug: domain wns").empty());
    EXPECT_EQ(rotation.num_tries(), 0);
}

// Switched on, the rotation tries the critical LUTs of the failing domain; what it keeps reroutes legally
// and keeps the function, what it undoes leaves no trace.
TEST_F(LutoptRun, RotationKeepsOnlySoundRewrites)
{
    const TEST_SUPPORT::LOAD_SETTING_OVERRIDE on(&FENRO_LOAD_SETTINGS::fenro_disable_lut_rotation, false);
    const int before = domain_wns();
    ASSERT_LT(before, 0);
    const std::vector<std::string> violations = routing_violations();
    FENRO_LUT_ROT rotation(nullptr, domains.front());
    const int runs = rotation.get_num_runs();
    EXPECT_TRUE(rotation.Run());
    EXPECT_EQ(lines("VM Debug: domain wns = " + std::to_string(before)).size(), 1u);
    EXPECT_EQ(lines("VM Debug: implement fenro_lut_rot(").size(), 1u);
    EXPECT_EQ(rotation.get_num_runs(), runs + 1);
    EXPECT_GT(rotation.num_tries(), 0);
    EXPECT_FALSE(lines("VM Debug:   swapping 2 ").empty());
    expect_sound_result(rotation, before, violations);
}

TEST_F(LutoptRun, PairResynthesisAndInverterRemovalKeepOnlySoundRewrites)
{
    const int before = domain_wns();
    const std::vector<std::string> violations = routing_violations();
    FENRO_PR_RESYN resyn(nullptr, domains.front());
    EXPECT_TRUE(resyn.Run());
    expect_sound_result(resyn, before, violations);
    FENRO_PR_RMINV rminv(nullptr, domains.front());
    EXPECT_TRUE(rminv.Run());
    expect_sound_result(rminv, before, violations);
    EXPECT_EQ(lines("VM Debug: implement fenro_pr_resyn(").size(), 1u);
    EXPECT_EQ(lines("VM Debug: implement fenro_pr_rminv(").size(), 1u);
}

// Zero passes still print the statistics line, with every counter 0; a domain that meets timing runs no
// pass and prints none.
TEST_F(LutoptRun, PassesAndMetDomains)
{
    cfg_set_value("fenro_pr_resyn_passes", "0");
    FENRO_PR_RESYN no_pass(nullptr, domains.front());
    EXPECT_TRUE(no_pass.Run());
    EXPECT_EQ(lines("VM Debug: implement fenro_pr_resyn(").size(), 1u);
    EXPECT_NE(lines("VM Debug: implement fenro_pr_resyn(").front().find("tries 0 better 0 worse 0 fail 0"),
              std::string::npos);

    msg_clear_captured();
    tdb->get_timing_netlist()->set_clock_period(0, 100000);
    sta_full_update_timing(true);
    FENRO_PR_RMINV met(nullptr, domains.front());
    const int runs = met.get_num_runs();
    EXPECT_TRUE(met.Run());
    EXPECT_EQ(lines("VM Debug: domain wns").size(), 1u);
    EXPECT_TRUE(lines("VM Debug: implement").empty());
    EXPECT_EQ(met.get_num_runs(), runs);
}

// The enable key (the variant's name) switches a variant off on a family where it is on by default.
TEST_F(LutoptRun, EnableKeySwitchesTheVariantOff)
{
    cfg_set_value("fenro_pr_resyn", "off");
    FENRO_PR_RESYN off(nullptr, domains.front());
    EXPECT_TRUE(off.Run());
    EXPECT_TRUE(lines("VM Debug: domain wns").empty());
}

}  // namespace

namespace {

// A keeper's range holds its data fanin edges only, any other node's all of them.
TEST_F(LutoptRun, FaninEdgeRangeOfKeepersAndOtherNodes)
{
    const TDB_NETLIST& timing = *tdb->get_timing_netlist();
    int keepers = 0;
    for (int id = 0; id < timing.get_node_bound(); ++id) {
        const TDB_NODE* node = timing.get_node(id);
        if (node == nullptr) continue;
        const bool keeper = (node->get_flags() & (TDB_NODE_REGISTER_KEEPER | TDB_NODE_BLOCK_KEEPER)) != 0;
        keepers += keeper ? 1 : 0;
        std::vector<TDB_EDGE*> walked;
        for (TDB_EDGE* edge : get_fanin_edges(node, &timing)) walked.push_back(edge);
        EXPECT_EQ(walked, node->get_fanin_edges(keeper ? TDB_EDGE_FANIN_TYPE_DATA : TDB_EDGE_FANIN_TYPE_ALL)) << id;
    }
    EXPECT_GT(keepers, 0);
}

}  // namespace
