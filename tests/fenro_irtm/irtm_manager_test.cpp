#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_post_route_edit.h"
#include "tests/fenro_irtm/irtm_routed_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using IrtmManagerLife = IrtmRoutedDesign;

bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// The utility lives exactly as long as the manager that installed it; a manager made while one is
// installed shares it. The design has no six-input LUT to measure, so the LUT delay is the default.
TEST_F(IrtmManagerLife, KeloUtilityLivesWithItsManager)
{
    IRTM_KELO_UTIL* util = irtm_util();
    ASSERT_NE(util, nullptr);
    EXPECT_EQ(util->lut_delay(), IRTM_KELO_UTIL::DEFAULT_LUT_DELAY);
    EXPECT_EQ(util->corners(), (std::vector<int>{0, 1}));
    EXPECT_EQ(util->current_corner_index(), 0);
    EXPECT_TRUE(util->hold_analysis());
    {
        IRTM_MANAGER nested(*FENRO_DESIGN::Get());
        EXPECT_EQ(irtm_util(), util);
    }
    EXPECT_EQ(irtm_util(), util);

    // Between preparation and finish the retimer is a post-route editor.
    EXPECT_TRUE(fenro_post_route_edit());
    msg_clear_captured();
    manager->finish(false);
    EXPECT_FALSE(fenro_post_route_edit());
    EXPECT_FALSE(has_prefix(debug_lines(), "Deleted Ipins"));
    manager.reset();
    EXPECT_EQ(irtm_util(), nullptr);
    const std::vector<std::string> lines = debug_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Lut MIN delay: 50"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Num TCO delay: 1"), lines.end()) << "k1's kind of site";
}

// The clock-to-output table holds one delay per kind of kelo site, measured on the first register found
// there (k1, placed on a kelo site, at preparation); plain registers and registers on a kind already measured
// add nothing.
TEST_F(IrtmManagerLife, KeloClockToOutputDelaysArePerKindOfSite)
{
    IRTM_KELO_UTIL& util = *irtm_util();
    const IRTM_KELO_LOCATION_KIND kind = util.get_kelo_location_kind(site(2));
    EXPECT_EQ(util.get_kelo_location_kind(DEV_ILLEGAL_GLOBAL_ID), (IRTM_KELO_LOCATION_KIND{0, 3}));
    ASSERT_EQ(util.kelo_tco_table().size(), 1u);
    ASSERT_TRUE(util.kelo_tco_table().contains(kind));
    const int delay = util.kelo_tco_table().at(kind);
    EXPECT_GT(delay, 0);
    util.record_kelo_tco(atom("k1"));
    util.record_kelo_tco(atom("r1"));
    util.record_kelo_tco(atom("lut"));
    EXPECT_EQ(util.kelo_tco_table().size(), 1u);
    EXPECT_EQ(util.kelo_tco_table().at(kind), delay);
}

// With fenro_kelo_dump on a run dumps the netlist at construction and at finish; the numbering goes on
// across managers.
TEST_F(IrtmManagerLife, NetlistDumpsAreNumberedAcrossRuns)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("irtm_dumps");
    const fs::path previous = fs::current_path();
    fs::current_path(scratch.path());
    manager.reset();
    cfg_set_value("fenro_kelo_dump", "on");
    msg_clear_captured();
    for (int run = 0; run < 2; ++run) {
        IRTM_MANAGER dumping(*FENRO_DESIGN::Get());
        dumping.prepare();
        dumping.finish(true);
    }
    fs::current_path(previous);
    std::vector<std::string> names;
    for (const std::string& line : debug_lines())
        if (line.rfind("Dumping atom netlist to ", 0) == 0) names.push_back(line.substr(24));
    ASSERT_EQ(names.size(), 4u);
    const int first = std::stoi(names[0].substr(15, 3));
    for (int i = 0; i < 4; ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "fenro_kelo_rtm_%03d.atom", first + i);
        EXPECT_EQ(names[static_cast<std::size_t>(i)], expected);
        EXPECT_TRUE(fs::exists(scratch.path() / expected)) << expected;
    }
}

}  // namespace
