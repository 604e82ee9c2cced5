/*
 * Checks that has_clock_network_fanin is true for the timing node of a register's clock input and
 * false for the register's data input and a LUT input, using the post-quench design's timing
 * netlist.
 */
#include "design_fixture.h"

#include "fitter/fenro/h/fenro_netlist_util.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_netlist.h"

namespace {

TEST_F(DesignModel, ClockNetworkFaninOfTimingNodes)
{
    const TDB_NETLIST& tdb = *create(FENRO_STRATEGY_POST_QUENCH).get_tdb()->get_timing_netlist();
    const auto node = [&](const char* name, int port) {
        return tdb.get_tdb_node_from_iterm(atom(name)->get_input_term_by_type(port, 0));
    };
    EXPECT_TRUE(has_clock_network_fanin(node("reg_a", DB_IPORT_CLK)));
    EXPECT_FALSE(has_clock_network_fanin(node("reg_a", DB_IPORT_DATA_IN)));
    EXPECT_FALSE(has_clock_network_fanin(node("lut_a", DB_IPORT_DATAA)));
}

}  // namespace
