#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_bypass_remove.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/fenro_apply/post_route_fixture.h"

namespace {

constexpr int BYPASS_PARAMETER = 5;

TEST(BypassRemoveStatus, TextsOfTheConnectionManagerStatus)
{
    EXPECT_STREQ(FENRO_BYPASS_REMOVE_SOLN::status_text(0),
                 "rowclock overuse or Kelo-register clock overuse or outside of clock region");
    EXPECT_STREQ(FENRO_BYPASS_REMOVE_SOLN::status_text(5), "no-route");
    EXPECT_STREQ(FENRO_BYPASS_REMOVE_SOLN::status_text(13), "success!");
    EXPECT_STREQ(FENRO_BYPASS_REMOVE_SOLN::status_text(21), "ALM legality failure");
    EXPECT_STREQ(FENRO_BYPASS_REMOVE_SOLN::status_text(23), "Success!");
    EXPECT_STREQ(FENRO_BYPASS_REMOVE_SOLN::status_text(24), "unknown status");
}

// The routed model design at 300 ps, whose critical pin is lut_b.DATAC fed by sync1.
class BypassRemove : public PostRouteDesign {
protected:
    BypassRemove() : PostRouteDesign(FENRO_STRATEGY_POST_ROUTE_KELO) {}

    std::unique_ptr<FENRO_APPLY_DRIVER> visit(const char* reg, const CDB_ATOM_ITERM* sink)
    {
        FENRO_APPLY engine;
        return generator.visit_driver(engine, out(reg, DB_OPORT_Q), sink);
    }

    FENRO_BYPASS_REMOVE generator{2};
};

// Only a bypass register with just its data and clock driven, whose data input is local or of global type 3,
// is visited, and never for a sink of its own.
TEST_F(BypassRemove, VisitsOnlyRemovableBypassRegisters)
{
    const CDB_ATOM_ITERM* pin = in("lut_b", DB_IPORT_DATAC);
    EXPECT_EQ(visit("sync1", pin), nullptr);  // not a bypass register
    atom("sync1")->set_parameter(BYPASS_PARAMETER, 1);
    EXPECT_NE(visit("sync1", pin), nullptr);
    EXPECT_NE(visit("sync1", nullptr), nullptr);
    EXPECT_EQ(visit("sync1", in("sync1", DB_IPORT_DATA_IN)), nullptr);

    CDB_ATOM_ITERM* data = in("sync1", DB_IPORT_DATA_IN);
    for (const auto& [global, visited] :
         std::vector<std::pair<int, bool>>{{3, true}, {2, false}, {0x1f, false}, {0x20, true}}) {
        data->set_global(global);
        EXPECT_EQ(visit("sync1", pin) != nullptr, visited) << global;
    }
    data->set_global(0);

    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    netlist.connect(out("din", DB_OPORT_COMB_OUT), netlist.get_or_create_iterm(atom("sync1"), DB_IPORT_ENA, 0));
    EXPECT_EQ(visit("sync1", pin), nullptr);
}

// Taking the bypass register sync1 (timed as the wire it is) out of the critical connection moves lut_b onto
// sync0's longer route: the slack degrades, the direct try and the reroute alike, and the removal is undone whole:
// sync1 stays with its loads, the routing and the timing are as before, and nothing is left pending.
TEST_F(BypassRemove, ADegradingRemovalIsUndoneWhole)
{
    atom("sync1")->set_parameter(BYPASS_PARAMETER, 1);
    tdb->get_timing_netlist()->rebuild_atom(*atom("sync1"));
    sta_full_update_timing(true);
    const std::string before = state();
    std::unique_ptr<FENRO_APPLY> engine = new_engine();
    FENRO_APPLY_DRIVER driver;
    std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> solutions;
    generator.generate(*engine, driver, solutions);
    ASSERT_EQ(solutions.size(), 1u);
    FENRO_APPLY_SOLN& soln = *solutions.front();
    EXPECT_EQ(soln.type_id(), FENRO_SOLN_BYPASS_REMOVE);
    soln.m_oterm = out("sync1", DB_OPORT_Q);
    soln.m_iterm = in("lut_b", DB_IPORT_DATAC);
    soln.m_apply = engine.get();
    EXPECT_FALSE(soln.implement());
    EXPECT_FALSE(tdb->has_vcm_pending_changes());
    EXPECT_TRUE(logged("BypassAttempt[") || logged("BypassFailed[")) << "the removal was tried";
    EXPECT_FALSE(logged("BypassSuccess["));
    amu->clear_vcm_checkpoint_data();
    EXPECT_EQ(in("lut_b", DB_IPORT_DATAC)->get_source(), out("sync1", DB_OPORT_Q));
    EXPECT_EQ(state(), before);
}

}  // namespace
