#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/design_file_compare.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using TEST_SUPPORT::estimated_wns;

struct ROAD : TEST_SUPPORT::DRIVER_ROAD {
    std::string written;  // the design as the Post Route phase left it
};

// The driver's Post Route phase on a routed design, with the input rotation switched on and the try lines shown.
ROAD run_post_route(const TEST_SUPPORT::SCRATCH_DIR& scratch, const std::string& design,
                    const std::string& more_settings = "")
{
    const std::string written = scratch.file("post.net");
    return {TEST_SUPPORT::run_driver(scratch, design, "post", "fenro_disable_lut_rotation = off\n" + more_settings,
                                     written, TEST_SUPPORT::DESIGN_ROUTING::AS_WRITTEN),
            written};
}

// On the structures example each variant runs on every failing domain, the rotations it keeps reroute legally,
// every failing domain's routed WNS improves and the function stays.
TEST(LutoptRoad, PostRouteRewritesLutsPerFailingDomainAndKeepsTheFunction)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("lutopt_road");
    const std::string design = TEST_SUPPORT::example_design_path("structures");
    const ROAD road = run_post_route(scratch, design);
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    for (const char* variant : {"fenro_lut_rot", "fenro_pr_resyn", "fenro_pr_rminv"})
        EXPECT_NE(road.out.find(std::string("VM Debug: implement ") + variant + "("), std::string::npos) << variant;
    EXPECT_NE(road.out.find("ACCEPT fenro_lut_rot"), std::string::npos) << road.out;
    EXPECT_NE(road.out.find("Routing check after fenro: legal"), std::string::npos) << road.out;
    for (const auto& [domain, wns] : estimated_wns(road.out)) {
        std::printf("routed WNS %s: %d ps -> %d ps\n", domain.c_str(), wns.first, wns.second);
        if (wns.first < 0) {
            EXPECT_GT(wns.second, wns.first) << domain;
        }
    }
    TEST_SUPPORT::expect_same_register_values(design, road.written, 1000);
}

// deep0_lut4 keeps only its DATAC input: an inverter on the failing deep0 path, whose fanout deep0_lut5 reads
// it. The removal is tried on the routed design and, since it shortens the path, kept whole (as are the removals
// of the buffers xdom0_c_use and xdom1_c_use on the long clk -> clk paths to xdom0_c_next and xdom1_c_next): the
// inverter goes, deep0_lut5 takes the inversion, the routing stays legal and the function stays.
TEST(LutoptRoad, PostRouteRemovesTheInverterWhole)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("lutopt_road_inverter");
    std::string text = TEST_SUPPORT::read_text_file(TEST_SUPPORT::example_design_path("structures"));
    const auto erase = [&text](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.erase(at, text.find(to, at) - at);
    };
    erase(" deep0_lut4.DATAD", " deep0_lut5.DATAD");
    erase("route deep0_lut4.DATAD", "route deep0_lut5.DATAD");
    const std::string lut5 = "atom deep0_lut5 lut 0x00ff00ff00ff00ff";
    ASSERT_NE(text.find(lut5), std::string::npos);
    text.replace(text.find(lut5), lut5.size(), "atom deep0_lut5 lut 0x00f000f000f000f0");
    const std::string design = scratch.write("inverter.net", text);
    // Every failing LUT is a candidate, however far from the worst slack.
    const ROAD road = run_post_route(scratch, design, "fenro_pr_rminv_near_critical = 100000\n");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    EXPECT_NE(road.out.find("VM Debug: implement fenro_pr_rminv(0) stats tries 3 better 3 worse 0 fail 0"),
              std::string::npos)
        << road.out;
    EXPECT_NE(road.out.find("Routing check after fenro: legal"), std::string::npos) << road.out;
    EXPECT_EQ(TEST_SUPPORT::read_text_file(road.written).find("atom deep0_lut4 "), std::string::npos);
    TEST_SUPPORT::expect_same_register_values(design, road.written, 1000);
}

}  // namespace
