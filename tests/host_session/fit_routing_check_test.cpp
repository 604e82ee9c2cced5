#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/h/ksym.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_types.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/fit_routing_check.h"
#include "session_fixture.h"

namespace {

// The example design, placed and routed, on the tiny device.
class FitRoutingCheckOnPipe : public SessionOnTinyDevice {
protected:
    FitRoutingCheckOnPipe() { session.load_design(TEST_SUPPORT::example_design_path("pipe")); }

    CDB_RE_ROUTING& routing() { return *session.get_routing(); }
    FIT_ROUTING_CHECK check()
    {
        return check_fit_routing(*session.get_device(), *session.get_atom_netlist(), routing());
    }
    CDB_ATOM_ITERM* data_input(const std::string& atom)
    {
        return session.get_atom_netlist()->find_atom(atom)->get_input_term_by_type(DB_IPORT_DATA_IN);
    }
    // A kelo register, not yet on a routing wire, fed by `source`; answers its output.
    CDB_ATOM_OTERM* kelo_register(const std::string& name, CDB_ATOM_OTERM* source)
    {
        CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
        CDB_ATOM_NODE* kelo = netlist.create_atom(CDB_ATOM_FF, name);
        kelo->set_physical_implementation(DEV_PHYS_IMPL_KELO_REGISTER);
        netlist.connect(source, netlist.get_or_create_iterm(kelo, DB_IPORT_DATA_IN, 0));
        return netlist.get_or_create_oterm(kelo, DB_OPORT_Q, 0);
    }
};

bool mentions(const std::vector<std::string>& violations, const std::string& text)
{
    for (const std::string& v : violations)
        if (v.find(text) != std::string::npos) return true;
    return false;
}

// The nearest routing node above `re`.
int routing_parent(const CDB_RE_ROUTING& routing, int re)
{
    int parent = routing.get_parent_re(re);
    while (parent != -1 && !routing.is_routing_re(parent)) parent = routing.get_parent_re(parent);
    return parent;
}

TEST_F(FitRoutingCheckOnPipe, ExampleRoutingIsLegalAndCounted)
{
    const FIT_ROUTING_CHECK result = check();
    EXPECT_EQ(result.violations, std::vector<std::string>{});
    EXPECT_TRUE(result.legal());
    // The example file routes 170 sinks, one 'route' record each, in one tree per driving output.
    EXPECT_EQ(result.sinks, 170);
    EXPECT_EQ(result.trees, static_cast<int>(routing().get_tree_ids().size()));
    int routing_nodes = 0;
    for (int re = 0; re < routing().size(); ++re)
        routing_nodes += !routing().is_erased(re) && routing().is_routing_re(re);
    EXPECT_EQ(result.routing_nodes, routing_nodes);
}

TEST_F(FitRoutingCheckOnPipe, FindsEachKindOfFault)
{
    const CDB_ATOM_ITERM* reg1_d = data_input("reg1");
    const CDB_ATOM_ITERM* reg2_d = data_input("reg2");
    ASSERT_NE(routing().get_valid_sink_re(reg1_d), -1);
    ASSERT_NE(routing().get_valid_sink_re(reg2_d), -1);
    const int pin1 = routing_parent(routing(), routing().get_valid_sink_re(reg1_d));
    const int pin2 = routing_parent(routing(), routing().get_valid_sink_re(reg2_d));
    ASSERT_NE(pin1, -1);
    ASSERT_NE(pin2, -1);

    // A wire hung below reg1's pin: no such edge, it leads nowhere, and its node may be another tree's.
    const int stray = routing().append_child(pin1, routing().get_node_id(pin2));
    std::vector<std::string> found = check().violations;
    EXPECT_TRUE(mentions(found, "no graph edge")) << testing::PrintToString(found);
    EXPECT_TRUE(mentions(found, "leads to no sink")) << testing::PrintToString(found);
    EXPECT_TRUE(mentions(found, "used by trees")) << testing::PrintToString(found);
    routing().erase(stray);
    ASSERT_EQ(check().violations, std::vector<std::string>{});

    // reg1's data input entered through reg2's pin; reg1's own pin now leads nowhere.
    routing().erase(routing().get_valid_sink_re(reg1_d));
    routing().insert_sink(pin2, reg1_d, false);
    found = check().violations;
    EXPECT_TRUE(mentions(found, "entered through node")) << testing::PrintToString(found);
}

// chain2 (the second register of its ALM's bottom half, alone in that half with chain1) takes its data through
// a LEIM that reaches it only through the half's wire-LUT: legal while its metadata records the wire-LUT use and
// no LUT holds the half.
TEST_F(FitRoutingCheckOnPipe, RegisterOffItsDirectLeimNeedsAFreeWireLutInUse)
{
    CDB_ATOM_NODE* chain2 = session.get_atom_netlist()->find_atom("chain2");
    A2C_INTERFACE& a2c = *session.get_a2c();
    const KSYM key = KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "USE_WIRELUT");
    ASSERT_STREQ(a2c.get_atom_metadata(chain2, key).cname(), "WIRELUT_ENABLE");
    EXPECT_TRUE(check().legal());

    const std::string entry = "register chain2.D entered through leim";
    a2c.delete_atom_metadata(chain2, key);
    EXPECT_TRUE(mentions(check().violations, entry)) << entry;
    EXPECT_TRUE(mentions(check().violations, "records no wire-LUT use"));
    a2c.set_atom_metadata(chain2, key, KSYM::use(KSYM_NAMESPACE::A2C_VALUE, "WIRELUT_ENABLE"));

    const DYGR_PLACE_INFO& place = *session.get_device()->get_dygr_die_info()->get_place_info();
    const DYGR_PLACE_BLOCK* site = place.get_place_block(chain2->get_location_index());
    ASSERT_NE(site, nullptr);
    const DYGR_PLACE_BLOCK* lut_site =
        place.get_place_block(session.get_atom_netlist()->find_atom("lut0")->get_location_index());
    ASSERT_NE(lut_site, nullptr);
    CDB_ATOM_NODE* lut = session.get_atom_netlist()->create_atom(CDB_ATOM_LCELL_COMB, "half_lut");
    lut->set_location(place.get_place_block_gid(lut_site->get_element_enum(), site->get_x(), site->get_y(),
                                                site->get_z() - site->get_z() % 3));
    ASSERT_NE(lut->get_location_index(), -1);
    EXPECT_TRUE(mentions(check().violations, "a LUT holds that half"));
}

TEST_F(FitRoutingCheckOnPipe, FindsAnUnreachedSink)
{
    routing().erase(routing().get_valid_sink_re(data_input("reg1")));
    const std::vector<std::string> found = check().violations;
    EXPECT_TRUE(mentions(found, "reg1")) << testing::PrintToString(found);
    EXPECT_TRUE(mentions(found, "is not reached from its driver")) << testing::PrintToString(found);
}

// A connection through kelo registers on routing wires is one tree of the driver in front of them; a loop of such
// registers has no driver, and the check still ends.
TEST_F(FitRoutingCheckOnPipe, ConnectionsThroughKeloRegistersBelongToTheDriverInFront)
{
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    CDB_ATOM_ITERM* reg1_d = data_input("reg1");
    CDB_ATOM_OTERM* k0 = kelo_register("k0", reg1_d->get_source());
    CDB_ATOM_OTERM* k1 = kelo_register("k1", k0);
    netlist.connect(k1, reg1_d);
    EXPECT_EQ(check().violations, std::vector<std::string>{});

    netlist.connect(k1, data_input("k0"));
    const std::vector<std::string> found = check().violations;
    EXPECT_TRUE(mentions(found, "sink reg1.D is in the tree of another driver")) << testing::PrintToString(found);
}

}  // namespace
