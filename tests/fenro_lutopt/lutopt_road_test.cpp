#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_design.h"
#include "host/session/h/host_session.h"
#include "tests/support/command_output.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/example_files.h"
#include "tests/support/netlist_sim_compare.h"
#include "tests/support/scratch_dir.h"

namespace {

using TEST_SUPPORT::estimated_wns;

// The driver's Post Route phase on the routed structures example, with the input rotation switched on and the
// try lines shown; the design as the phase leaves it is written to "post.net".
TEST(LutoptRoad, PostRouteRewritesLutsPerFailingDomainAndKeepsTheFunction)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("lutopt_road");
    std::string settings = TEST_SUPPORT::read_text_file(TEST_SUPPORT::example_path("ostrel.ini"));
    const std::size_t level = settings.find("FENRO:1");
    if (level != std::string::npos) settings.replace(level, 7, "FENRO:2");
    const std::string ini = scratch.write("road.ini", settings + "\nfenro_disable_lut_rotation = off\n");
    const std::string written = scratch.file("post.net");
    const std::string errors = scratch.file("errors.txt");
    int status = -1;
    const std::string out = TEST_SUPPORT::command_output(
        "cd '" + scratch.path().string() + "' && OSTREL_INI='" + ini + "' '" + OSTREL_BINARY_DIR +
            "/ostrel_host_driver' --device '" + TEST_SUPPORT::example_device_path("tiny29") + "' --design '" +
            TEST_SUPPORT::example_design_path("structures") + "' --flow post --write-design '" + written +
            "' 2> '" + errors + "'",
        status);
    ASSERT_EQ(status, 0) << TEST_SUPPORT::read_text_file(errors) << out;

    // Each variant ran on the failing domains and kept at least one rewrite overall.
    for (const char* variant : {"fenro_lut_rot", "fenro_pr_resyn", "fenro_pr_rminv"})
        EXPECT_NE(out.find(std::string("VM Debug: implement ") + variant + "("), std::string::npos) << variant << out;
    EXPECT_NE(out.find("ACCEPT fenro_"), std::string::npos) << out;
    EXPECT_NE(out.find("Routing check after"), std::string::npos) << out;
    EXPECT_EQ(out.find("not legal"), std::string::npos) << out;

    bool improved = false;
    for (const auto& [domain, wns] : estimated_wns(out)) {
        std::printf("routed WNS %s: %d ps -> %d ps\n", domain.c_str(), wns.first, wns.second);
        EXPECT_GE(wns.second, wns.first) << domain;
        improved = improved || (wns.first < 0 && wns.second > wns.first);
    }
    EXPECT_TRUE(improved) << out;

    // Every register shows the same values, cycle by cycle (the design has no output pads).
    HOST_SESSION session;
    session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
    const auto before = read_design_file(TEST_SUPPORT::example_design_path("structures"), *session.get_device());
    const auto after = read_design_file(written, *session.get_device(), DESIGN_ROUTING::DROP);
    NETLIST_SIM_RUN run;
    run.cycles = 1000;
    for (const CDB_ATOM_NODE* node : before->m_netlist->nodes())
        if (node->is_ff()) run.options.observed.push_back(node->get_string_hpath());
    const NETLIST_SIM_COMPARISON result = compare_netlists(*before->m_netlist, *after->m_netlist, run);
    EXPECT_TRUE(result.equal) << result.report;
}

}  // namespace
