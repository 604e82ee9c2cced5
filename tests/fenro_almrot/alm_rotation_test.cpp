#include "fitter/fenro/h/fenro_pr_alm_rot.h"
#include "fitter/fenro/h/fenro_pr_mdup.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg_capture.h"
#include "host/place/h/place_db.h"
#include "tests/fenro_apply/post_route_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// The model design after routing on tiny29, with the ALM rotation of reg_a's output (LAB (2, 2), whose only
// ALM holds lut_a, reg_a, lut_b and reg_b).
class AlmRotation : public PostRouteDesign {
protected:
    AlmRotation() : PostRouteDesign(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL)
    {
        wns_map = tdb->get_wns_map();
        rotation = std::make_unique<FENRO_PR_ALM_ROT_SOLN>(&wns_map, &cache, 2);
        rotation->m_oterm = out("reg_a", DB_OPORT_Q);
        rotation->m_iterm = in("lut_b", DB_IPORT_DATAB);
    }

    // One rerouted connection with the figures the prediction reads.
    void reroute(CDB_ATOM_ITERM* iterm, int margin, int max_delay, int new_min_delay)
    {
        FENRO_PR_ALM_ROT_SOLN::REROUTE_INFO orig{iterm, iterm->get_source(CDB_TRAVERSE::FLATTEN), 1, 2};
        orig.margin = margin;
        orig.max_delay = max_delay;
        FENRO_PR_ALM_ROT_SOLN::REROUTE_INFO now{iterm, orig.source, 3, 4};
        now.min_delay = new_min_delay;
        rotation->m_orig_info.insert(iterm, orig);
        rotation->m_new_info.insert(iterm, now);
        rotation->m_rerouted_conns.insert(iterm);
    }

    FENRO_WNS_MAP wns_map;
    FENRO_CHECK_MOVE_CACHE cache;
    std::unique_ptr<FENRO_PR_ALM_ROT_SOLN> rotation;
};

TEST_F(AlmRotation, LabPinsTranslateToTheSamePinOfTheNewAlmPosition)
{
    struct CASE {
        int index;
        int new_pos;
        int expected;
    };
    // ALM inputs, a LAB-wide input, ALM outputs, both kinds of further outputs in both runs, no pin.
    for (const CASE& c : std::vector<CASE>{
             {5, 3, 29}, {87, 3, -1}, {90, 7, 118}, {131, 7, 141}, {136, 2, 136}, {146, 0, 134}, {-1, 4, -1}}) {
        EXPECT_EQ(rotation->translate_index(c.index, c.new_pos), c.expected) << c.index << " to " << c.new_pos;
    }
    TEST_SUPPORT::expect_internal_error([&] { rotation->translate_index(10, 10); }, "new_pos >= 0 && new_pos < 10",
                                        "FENRO");
}

TEST_F(AlmRotation, ContentsHoldTheWholeAlmWithItsSublocations)
{
    const FENRO_ALM_CONTENTS contents(atom("lut_a"), PLACE_DB::get());
    EXPECT_EQ(contents.m_ale_atoms,
              (std::vector<CDB_ATOM_NODE*>{atom("lut_a"), atom("reg_a"), atom("lut_b"), atom("reg_b")}));
    ASSERT_EQ(contents.m_luts.size(), 2u);
    ASSERT_EQ(contents.m_ffs.size(), 2u);
    EXPECT_TRUE(contents.m_kelos.empty());
    EXPECT_EQ(contents.reference()->atom, atom("reg_a"));
    EXPECT_EQ(contents.m_ffs[1].info.ale_subloc, 5);
    EXPECT_EQ(contents.m_ffs[1].info.half, LAB::ALE_HALF_SECOND);
    EXPECT_EQ(contents.m_luts[1].info.type, LAB::LAB_LOCATION_LUT);
    EXPECT_EQ(PLACE_DB::get()->get_half_ale_atoms_of(atom("reg_b")),
              (std::vector<CDB_ATOM_NODE*>{atom("lut_b"), atom("reg_b")}));
}

// The ALM position is the smallest sublocation over 6; an ALM spread over 6 sublocations or more is broken.
TEST_F(AlmRotation, AlmPositionComesFromTheSpanOfItsSublocations)
{
    FENRO_ALM_CONTENTS moved(atom("lut_a"), PLACE_DB::get());
    moved.m_ffs[0].info.element_z = 13;  // reg_a, ale_subloc 1: the ALM spans 12 to 17
    const FENRO_ALM_CONTENTS other(atom("lut_c"), PLACE_DB::get());
    msg_clear_captured();
    rotation->explore_alm_swap(moved, other);
    EXPECT_TRUE(logged("In explore_alm_swap() alm_pos 2 other_alm_pos 0"));

    moved.m_luts[1].info.ale_subloc = 6;  // lut_b one further: 12 to 18
    TEST_SUPPORT::expect_internal_error([&] { rotation->explore_alm_swap(moved, other); },
                                        "max_sublocation - min_sublocation < 6", "FENRO");
}

// The connections between the swapped ALMs get new pins at both ends; a load outside keeps its sink pin.
TEST_F(AlmRotation, SwapReroutesEveryConnectionOfBothAlmsOnce)
{
    const FENRO_ALM_CONTENTS current(atom("lut_a"), PLACE_DB::get());
    const FENRO_ALM_CONTENTS other(atom("lut_c"), PLACE_DB::get());
    // Both ALMs sit at position 0 of their LABs; each is sent to another position.
    rotation->swap_alm_connections(current, other, 1, 2);
    // lut_a feeds lut_c (the other ALM): both of its ends move.
    const CDB_ATOM_ITERM* between = in("lut_c", DB_IPORT_DATAB);
    ASSERT_TRUE(rotation->m_rerouted_conns.contains(between));
    const auto& before = rotation->m_orig_info.at(between);
    const auto& after = rotation->m_new_info.at(between);
    EXPECT_EQ(before.source_gid, rotation->map_oterm(out("lut_a", DB_OPORT_COMB_OUT)));
    EXPECT_NE(after.source_gid, before.source_gid);
    EXPECT_NE(after.sink_gid, before.sink_gid);
    // reg_a drives pr|wire_in in another LAB: that load keeps its pin, the source moves.
    const CDB_ATOM_ITERM* outside = in("pr|wire_in", DB_IPORT_DATAA);
    ASSERT_TRUE(rotation->m_rerouted_conns.contains(outside));
    EXPECT_EQ(rotation->m_new_info.at(outside).sink_gid, rotation->m_orig_info.at(outside).sink_gid);
    EXPECT_NE(rotation->m_new_info.at(outside).source_gid, rotation->m_orig_info.at(outside).source_gid);
    // A terminal reached twice (input of lut_c, load of lut_a) is added once.
    FENRO_PR_ALM_ROT_SOLN::NEW_SINK_GIDS sinks;
    FENRO_PR_ALM_ROT_SOLN::NEW_SOURCE_GIDS sources;
    EXPECT_FALSE(rotation->add_iterm_to_rerouted_conns(in("lut_c", DB_IPORT_DATAB), sinks, sources));
}

TEST_F(AlmRotation, FigureOfMeritIsTheWorstPredictedMarginCappedAt1000)
{
    FENRO_PR_ALM_ROT_SOLN::SWAP_INFO swap;
    EXPECT_EQ(rotation->compute_simple_fom("explore", swap), 1000);
    EXPECT_EQ(swap.fom_proxy, 1000);
    EXPECT_EQ(swap.min_original_margin, 1000);
    EXPECT_EQ(rotation->compute_fom(), 1000);
    rotation->m_debug_implement = true;
    EXPECT_EQ(rotation->compute_fom(), -1) << "no rerouted connection below the cap";
    rotation->m_debug_implement = false;

    // 10 + 500 - 300; a margin above the cap is left out of both figures; no minimum delay: left out.
    reroute(in("lut_b", DB_IPORT_DATAB), 10, 500, 300);
    reroute(in("lut_b", DB_IPORT_DATAC), 1200, 400, 100);
    reroute(in("reg_b", DB_IPORT_DATA_IN), 40, 300, -1);
    EXPECT_EQ(rotation->compute_simple_fom("explore", swap), 210);
    EXPECT_EQ(swap.fom_proxy, 210);
    EXPECT_EQ(swap.min_original_margin, 10);
}

// The debug report names the connection with the worst margin after the swap; one without a timing node
// (margin INT32_MAX) must not wrap around into the worst.
TEST_F(AlmRotation, LocalMarginReportSkipsConnectionsWithoutTimingNode)
{
    const auto rerouted = [&](CDB_ATOM_ITERM* iterm, int margin, int max_delay, int new_max_delay) {
        reroute(iterm, margin, max_delay, -1);
        rotation->m_new_info.at(iterm).max_delay = new_max_delay;
    };
    rerouted(in("lut_b", DB_IPORT_DATAB), INT32_MAX, 500, 300);
    rerouted(in("lut_b", DB_IPORT_DATAC), 10, 500, 400);
    msg_clear_captured();
    EXPECT_TRUE(rotation->compare_local_margins(FENRO_PR_ALM_ROT_SOLN::SWAP_INFO{}));
    EXPECT_TRUE(logged("In compare_local_margins swap.min_original_margin -1 swap.fom_proxy -1 "
                       "min_ir_predicted_margin 110 "));
    EXPECT_TRUE(logged("In compare_local_margins min_ir_iterm lut_b:DATAC "));
}

TEST_F(AlmRotation, TheChosenSwapHasTheBestPredictionOrTheBestLocalGain)
{
    using SWAP = FENRO_PR_ALM_ROT_SOLN::SWAP_INFO;
    EXPECT_EQ(rotation->choose_best_swap_fom_proxy(), -1);
    EXPECT_EQ(rotation->choose_best_swap(), -1);
    SWAP failed;
    failed.success = 0;
    failed.fom_proxy = 50;
    SWAP ten;
    ten.fom_proxy = 10;
    rotation->m_swaps = {failed, ten, ten};
    EXPECT_EQ(rotation->choose_best_swap_fom_proxy(), 1);
    // Local margins the exploration leaves unset gain nothing.
    EXPECT_EQ(rotation->choose_best_swap(), -1);
    SWAP gains;
    gains.new_local_margin = 30;
    rotation->m_swaps.push_back(gains);
    EXPECT_EQ(rotation->choose_best_swap(), 3);
    SWAP never;
    never.fom_proxy = -1;
    rotation->m_swaps = {never};
    EXPECT_EQ(rotation->choose_best_swap_fom_proxy(), -1);
}

// LAB (2, 2) holds one ALM: no partner, nothing explored, nothing changed.
TEST_F(AlmRotation, FullAlmSwapWithoutPartnerChangesNothing)
{
    const std::string before = state();
    const FENRO_ALM_FRAGMENT fragment(atom("reg_a"), PLACE_DB::get());
    EXPECT_FALSE(rotation->implement_swap_full_alm(fragment, 0));
    rotation->m_exploring = true;
    EXPECT_FALSE(rotation->implement_swap_full_alm(fragment, 1000));
    EXPECT_TRUE(rotation->m_swaps.empty());
    EXPECT_EQ(state(), before);
}

TEST_F(AlmRotation, MoveCheckIsCachedOnlyWhenTheCacheIsInUse)
{
    EXPECT_FALSE(rotation->check_move_ok_and_update_cache(nullptr, true));
    EXPECT_TRUE(rotation->check_move_ok_and_update_cache(atom("reg_a"), true));
    EXPECT_TRUE(cache.empty()) << "the cache is off by default";
    rotation->m_disable_check_move_cache = false;
    cache[atom("reg_a")->get_id()] = {false, 0};
    EXPECT_FALSE(rotation->check_move_ok_and_update_cache(atom("reg_a"), true)) << "answered from the cache";
    EXPECT_TRUE(rotation->check_move_ok_and_update_cache(atom("reg_a"), false));
    EXPECT_TRUE(rotation->check_move_ok_and_update_cache(atom("lut_a"), true));
    EXPECT_TRUE(cache.at(atom("lut_a")->get_id()).ok);
    rotation->m_fanout_limit = 1;  // reg_a drives three loads
    EXPECT_FALSE(rotation->check_move_ok_and_update_cache(atom("reg_a"), false));
}

TEST_F(AlmRotation, NearbyLocationsWalkEachRingFromItsTopPoint)
{
    using POINTS = std::vector<std::pair<int, int>>;
    EXPECT_EQ(amu->get_nearby_locations(5, 5, 1, nullptr), (POINTS{{5, 6}, {5, 4}, {6, 5}, {4, 5}}));
    EXPECT_EQ(amu->get_nearby_locations(5, 5, 2, nullptr),
              (POINTS{{5, 6}, {5, 4}, {6, 5}, {4, 5}, {5, 7}, {5, 3}, {6, 6}, {4, 6}, {6, 4}, {4, 4}, {7, 5}, {3, 5}}));
    EXPECT_TRUE(amu->get_nearby_locations(5, 5, 0, nullptr).empty());
    // reg_c is in region core: the rectangles (1, 1)-(3, 8) and (4, 1)-(6, 8).
    const POINTS free = amu->get_nearby_locations(3, 5, 4, nullptr);
    const POINTS constrained = amu->get_nearby_locations(3, 5, 4, atom("reg_c"));
    EXPECT_NE(std::find(free.begin(), free.end(), std::pair{7, 5}), free.end());
    EXPECT_EQ(std::find(constrained.begin(), constrained.end(), std::pair{7, 5}), constrained.end());
    for (const auto& [x, y] : constrained) {
        EXPECT_TRUE(x >= 1 && x <= 6 && y >= 1 && y <= 8) << x << "," << y;
    }
}

TEST_F(AlmRotation, CandidateLocationsPutThoseInsideTheBoxFirst)
{
    FENRO_PR_MDUP_SOLN move(&wns_map, 2);
    move.m_max_manhattan_distance = 1;
    move.m_filter_by_box = false;
    using POINTS = std::vector<std::pair<int, int>>;
    // sync0 at (5, 5); the box holds (5, 6) and (6, 5) of its ring.
    const KTL::BBOX box{5, 5, 6, 6};
    EXPECT_EQ(move.get_candidate_locations(atom("sync0"), box), (POINTS{{5, 6}, {6, 5}, {5, 4}, {4, 5}}));
    move.m_filter_by_box = true;
    EXPECT_EQ(move.get_candidate_locations(atom("sync0"), box), (POINTS{{5, 6}, {6, 5}}));
}

// A copy of reg_a for lut_b's input goes to free register sites around the middle of the load and reg_a's
// fanin: one per ring location that has one, at most the location limit.
TEST_F(AlmRotation, RegisterCopiesGoToOneFreeSitePerRingLocation)
{
    FENRO_PR_REG_DUP_SOLN copy(&wns_map, 2);
    const std::vector<int> gids =
        copy.find_alm_reg_locations(atom("reg_a"), atom("reg_a"), in("lut_b", DB_IPORT_DATAB));
    ASSERT_FALSE(gids.empty());
    EXPECT_LE(gids.size(), 10u);
    std::vector<std::pair<int, int>> tiles;
    for (const int gid : gids) {
        int x = 0;
        int y = 0;
        ASSERT_TRUE(PLACE_DB::get()->get_xy_from_gid(gid, x, y));
        EXPECT_EQ(PLACE_DB::get()->get_atom(gid), nullptr) << "a free site";
        tiles.emplace_back(x, y);
    }
    std::sort(tiles.begin(), tiles.end());
    EXPECT_EQ(std::unique(tiles.begin(), tiles.end()), tiles.end()) << "one site per location";
    copy.m_max_locations_try = 2;
    EXPECT_EQ(copy.find_alm_reg_locations(atom("reg_a"), atom("reg_a"), in("lut_b", DB_IPORT_DATAB)).size(), 2u);
}

}  // namespace
