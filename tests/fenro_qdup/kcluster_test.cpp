/*
 * Tests the clustering of 2-D load locations into k groups, from whole runs down to single steps.
 * Some tests call run, which takes a mode, the locations, k and a size limit and fills one cluster
 * number per location; others add points by hand, set a known assignment and call one step, so
 * that the expected numbers can be worked out on paper. Behaviour with no return value is checked
 * through captured debug messages, internal errors and the echo file. Settings come from the
 * global configuration, so a test sets them before it constructs the object that should use them.
 */
#include "fitter/fenro/h/fenro_kcluster.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "tests/support/host_services_reset.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/scratch_dir.h"

namespace {
using LOCATIONS = std::vector<FENRO_KCLUSTER::LOCATION>;

class KCluster : public ::testing::Test {
protected:
    KCluster()
    {
        TEST_SUPPORT::reset_host_services();
        msg_set_tag_level("FENRO", 2);
    }
    // Tests change settings with cfg_set_value and do not restore them, so the services are reset
    // after each test as well as before it.
    ~KCluster() override { TEST_SUPPORT::reset_host_services(); }

    static bool debug_line(const std::string& text)
    {
        // The whole text must match, not a part of it, so rewording one of these messages in the
        // clustering code fails the tests that look for it.
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO"))
            if (record.text == text) return true;
        return false;
    }
    // Three tight groups of four points, far apart.
    static LOCATIONS three_groups()
    {
        // Group g fills indices 4g to 4g + 3: (41, 3), the second point of the second group, is
        // index 5. expected_three_groups relies on this order.
        LOCATIONS locations;
        for (const auto& [cx, cy] : {std::pair{2.0f, 2.0f}, std::pair{40.0f, 3.0f}, std::pair{20.0f, 50.0f}})
            for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}})
                locations.emplace_back(cx + dx, cy + dy);
        return locations;
    }
    // The locations grouped by their cluster; the number of groups is the number of non-empty clusters.
    static std::set<std::set<std::size_t>> groups(const std::vector<int>& assignment)
    {
        // Cluster numbers are dropped and only the membership is compared: {0, 0, 1} and {2, 2, 0}
        // both give {{0, 1}, {2}}. Tests therefore don't depend on which number a group happens to
        // get.
        std::map<int, std::set<std::size_t>> by_cluster;
        for (std::size_t i = 0; i < assignment.size(); ++i) by_cluster[assignment[i]].insert(i);
        std::set<std::set<std::size_t>> result;
        for (const auto& [cluster, members] : by_cluster) result.insert(members);
        return result;
    }
    static std::set<std::set<std::size_t>> expected_three_groups()
    {
        return {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}};
    }
};

TEST_F(KCluster, RestartsAndBipartitionFindTheGroupsDeterministically)
{
    // One object serves both modes and all four runs, so state left over from an earlier run would
    // show up as a difference too.
    FENRO_KCLUSTER kcluster;
    for (const int mode : {2, 3}) {
        std::vector<int> first;
        std::vector<int> second;
        const LOCATIONS locations = three_groups();
        ASSERT_TRUE(kcluster.run(mode, &locations, first, 3, -1));
        ASSERT_TRUE(kcluster.run(mode, &locations, second, 3, -1));
        EXPECT_EQ(first, second) << "mode " << mode << " draws from a generator with a fixed seed";
        EXPECT_EQ(groups(first), expected_three_groups()) << "mode " << mode;
    }
}

TEST_F(KCluster, UniquifiedLocationsLowerKAndKeepEqualLoadsTogether)
{
    FENRO_KCLUSTER kcluster;
    LOCATIONS two_places;
    // Even indices lie at x = 1 and odd ones at x = 30, four each. The requested k of 4 exceeds
    // the two distinct places and drops to 2, yet the assignment still has an entry for each of
    // the eight locations.
    for (int i = 0; i < 8; ++i) two_places.emplace_back(i % 2 == 0 ? 1.0f : 30.0f, 5.0f);
    std::vector<int> assignment;
    ASSERT_TRUE(kcluster.run(3, &two_places, assignment, 4, -1));
    EXPECT_EQ(kcluster.points().size(), 2u);
    EXPECT_TRUE(debug_line("Limiting requested clusters 4 to num unique locations 2"));
    EXPECT_TRUE(debug_line("QDUP: Uniquified 8 locations to 2 locations (kclusters=2)"));
    EXPECT_EQ(groups(assignment), (std::set<std::set<std::size_t>>{{0, 2, 4, 6}, {1, 3, 5, 7}}));

    const LOCATIONS one_place(5, {7.0f, 7.0f});
    ASSERT_TRUE(kcluster.run(2, &one_place, assignment, 3, -1));
    EXPECT_EQ(assignment, std::vector<int>(5, 0)) << "one point: k lowered to 1";

    cfg_set_value("fenro_kcluster_uniquify_locations", "off");
    // A new object is made after the setting changes, rather than expecting the earlier one to
    // pick it up.
    FENRO_KCLUSTER separate;
    ASSERT_TRUE(separate.run(2, &one_place, assignment, 3, -1));
    EXPECT_EQ(separate.points().size(), 5u) << "each equal location is its own point";
    EXPECT_EQ(separate.count_nonempty_clusters(), 1) << "equal distances all go to the lowest cluster";
}

TEST_F(KCluster, SplitSeedingsCutAtTheBoxCentre)
{
    // Box x 0..10, y 0..10: the centre (5, 5) belongs to the lower / left side.
    const LOCATIONS locations{{0, 0}, {5, 5}, {6, 1}, {1, 9}, {10, 10}};
    struct CASE {
        void (FENRO_KCLUSTER::*split)();
        std::vector<int> clusters;
    };
    // A quadrant's number is 2 for the right half plus 1 for the upper half: (6, 1) gets 2, (1, 9)
    // gets 1 and (10, 10) gets 3.
    for (const CASE& c :
         {CASE{&FENRO_KCLUSTER::split_by_x, {0, 0, 1, 0, 1}}, CASE{&FENRO_KCLUSTER::split_by_y, {0, 0, 0, 1, 1}},
          CASE{&FENRO_KCLUSTER::split_quadrants, {0, 0, 2, 1, 3}}}) {
        FENRO_KCLUSTER kcluster;
        for (const auto& [x, y] : locations) kcluster.add_point(x, y);
        (kcluster.*c.split)();
        std::vector<int> clusters;
        for (const FENRO_KCLUSTER_POINT& point : kcluster.points()) clusters.push_back(point.cluster);
        EXPECT_EQ(clusters, c.clusters);
        EXPECT_EQ(kcluster.clusters().size(), 4u) << "a split keeps the object's k clusters";
    }
}

TEST_F(KCluster, EqualDistancesGoToTheLowerCluster)
{
    FENRO_KCLUSTER kcluster;
    // Clusters {A, C} and {B, D} have centroids 2.5 and 7.5: C and D lie halfway and both join cluster 0.
    for (const auto& [x, y] : LOCATIONS{{0, 0}, {10, 0}, {5, 0}, {5, 0}}) kcluster.add_point(x, y);
    std::mt19937 generator(1);
    // The random seeding sets up two clusters; set_assignment then overwrites where it put the
    // points, so the generator's seed doesn't affect the result.
    kcluster.seed_random(2, -1, &generator);
    kcluster.set_assignment({0, 1, 0, 1});
    // The outcome is stable under further passes: with D moved, the centroids are 3.33 and 10, and
    // no point changes sides again.
    kcluster.assign_core();
    std::vector<int> clusters;
    for (const FENRO_KCLUSTER_POINT& point : kcluster.points()) clusters.push_back(point.cluster);
    EXPECT_EQ(clusters, (std::vector<int>{0, 1, 0, 0}));
}

TEST_F(KCluster, BipartitionUndoesItsSplitsWhenACannotBeSplit)
{
    cfg_set_value("fenro_kcluster_uniquify_locations", "off");
    FENRO_KCLUSTER kcluster;
    // Cluster 2 (four spread points) splits first; cluster 3 (three equal points) cannot be split.
    for (const auto& [x, y] : LOCATIONS{{40, 0}, {50, 0}, {60, 0}, {70, 0}, {0, 0}, {0, 0}, {0, 0}})
        kcluster.add_point(x, y);
    std::mt19937 generator(1);
    kcluster.seed_random(4, -1, &generator);
    // Clusters 0 and 1 start empty, so reaching four takes two successful splits. When the second
    // fails, the first must be taken back too, which leaves two non-empty clusters, not three.
    const std::vector<int> before{2, 2, 2, 2, 3, 3, 3};
    kcluster.set_assignment(before);
    kcluster.bipartition(4);
    std::vector<int> after;
    for (const FENRO_KCLUSTER_POINT& point : kcluster.points()) after.push_back(point.cluster);
    EXPECT_EQ(after, before);
    EXPECT_EQ(kcluster.count_nonempty_clusters(), 2);
}

TEST_F(KCluster, CompactingRenumbersOnlyWhenAClusterIsEmpty)
{
    FENRO_KCLUSTER kcluster;
    for (int i = 0; i < 5; ++i) kcluster.add_point(static_cast<float>(i), 0.0f);
    // Clusters 0 and 2 are empty, so 1 becomes 0 and 3 becomes 1. Point 2 moves from cluster 3 to
    // 1, and a second call finds nothing left to renumber.
    kcluster.set_assignment({1, 1, 3, 1, 3});
    EXPECT_TRUE(kcluster.compact_clusters());
    EXPECT_EQ(kcluster.clusters()[0].n, 3u);
    EXPECT_EQ(kcluster.clusters()[1].n, 2u);
    EXPECT_EQ(kcluster.points()[2].cluster, 1);
    EXPECT_FALSE(kcluster.compact_clusters());
}

TEST_F(KCluster, StealingNeverEmptiesTheGiver)
{
    FENRO_KCLUSTER_CLUSTER giver;
    for (const float x : {0.0f, 8.0f, 9.0f}) giver.add({x, 0.0f, 0});
    FENRO_KCLUSTER_CLUSTER empty;
    // The centroid of 0, 8 and 9 is 5.67, which makes 0 the farthest member at 5.67, against 2.33
    // and 3.33.
    ASSERT_TRUE(giver.steal_closer_points(empty));
    EXPECT_EQ(empty.members.size(), 1u);
    EXPECT_EQ(empty.members[0].x, 0.0f) << "an empty receiver gets the farthest member";

    FENRO_KCLUSTER_CLUSTER near_all;
    // The giver now holds just 8 and 9, with centroid 8.5. Both members are 0.5 from either
    // centroid, and a tie moves nothing.
    near_all.add({8.5f, 0.0f, 1});
    EXPECT_FALSE(giver.steal_closer_points(near_all)) << "only strictly nearer members move";
    // Centroid 7: members 10 and 11 lie nearer to 12 and move; member 0 stays.
    FENRO_KCLUSTER_CLUSTER three;
    for (const float x : {0.0f, 10.0f, 11.0f}) three.add({x, 0.0f, 0});
    FENRO_KCLUSTER_CLUSTER far_side;
    far_side.add({12.0f, 0.0f, 2});
    ASSERT_TRUE(three.steal_closer_points(far_side));
    // Count and sum must change together on both sides: the giver drops from 21 to 0, the receiver
    // grows from 12 to 12 + 10 + 11 = 33.
    EXPECT_EQ(three.n, 1u);
    EXPECT_EQ(three.sum_x, 0.0f);
    EXPECT_EQ(far_side.n, 3u);
    EXPECT_EQ(far_side.sum_x, 33.0f);

    FENRO_KCLUSTER_CLUSTER single;
    single.add({1.0f, 1.0f, 0});
    EXPECT_FALSE(single.steal_closer_points(far_side));
    // move_point requires a point that the giver holds; (5, 5) is not a member of single.
    TEST_SUPPORT::expect_internal_error([&] { single.move_point({5.0f, 5.0f, 0}, far_side); }, "ipop < np", "FENRO");
}

TEST_F(KCluster, SizeLimitsAreHonouredAndAnImpossibleLimitIsRefused)
{
    FENRO_KCLUSTER kcluster;
    const LOCATIONS locations = three_groups();
    std::vector<int> assignment;
    // Three clusters of at most four hold exactly the twelve locations, so each one must end up
    // full.
    ASSERT_TRUE(kcluster.run(2, &locations, assignment, 3, 4));
    for (const FENRO_KCLUSTER_CLUSTER& cluster : kcluster.clusters()) EXPECT_LE(cluster.n, 4u);
    EXPECT_EQ(groups(assignment), expected_three_groups());

    // Three clusters of three hold only nine of the twelve locations, so the request is refused,
    // after a debug line giving the numbers.
    TEST_SUPPORT::expect_internal_error([&] { kcluster.run(2, &locations, assignment, 3, 3); }, "is_legal", "FENRO");
    EXPECT_TRUE(debug_line("Illegal clustering requested! max_size=3, num_loads=12, num_clusters=3"));

    const LOCATIONS none;
    TEST_SUPPORT::expect_internal_error([&] { kcluster.run(2, &none, assignment, 1, -1); },
                                        "locations != nullptr && locations->size() > 0", "FENRO");
    // A k above the number of locations is an error, unlike a k above the number of distinct
    // places, which is merely lowered.
    TEST_SUPPORT::expect_internal_error([&] { kcluster.run(2, &locations, assignment, 13, -1); },
                                        "kclusters <= locations->size()", "FENRO");
}

TEST_F(KCluster, EchoFileRecordsTheRun)
{
    const std::filesystem::path echo = "fenro_kcluster.echo";
    std::filesystem::remove(echo);
    cfg_set_value("fenro_kcluster_dump_echo", "on");
    {
        // The constructor opens the echo file, so the setting has to be on by now; the message is
        // there before any run.
        FENRO_KCLUSTER kcluster;
        EXPECT_TRUE(debug_line("Attempting to open fenro_kcluster.echo; SUCCESS"));
        const LOCATIONS locations{{1, 2}, {3, 4}};
        std::vector<int> assignment;
        ASSERT_TRUE(kcluster.run(2, &locations, assignment, 2, -1));
    }
    // The inner block has already destroyed the object, so no buffered echo output is missing from
    // the file.
    std::ifstream in(echo);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "BEGIN_ALL: k=2 max_size=-1");
    EXPECT_EQ(lines[1], "P 0 @ (1.000, 2.000)");
    EXPECT_EQ(lines[2], "P 1 @ (3.000, 4.000)");
    EXPECT_EQ(lines[3], "BEGIN_CORE: n=2");
    // Two points in two clusters each sit on their own centroid, hence cost 0. Only the first four
    // lines have fixed positions; these are searched for.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "END_ALL: final_cost=0.00 k=2"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RESTORED nk=2 cost=0.00"), lines.end());
    std::filesystem::remove(echo);
}

// Of the 40 restarts, the first sets the best and only a strictly cheaper one replaces it.
TEST_F(KCluster, OnlyAStrictlyCheaperRestartReplacesTheBest)
{
    // Must outlive the reading below, since the echo file is written and opened by a relative
    // name.
    const TEST_SUPPORT::SCRATCH_WORKING_DIR here;
    cfg_set_value("fenro_kcluster_dump_echo", "on");
    {
        FENRO_KCLUSTER kcluster;
        kcluster.reset();
        for (const auto& [x, y] : three_groups()) kcluster.add_point(x, y);
        kcluster.multi_start(3, -1);
    }
    std::ifstream in("fenro_kcluster.echo");
    int restarts = 0;
    int best_lines = 0;
    for (std::string line; std::getline(in, line);) {
        float cost = 0;
        float previous = 0;
        int i = 0;
        int nk = 0;
        // sscanf matches from the start of the line, so a BEST_COST line never counts as a COST
        // line or the reverse, and 4 means that every field was read. Other echo lines match
        // neither and are skipped.
        if (std::sscanf(line.c_str(), "BEST_COST=%f PREV_BEST=%f i=%d k=%d", &cost, &previous, &i, &nk) == 4) {
            // The first restart has no earlier best to beat, so only its position is checked;
            // later ones must be strictly cheaper.
            EXPECT_TRUE(i == 0 ? restarts == 0 : cost < previous) << line;
            ++best_lines;
            ++restarts;
        } else if (std::sscanf(line.c_str(), "COST=%f PREV_BEST=%f i=%d k=%d", &cost, &previous, &i, &nk) == 4) {
            EXPECT_GE(cost, previous) << line << ": an equal or dearer restart keeps the best";
            ++restarts;
        }
    }
    EXPECT_EQ(restarts, 40);
    EXPECT_GE(best_lines, 1);
    EXPECT_LT(best_lines, 40) << "equal-cost restarts of three far groups do not replace the best";
}
}  // namespace
