#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_reschedule_alm_ff_forward_soln.h"
#include "host/place/h/place_db.h"
#include "host/vcm/h/vcm.h"
#include "tests/fenro_kelo/kelo_move_fixture.h"
#include "tests/support/netlist_snapshot.h"

#include <utility>
#include <vector>

namespace {

class AlmFfForward : public KeloMoveDesign {
protected:
    bool deleted(const std::string& name) { return amu->get_vcm()->is_tombstone(atom(name)); }
    std::string snapshot() { return TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist()); }
    const CDB_ATOM_NODE* driver_of(const std::string& name, int port)
    {
        return in(name, port)->get_source()->get_my_node();
    }
};

TEST_F(AlmFfForward, OnlyTheGivenLoadsMoveToTheCopyAndARegisterWithoutLoadsGoes)
{
    // src keeps r1, r2, k1 and lut2; only lut's input moves.
    CDB_ATOM_NODE* copy = move_loads_to_copy(atom("src"), {in("lut", DB_IPORT_DATAA)});
    EXPECT_EQ(driver_of("lut", DB_IPORT_DATAA), copy);
    for (const char* kept : {"r1", "r2", "k1"}) EXPECT_EQ(driver_of(kept, DB_IPORT_DATA_IN), atom("src")) << kept;
    EXPECT_EQ(driver_of("lut2", DB_IPORT_DATAA), atom("src"));
    EXPECT_FALSE(deleted("src"));
    EXPECT_EQ(copy->get_input_term_by_type(DB_IPORT_CLK)->get_source(), in("src", DB_IPORT_CLK)->get_source());

    // src4's one load moves: src4 is left without loads and deleted.
    CDB_ATOM_NODE* copy4 = move_loads_to_copy(atom("src4"), {in("k5", DB_IPORT_DATA_IN)});
    EXPECT_EQ(driver_of("k5", DB_IPORT_DATA_IN), copy4);
    EXPECT_TRUE(deleted("src4"));
}

TEST_F(AlmFfForward, LocationsFollowThePointsAndSkipPointsWithoutOne)
{
    const std::vector<std::pair<int, int>> points{{1, 0}, {-5, -5}, {1, 0}, {10, 9}};
    const std::vector<int> gids = find_locations(points, atom("r1"));
    ASSERT_EQ(gids.size(), 3u);
    EXPECT_EQ(gids[0], gids[1]) << "repeated points give repeated positions";
    int x = 0;
    int y = 0;
    ASSERT_TRUE(PLACE_DB::get()->get_xy_from_gid(gids[2], x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 9));
}

// A trial is kept whole or taken back whole: the netlist is either the start image or has the critical load
// on a placed copy of the register.
TEST_F(AlmFfForward, TheSolutionKeepsOneTrialOrLeavesTheNetlistAsItWas)
{
    const std::string start = snapshot();
    FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN solution(3);
    solution.m_oterm = out("src2", DB_OPORT_Q);
    solution.m_iterm = in("r4", DB_IPORT_DATA_IN);
    if (solution.implement()) {
        const CDB_ATOM_NODE* copy = driver_of("r4", DB_IPORT_DATA_IN);
        EXPECT_NE(copy, atom("src2"));
        EXPECT_GE(copy->get_location_index(), 0);
        // The clock of src2 is not global, a secondary signal: every local load moves to the copy and src2 goes.
        EXPECT_EQ(driver_of("r5", DB_IPORT_DATA_IN), copy);
        EXPECT_EQ(driver_of("lut3", DB_IPORT_DATAA), copy);
        EXPECT_TRUE(deleted("src2"));
    } else {
        EXPECT_EQ(snapshot(), start);
    }
    EXPECT_FALSE(FENRO_DESIGN::Get()->get_tdb()->has_vcm_pending_changes());
}

}  // namespace
