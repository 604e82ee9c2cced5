#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "tests/support/design_file_compare.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// The driver's Post Route phase on the routed structures example (a kelo family whose three domains fail), on
// the design's own routing; the design as the phase left it is written to `<tag>.net`.
TEST_SUPPORT::DRIVER_ROAD post_route(const TEST_SUPPORT::SCRATCH_DIR& scratch, const std::string& tag,
                                     const std::string& settings)
{
    return TEST_SUPPORT::run_driver(scratch, TEST_SUPPORT::example_design_path("structures"), "post", settings,
                                    scratch.file(tag + ".net"), TEST_SUPPORT::DESIGN_ROUTING::AS_WRITTEN);
}

// Incremental retiming moves critical registers into the kelo slots on their routes and keeps the moves that
// improve timing: each domain's pass closes with its statistics, the routing the phase leaves is legal, the
// registers show the same values cycle by cycle, no domain ends worse than with the retimer off and one ends
// better, and a run on one thread writes the same design as one on eight.
TEST(IrtmRoad, PostRouteMovesCriticalRegistersIntoKeloSlots)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("irtm_road");
    const TEST_SUPPORT::DRIVER_ROAD on = post_route(scratch, "on", "put_max_threads = 8\n");
    ASSERT_EQ(on.status, 0) << on.errors << on.out;
    const std::string& out = on.out;
    EXPECT_NE(out.find("Rtm Number of DOMAINS: 3"), std::string::npos) << out;
    EXPECT_NE(out.find("    Created KELO atom "), std::string::npos) << out;
    EXPECT_NE(out.find("Routing check after fenro: legal"), std::string::npos) << out;

    int accepted = 0;
    const std::regex stats(R"((\[\d+ \d+\]\[\d+\]) Accepted Moves      : (\d+) \((\d+)%\))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), stats); it != std::sregex_iterator(); ++it) {
        std::printf("%s accepted moves: %s (%s%%)\n", (*it)[1].str().c_str(), (*it)[2].str().c_str(),
                    (*it)[3].str().c_str());
        accepted += std::stoi((*it)[2].str());
    }
    EXPECT_GT(accepted, 0) << out;

    const TEST_SUPPORT::DRIVER_ROAD off = post_route(scratch, "off", "fenro_irtm = off\n");
    ASSERT_EQ(off.status, 0) << off.errors << off.out;
    const auto with = TEST_SUPPORT::estimated_wns(out);
    const auto without = TEST_SUPPORT::estimated_wns(off.out);
    ASSERT_EQ(with.size(), 3u) << out;
    bool better = false;
    for (const auto& [domain, wns] : with) {
        std::printf("routed WNS %s: %d ps -> %d ps (retimer off: %d ps)\n", domain.c_str(), wns.first, wns.second,
                    without.at(domain).second);
        EXPECT_GE(wns.second, without.at(domain).second) << domain;
        better = better || wns.second > without.at(domain).second;
    }
    EXPECT_TRUE(better) << out;

    TEST_SUPPORT::expect_same_register_values(TEST_SUPPORT::example_design_path("structures"), scratch.file("on.net"),
                                              1000, true);

    const TEST_SUPPORT::DRIVER_ROAD single = post_route(scratch, "single", "put_max_threads = 1\n");
    ASSERT_EQ(single.status, 0) << single.errors << single.out;
    EXPECT_EQ(TEST_SUPPORT::read_text_file(scratch.file("single.net")),
              TEST_SUPPORT::read_text_file(scratch.file("on.net")));
}

}  // namespace
