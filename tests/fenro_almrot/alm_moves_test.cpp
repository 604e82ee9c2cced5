#include "fitter/fenro/h/fenro_pr_alm_rot.h"
#include "host/place/h/place_db.h"
#include "host/vcm/h/vcm.h"
#include "tests/fenro_apply/post_route_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Where one atom stood at a try: its ALM, half and sublocation in the ALM.
struct SPOT {
    int alm;
    int half;
    int ale_subloc;
    friend bool operator==(const SPOT&, const SPOT&) = default;
};

// The rotation of the moves outside full-ALM mode, whose timing check the test scripts: every try is
// recorded (the watched atoms' places) and answered with the scripted connection-manager status, as a
// failed try the check undoes.
class SCRIPTED_ROTATION : public FENRO_PR_ALM_ROT_SOLN {
public:
    using FENRO_PR_ALM_ROT_SOLN::FENRO_PR_ALM_ROT_SOLN;

    bool check_timing_cost(const VCM_IMPLEMENT_ARGS*, bool* soft_fail, bool* hold_soft_fail) override
    {
        std::vector<SPOT> spots;
        for (const CDB_ATOM_NODE* atom : m_watched) spots.push_back(spot(atom));
        m_tries.push_back(spots);
        if (soft_fail != nullptr) *soft_fail = false;
        if (hold_soft_fail != nullptr) *hold_soft_fail = false;
        m_vcm_status = m_status;
        restore_checkpoint();
        return false;
    }

    static SPOT spot(const CDB_ATOM_NODE* atom)
    {
        LAB::LAB_SUBLOCATION_INFO info;
        if (!FENRO_AMU::Get()->get_gid_sublocation_info(atom->get_location_index(), info)) return {-1, -1, -1};
        return {info.group, info.half, info.ale_subloc};
    }

    std::vector<const CDB_ATOM_NODE*> m_watched;
    std::uint8_t m_status = VCM_STATUS_NO_ROUTE;
    std::vector<std::vector<SPOT>> m_tries;
};

// The model design after routing on tiny29. LAB (2, 2) holds one ALM: lut_a feeding reg_a in its first half,
// lut_b feeding reg_b in its second. LAB (6, 3) holds pr|lut_p feeding pr|reg_p and the lone LUT pr|wire_in.
class AlmMoves : public PostRouteDesign {
protected:
    AlmMoves() : PostRouteDesign(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL)
    {
        wns_map = tdb->get_wns_map();
        rotation = std::make_unique<SCRIPTED_ROTATION>(&wns_map, &cache, 2);
    }
    void solve_for(const char* name)
    {
        rotation->m_oterm = atom(name)->oterms().front();
        rotation->m_iterm = nullptr;
    }

    FENRO_WNS_MAP wns_map;
    FENRO_CHECK_MOVE_CACHE cache;
    std::unique_ptr<SCRIPTED_ROTATION> rotation;
};

// A lone LUT tries the free LUT sites of its LAB by preference, never its own, as many as the attempts allow;
// every try counts, ALM legality failures too, and the LAB is left as it was.
TEST_F(AlmMoves, LoneAtomTriesFreeSitesInPreferenceOrderUpToTheAttempts)
{
    solve_for("pr|wire_in");
    const std::string before = state();
    const FENRO_ALM_FRAGMENT fragment(atom("pr|wire_in"), PLACE_DB::get());
    ASSERT_EQ(fragment.size(), 1u);
    const int own = atom("pr|wire_in")->get_location_index();
    int x = 0;
    int y = 0;
    ASSERT_TRUE(PLACE_DB::get()->get_xy_from_gid(own, x, y));
    std::vector<int> expected;
    for (const VCM_FOUND_GID& site : vcm->find_all_locations_at_xy(atom("pr|wire_in"), {x, y}))
        if (site.gid != own) expected.push_back(site.gid);
    ASSERT_GE(expected.size(), 4u);

    rotation->m_watched = {atom("pr|wire_in")};
    rotation->m_attempts = 3;
    rotation->m_status = VCM_STATUS_ALM_ILLEGAL;
    const auto moved = rotation->implement_move_to_empty_slots(fragment);
    EXPECT_FALSE(moved.success);
    EXPECT_EQ(moved.remaining_attempts, 0);
    ASSERT_EQ(rotation->m_tries.size(), 3u);
    // The sites come in z order: the tries walk them from the first, skipping the register's own.
    const LAB::LAB_SUBLOCATION_INFO* previous = nullptr;
    LAB::LAB_SUBLOCATION_INFO infos[3];
    for (int k = 0; k < 3; ++k) {
        const SPOT& tried = rotation->m_tries[static_cast<std::size_t>(k)][0];
        ASSERT_TRUE(amu->get_gid_sublocation_info(expected[static_cast<std::size_t>(k)], infos[k]));
        EXPECT_EQ(tried, (SPOT{infos[k].group, infos[k].half, infos[k].ale_subloc})) << "try " << k;
        if (previous != nullptr) {
            EXPECT_LT(previous->element_z, infos[k].element_z);
        }
        previous = &infos[k];
    }
    EXPECT_EQ(atom("pr|wire_in")->get_location_index(), own);
    EXPECT_EQ(state(), before);
}

// The LUT-register pair of reg_a moves into free halves of the other ALMs, keeping its sublocations within
// the half (shifted by 3 into a second half), in sublocation order; tries refused for ALM legality are free.
TEST_F(AlmMoves, PairMovesIntoFreeHalvesInSublocationOrderAndLegalityFailuresAreFree)
{
    solve_for("reg_a");
    const FENRO_ALM_FRAGMENT fragment(atom("reg_a"), PLACE_DB::get());
    ASSERT_EQ(fragment.m_luts.size(), 1u);
    ASSERT_EQ(fragment.m_ffs.size(), 1u);
    const SPOT lut_home = SCRIPTED_ROTATION::spot(atom("lut_a"));
    const SPOT reg_home = SCRIPTED_ROTATION::spot(atom("reg_a"));
    ASSERT_EQ(lut_home.half, 0);

    rotation->m_watched = {atom("lut_a"), atom("reg_a")};
    rotation->m_attempts = 3;
    rotation->m_status = VCM_STATUS_ALM_ILLEGAL;
    const auto moved = rotation->implement_move_to_empty_slots(fragment);
    EXPECT_FALSE(moved.success);
    EXPECT_EQ(moved.remaining_attempts, 3) << "ALM legality failures cost no attempt";
    // Every half of ALMs 1 to 9 (ALM 0's second half holds lut_b and reg_b), first halves first.
    std::vector<std::vector<SPOT>> expected;
    for (int alm = 1; alm < FENRO_PR_ALM_ROT_SOLN::ALMS_PER_LAB; ++alm)
        for (int half = 0; half < 2; ++half)
            expected.push_back(
                {{alm, half, lut_home.ale_subloc + 3 * half}, {alm, half, reg_home.ale_subloc + 3 * half}});
    EXPECT_EQ(rotation->m_tries, expected);

    rotation->m_tries.clear();
    rotation->m_status = VCM_STATUS_NO_ROUTE;
    const auto counted = rotation->implement_move_to_empty_slots(fragment);
    EXPECT_EQ(counted.remaining_attempts, 0);
    EXPECT_EQ(rotation->m_tries.size(), 3u);
    EXPECT_EQ(SCRIPTED_ROTATION::spot(atom("lut_a")), lut_home);
    EXPECT_EQ(SCRIPTED_ROTATION::spot(atom("reg_a")), reg_home);
}

// No attempt left: the swap stage changes nothing. With attempts, pr|wire_in finds no partner in its LAB:
// pr|lut_p and pr|reg_p each bring the other along.
TEST_F(AlmMoves, SwapStageTakesNoPartnerWhoseFragmentHasSeveralAtoms)
{
    solve_for("pr|wire_in");
    const std::string before = state();
    const FENRO_ALM_FRAGMENT fragment(atom("pr|wire_in"), PLACE_DB::get());
    ASSERT_EQ(fragment.size(), 1u);
    ASSERT_EQ(FENRO_ALM_FRAGMENT(atom("pr|lut_p"), PLACE_DB::get()).size(), 2u);
    EXPECT_FALSE(rotation->implement_swap_to_locations(fragment, 0));
    EXPECT_FALSE(rotation->implement_swap_to_locations(fragment, 5));
    EXPECT_TRUE(rotation->m_tries.empty());
    EXPECT_EQ(state(), before);
}

}  // namespace
