/*
 * Tests for putting a copy of a register between the register's Q output and the loads it had,
 * through insert_register_stage. One test runs the insertion inside edit_and_undo, whose second
 * callback checks connections, position and timing while the copy is in place. The other breaks
 * one condition per call and compares snapshots from before and after, so a refused insertion must
 * leave no trace.
 */
#include "fitter/fenro/h/fenro_register_stage.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_netlist.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/timing_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using RegisterStage = EditLayer;

std::vector<CDB_ATOM_ITERM*> loads_of(const CDB_ATOM_OTERM* oterm)
{
    std::vector<CDB_ATOM_ITERM*> loads;
    collect_fanout_iterms(oterm, loads);
    return loads;
}

TEST_F(RegisterStage, CopyStandsBetweenTheRegisterAndItsLoadsUntilUndone)
{
    CDB_ATOM_OTERM* reg_a_q = out("reg_a", DB_OPORT_Q);
    // Collected before the insertion, because afterwards reg_a.Q drives just the copy's data
    // input. The list must be non-empty, since an output without loads gets no stage.
    const std::vector<CDB_ATOM_ITERM*> former_loads = loads_of(reg_a_q);
    ASSERT_FALSE(former_loads.empty());
    // The position is a precondition: with a negative x the insertion returns null, as the next
    // test shows. The copy is expected at this same point.
    atom("reg_a")->set_eplace_location(2.0f, 2.0f);
    FENRO_TDB_API& api = *FENRO_DESIGN::Get()->get_tdb();
    edit_and_undo(
        "insert", [&] { ASSERT_NE(insert_register_stage(reg_a_q), nullptr); },
        [&] {
            const std::vector<CDB_ATOM_ITERM*> loads = loads_of(reg_a_q);
            ASSERT_EQ(loads.size(), 1u);
            CDB_ATOM_NODE* copy = loads.front()->get_my_node();
            EXPECT_TRUE(copy->is_ff());
            EXPECT_EQ(loads.front(), copy->get_input_term_by_type(DB_IPORT_DATA_IN));
            EXPECT_EQ(loads_of(copy->get_output_term_by_type(DB_OPORT_Q)), former_loads);
            EXPECT_EQ(copy->get_input_term_by_type(DB_IPORT_CLK)->get_source(),
                      in("reg_a", DB_IPORT_CLK)->get_source());
            // Starting from -1 keeps coordinates that were never written from passing for the
            // expected 2.0.
            float x = -1.0f, y = -1.0f;
            ASSERT_TRUE(copy->get_eplace_location(x, y));
            EXPECT_EQ(std::make_pair(x, y), std::make_pair(2.0f, 2.0f));
            // The timing graph follows the edit: the copy's data input is fed from reg_a.Q.
            api.update_timing();
            EXPECT_EQ(TEST_SUPPORT::timing_driver(*api.get_timing_netlist(), loads.front()), reg_a_q);
            EXPECT_GT(
                TEST_SUPPORT::expect_matches_full_analysis(*api.get_timing_netlist(), *session.get_atom_netlist()), 20);
        });
}

TEST_F(RegisterStage, NothingChangesWithoutAnEstimatedPositionOrLoads)
{
    // One negative coordinate is enough to make the position unusable; y stays valid here.
    atom("reg_a")->set_eplace_location(-1.0f, 2.0f);
    // sync0's output keeps its terminal but loses its one load.
    atom("sync0")->set_eplace_location(5.0f, 5.0f);
    amu->disconnect_iterm(in("sync1", DB_IPORT_DATA_IN), nullptr, false);
    // Taken after the setup, so that the moved positions and the cut connection do not count as
    // changes made by the refused calls.
    const std::string start = snapshot();
    EXPECT_EQ(insert_register_stage(out("reg_a", DB_OPORT_Q)), nullptr);
    EXPECT_EQ(insert_register_stage(out("sync0", DB_OPORT_Q)), nullptr);
    EXPECT_EQ(snapshot(), start);
}
}  // namespace
