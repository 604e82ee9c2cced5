#include "tests/fenro_legal/legal_fixture.h"

#include "fitter/fenro/h/fenro_convex_hull.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "host/core/h/cfg.h"
#include "host/place/h/futil_convex_hull.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace {

TEST(ConvexHullUtility, DelayCentroidAndRingWalk)
{
    FUTIL_CONVEX_HULL hull(40.0, 50.0);
    EXPECT_EQ(hull.routing_delay(1, 2, 4, 0), 3 * 40 + 2 * 50);
    int x = 0;
    int y = 0;
    hull.get_centroid(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(-1, -1));
    EXPECT_FALSE(hull.get_next_point(x, y));
    // Weights -300 and -100: shifted to 1 and 201, so the second point pulls 201 times harder.
    hull.spine(0).add_node(0 * 40.0, 0 * 50.0, -300);
    hull.spine(1).add_node(202 * 40.0, 0 * 50.0, -100);
    hull.get_centroid(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(201, 0));

    FUTIL_CONVEX_HULL ring(40.0, 50.0);
    ring.spine(0).add_node(1 * 40.0, 1 * 50.0, 0);
    std::vector<std::pair<int, int>> walk;
    for (int i = 0; i < 9 && ring.get_next_point(x, y); ++i) walk.emplace_back(x, y);
    // Centre (1,1), ring 1 by x then y, ring 2 without the points of negative coordinates.
    const std::vector<std::pair<int, int>> expected{{1, 1}, {0, 1}, {1, 0}, {1, 2}, {2, 1},
                                                    {0, 0}, {0, 2}, {1, 3}, {2, 0}};
    EXPECT_EQ(walk, expected);
}

class ConvexHull : public LabLegality {
protected:
    static std::pair<int, int> where(const CDB_ATOM_NODE* atom)
    {
        int x = -1;
        int y = -1;
        atom->get_eplace_location(x, y);
        return {x, y};
    }
};

TEST_F(ConvexHull, RunDoesNothingWithThePlacementOff)
{
    FENRO_STGY plan(FENRO_STRATEGY_POST_APL_BLE, true);
    FENRO_CONVEX_HULL algorithm(&plan, TDC_INCR_WNS_DOMAIN{});
    EXPECT_EQ(algorithm.GetAlgType(), 5);
    const std::string start = snapshot();
    EXPECT_TRUE(algorithm.Run());
    EXPECT_EQ(snapshot(), start);
}

// With break mode the packed LUT stays and the links between the two count 200 ps more critical: reg_c's data
// input and lut_c's output to reg_c both enter at (3,5), one as a register point, one as another point.
// lut_c's own inputs are left out: DATAA is a global input and DATAB has no constrained slack.
TEST_F(ConvexHull, BreakModeCountsPartnerLinksMoreCritical)
{
    const FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    const int slack = tdb.get_iterm_wns(in("reg_c", DB_IPORT_DATA_IN));
    FUTIL_CONVEX_HULL hull(40.0, 50.0);
    EXPECT_EQ(fenro_convex_hull_add_atom(hull, atom("reg_c"), FENRO_HULL_BREAK_PACKED), nullptr);
    for (int spine = 0; spine < 2; ++spine) {
        const auto& nodes = hull.spine(spine).nodes();
        ASSERT_EQ(nodes.size(), 1u) << spine;
        EXPECT_EQ(nodes[0].x, 3 * 40.0);
        EXPECT_EQ(nodes[0].y, 5 * 50.0);
        EXPECT_EQ(nodes[0].weight, -(slack - 200));
    }
    // Move mode leaves those links out: no point at all, so no centroid.
    FUTIL_CONVEX_HULL moving(40.0, 50.0);
    EXPECT_EQ(fenro_convex_hull_add_atom(moving, atom("reg_c"), FENRO_HULL_MOVE_PACKED), atom("lut_c"));
    EXPECT_TRUE(moving.spine(0).nodes().empty());
    EXPECT_TRUE(moving.spine(1).nodes().empty());
}

// The placement pass with the dump: each register with its packed LUT moves to the centroid of its
// connections (reg_a's move shifts reg_b's source point); reg_c, without a point, stays. The moves are undone
// by the change tree.
TEST_F(ConvexHull, PlacementPassMovesRegistersAndPackedLutsToTheCentroid)
{
    cfg_set_value("fenro_convex_hull_dump", "on");
    std::remove("fenro_convex_hull.dmp");
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    const std::string start = snapshot();
    fenro_convex_hull_place_flops();
    EXPECT_EQ(where(atom("reg_a")), std::make_pair(5, 3));
    EXPECT_EQ(where(atom("lut_a")), std::make_pair(5, 3));
    EXPECT_EQ(where(atom("reg_b")), std::make_pair(5, 5));
    EXPECT_EQ(where(atom("reg_c")), std::make_pair(3, 5));
    std::ifstream file("fenro_convex_hull.dmp");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), " -> (5,3)\nMoved (3, 1) 'reg_a'\nMoved (3, 1) 'lut_a'\n"
                          " 832:(2,2) 1573:(5,3) 1102:(5,5) -> (5,5)\nMoved (3, 3) 'reg_b'\nMoved (3, 3) 'lut_b'\n"
                          " 1215:(3,5) -> (-1,-1)\n -> (5,5)\n 1666:(5,5) -> (5,5)\n 884:(6,3) 884:(6,3) -> (6,3)\n");
    EXPECT_EQ(count("fenro_convex_hull_dump = 1"), 1);
    tree().goto_marker(marker);
    tree().free_marker(marker);
    EXPECT_EQ(snapshot(), start);
    std::remove("fenro_convex_hull.dmp");
}

}  // namespace
