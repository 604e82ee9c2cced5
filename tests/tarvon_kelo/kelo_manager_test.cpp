#include <string>
#include <vector>

#include "kelo_test_support.h"

#include "fitter/tarvon/h/tarvon_router_state.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/place/h/cut_atom_util.h"
#include "tests/tarvon_ir_route/ir_route_test_support.h"

using TARVON::KELO_MANAGER;
using TARVON::NODE_ID;
using TEST_SUPPORT::internal_error_text;

namespace {

class KeloManager : public KELO_TEST::KELO_MANAGER_FIXTURE {
protected:
    static constexpr TARVON::NET_ID NET{7};
    static constexpr TARVON::NET_ID OTHER_NET{8};
};

}  // namespace

TEST_F(KeloManager, ConstraintKindsAndLockRules)
{
    struct CASE {
        std::vector<std::string> kelos;
        std::vector<int> former_gids;
        bool lock_p2c;
        bool locked;
        int locked_site;  // index into m_sites, -1 none
        bool c2p, p2c;
    };
    const std::vector<CASE> cases = {
        {{"kfree"}, {}, false, false, -1, false, false},
        {{"kplaced"}, {}, false, false, -1, false, false},  // placed but movable
        {{"klock"}, {}, false, true, 1, false, false},      // don't-touch: locked at its site
        {{"kret"}, {}, false, true, 2, false, false},       // retimer don't-touch
        {{"kp2c"}, {}, false, false, -1, false, true},
        {{"kp2c"}, {-1}, true, false, -1, false, true},  // p2c lock without location or gid: none
        {{"kc2p"}, {}, false, false, -1, true, false},
    };
    for (const CASE& c : cases) {
        configure({{"tarvon_lock_p2c", c.lock_p2c ? "on" : "off"}});
        m_kelos->set_constraints(NET, 0, arcs_through(c.kelos, c.former_gids));
        ASSERT_EQ(m_kelos->get_num_kelos(NET, 0), 1) << c.kelos[0];
        const KELO_MANAGER::KELO_CONSTRAINT& k = m_kelos->get_constraint(NET, 0, 0);
        EXPECT_EQ(k.kelo_atom, atom(c.kelos[0]));
        EXPECT_EQ(k.locked, c.locked) << c.kelos[0];
        EXPECT_EQ(k.locked_node, c.locked_site >= 0 ? node_of(m_sites[c.locked_site]) : TARVON::INVALID_NODE_ID);
        EXPECT_EQ(k.c2p, c.c2p) << c.kelos[0];
        EXPECT_EQ(k.p2c, c.p2c) << c.kelos[0];
        EXPECT_EQ(k.clk_oterm, clock_of(c.kelos[0]));
        EXPECT_EQ(m_kelos->is_first_kelo_p2c(NET, 0), c.p2c);
        EXPECT_EQ(m_kelos->is_last_kelo_c2p(NET, 0), c.c2p);
    }

    // With tarvon_lock_p2c, an unplaced p2c register is locked to the site its arc names.
    configure({{"tarvon_lock_p2c", "on"}});
    m_kelos->set_constraints(NET, 0, arcs_through({"kp2c"}, {m_sites[3]}));
    EXPECT_TRUE(m_kelos->is_kelo_locked(NET, 0, 0));
    EXPECT_EQ(m_kelos->get_constraint(NET, 0, 0).locked_node, node_of(m_sites[3]));
    EXPECT_EQ(m_kelos->get_constraint(NET, 0, 0).former_gid, m_sites[3]);
    // A plain kelo with a former site keeps the row clock that served it.
    m_kelos->set_constraints(NET, 1, arcs_through({"kfree"}, {m_sites[4]}));
    EXPECT_EQ(m_kelos->get_constraint(NET, 1, 0).former_rowclock_gid, m_graph->get_clock_re_gid_for_kelo(m_sites[4]));

    // A register feeding an MLAB data input is a LUTRAM kelo; a connection of one arc has no kelo.
    m_kelos->set_constraints(NET, 2,
                             {{data_in("kram"), -1}, {atom("mlab")->get_input_term_by_type(DB_IPORT_MLAB_DATA), -1}});
    EXPECT_TRUE(m_kelos->get_constraint(NET, 2, 0).lutram);
    m_kelos->set_constraints(NET, 3, {{data_in("dst"), -1}});
    EXPECT_EQ(m_kelos->get_num_kelos(NET, 3), 0);
    EXPECT_EQ(internal_error_text([&] { m_kelos->get_constraint(NET, 3, 0); }), "it != m_constraints_map.end()");
    EXPECT_EQ(internal_error_text([&] { m_kelos->get_constraint(NET, 0, 1); }), "kelo_index < it->second.size()");
    // A register that is no kelo cannot be one.
    EXPECT_EQ(internal_error_text([&] { m_kelos->set_constraints(NET, 4, arcs_through({"dst"})); }),
              "CUT_ATOM_UTIL::is_kelo_marked_reg( kelo_atom )");
}

// A location the user assigns to a placed register's output locks it there; an assignment naming another
// site, or no site, contradicts the placement; an unplaced register is free whatever is assigned.
TEST_F(KeloManager, UserAssignedLocationLocksThePlacedRegister)
{
    const DYGR_DIE_INFO& die = *m_session.get_device()->get_dygr_die_info();
    const std::string user_site = die.get_location_name(m_sites[5]);
    m_session.install_design(
        parse_design_text(design_text() +
                              "atom clk3 clkbuf\natom src3 ff\natom dst3 lut 0xff00ff00ff00ff00\n"
                              "atom kuser ff kelo\nplace kuser rgid " +
                              KELO_TEST::hex_gid(m_sites[5]) +
                              "\n"
                              "option kuser 1326 " +
                              user_site +
                              "\n"
                              "atom kmoved ff kelo\nplace kmoved rgid " +
                              KELO_TEST::hex_gid(m_sites[6]) +
                              "\n"
                              "option kmoved 1326 " +
                              user_site +
                              "\n"
                              "atom knowhere ff kelo\nplace knowhere rgid " +
                              KELO_TEST::hex_gid(m_sites[7]) +
                              "\n"
                              "option knowhere 1326 nowhere\n"
                              "atom kunplaced ff kelo\noption kunplaced 1326 " +
                              user_site +
                              "\n"
                              "net clk3.COMBOUT -> kuser.CLK kmoved.CLK knowhere.CLK kunplaced.CLK\n"
                              "net src3.Q -> kuser.D kmoved.D knowhere.D kunplaced.D\n"
                              "net kuser.Q -> dst3.DATAA\nnet kmoved.Q -> dst3.DATAB\n"
                              "net knowhere.Q -> dst3.DATAC\nnet kunplaced.Q -> dst3.DATAD\n",
                          "kelo test", *m_session.get_device()));
    msg_set_tag_level("TARVON", 2);
    configure({{"tarvon_messages", "KELO_SCHEDULING"}});

    m_kelos->set_constraints(NET, 0, arcs_through({"kuser"}));
    EXPECT_TRUE(m_kelos->is_kelo_locked(NET, 0, 0));
    EXPECT_EQ(m_kelos->get_constraint(NET, 0, 0).locked_node, node_of(m_sites[5]));
    EXPECT_TRUE(IR_ROUTE_TEST::has_line(IR_ROUTE_TEST::tarvon_debug_lines(), "KeLO atom kuser is locked at GID " +
                                                                                 std::to_string(m_sites[5]) +
                                                                                 " because it is User-locked in KSF!"));
    m_kelos->set_constraints(NET, 1, arcs_through({"kunplaced"}));
    EXPECT_FALSE(m_kelos->is_kelo_locked(NET, 1, 0));
    for (const char* contradicted : {"kmoved", "knowhere"})
        EXPECT_EQ(internal_error_text([&] { m_kelos->set_constraints(NET, 2, arcs_through({contradicted})); }),
                  "user_constrained_location == kelo_atom->get_location_index()")
            << contradicted;
}

TEST_F(KeloManager, PlacementCheck)
{
    m_kelos->set_constraints(NET, 0, arcs_through({"kfree"}));
    m_kelos->set_constraints(NET, 1, arcs_through({"klock"}));
    m_kelos->set_constraints(OTHER_NET, 0, arcs_through({"kclk2"}));
    const NODE_ID free_site = node_of(m_sites[5]);
    const NODE_ID locked_site = node_of(m_sites[1]);

    NODE_ID plain = TARVON::INVALID_NODE_ID;  // a routing node that is no kelo site
    for (NODE_ID node{0}; plain == TARVON::INVALID_NODE_ID; node = NODE_ID{node.value + 1})
        if (!m_graph->is_kelo(node)) plain = node;
    EXPECT_FALSE(m_kelos->can_place_kelo(NET, 0, 0, plain));
    EXPECT_TRUE(m_kelos->can_place_kelo(NET, 0, 0, free_site));
    // A locked kelo goes to its site only, and no other kelo of any net goes there.
    EXPECT_TRUE(m_kelos->can_place_kelo(NET, 1, 0, locked_site));
    EXPECT_FALSE(m_kelos->can_place_kelo(NET, 1, 0, free_site));
    EXPECT_FALSE(m_kelos->can_place_kelo(NET, 0, 0, locked_site));
    EXPECT_FALSE(m_kelos->can_place_kelo(OTHER_NET, 0, 0, locked_site));

    // The chip-level manager: a register of the same clock is a temporary overuse, another clock a refusal.
    m_lchip->place(m_sites[5], clock_of("kfree"), false, true);
    EXPECT_TRUE(m_kelos->can_place_kelo(NET, 0, 0, free_site));
    EXPECT_FALSE(m_kelos->can_place_kelo(OTHER_NET, 0, 0, free_site));

    m_kelos->set_lchip_kelo_manager(nullptr);
    EXPECT_EQ(internal_error_text([&] { m_kelos->can_place_kelo(NET, 0, 0, free_site); }), "m_lchip_kelo_manager");
}

TEST_F(KeloManager, SpeculativeKelosAreSharedReleasedAndSettled)
{
    m_kelos->set_constraints(NET, 0, arcs_through({"kfree"}));
    m_kelos->set_constraints(NET, 1, arcs_through({"kfree"}));
    const NODE_ID site = node_of(m_sites[5]);
    EXPECT_EQ(m_kelos->get_kelo_placement_gid(NET, 0, 0), 0xFFFFFFFFu);
    EXPECT_FALSE(m_kelos->net_has_kelos(NET));

    // Two sinks of the net on one node: one speculative entry, one chip-level register.
    m_kelos->set_kelo_placement(NET, 0, 0, site);
    m_kelos->set_kelo_placement(NET, 1, 0, site);
    EXPECT_EQ(m_lchip->get_placements(), (std::vector<LCHIP_KELO_PLACEMENT>{{m_sites[5], clock_of("kfree"), false}}));
    EXPECT_EQ(m_kelos->get_kelo_placement_gid(NET, 1, 0), static_cast<std::uint32_t>(m_sites[5]));
    EXPECT_EQ(m_kelos->get_kelo_atom_at_node(NET, site), atom("kfree"));
    EXPECT_EQ(m_kelos->get_kelo_atom_at_node(OTHER_NET, site), nullptr);
    EXPECT_TRUE(m_kelos->net_has_kelos(NET));
    EXPECT_FALSE(m_kelos->net_has_kelos(OTHER_NET));

    // Nodes leaving the net's routing take their kelos along; others stay.
    KTL::DENSE_HASH_SET<NODE_ID> removed;
    removed.insert(node_of(m_sites[6]));
    m_kelos->release_kelos_off_route(removed, NET, nullptr);
    EXPECT_EQ(m_kelos->get_kelo_atom_at_node(NET, site), atom("kfree"));
    removed.insert(site);
    m_kelos->release_kelos_off_route(removed, NET, nullptr);
    EXPECT_EQ(m_kelos->get_kelo_atom_at_node(NET, site), nullptr);
    EXPECT_FALSE(m_kelos->net_has_kelos(NET));
    EXPECT_TRUE(m_lchip->get_placements().empty());

    // The end of the run takes the speculative kelos out of the chip-level manager, not out of the records.
    m_kelos->set_kelo_placement(NET, 0, 0, site);
    m_kelos->update_after_routing();
    EXPECT_TRUE(m_lchip->get_placements().empty());
    EXPECT_EQ(m_kelos->get_kelo_atom_at_node(NET, site), atom("kfree"));
    // A net routed again forgets them.
    m_kelos->clear_speculative_kelos(NET, false, nullptr);
    EXPECT_EQ(m_kelos->get_kelo_atom_at_node(NET, site), atom("kfree"));
    m_kelos->clear_speculative_kelos(NET, true, nullptr);
    EXPECT_EQ(m_kelos->get_kelo_atom_at_node(NET, site), nullptr);
    EXPECT_FALSE(m_kelos->net_has_kelos(NET));
}

TEST_F(KeloManager, IncompatibilityFollowsEquivalence)
{
    m_kelos->set_constraints(NET, 0, arcs_through({"kfree"}));
    m_kelos->set_constraints(NET, 1, arcs_through({"kfree2"}));
    m_kelos->set_constraints(NET, 2, arcs_through({"kclk2"}));
    m_kelos->set_constraints(NET, 3, arcs_through({"kplaced"}));
    const NODE_ID site = node_of(m_sites[5]);
    m_kelos->set_kelo_placement(NET, 0, 0, site);

    EXPECT_FALSE(m_kelos->is_kelo_incompatible(NET, 0, site, 1));  // its own register
    EXPECT_FALSE(m_kelos->is_kelo_incompatible(NET, 1, site, 1));  // an equivalent one: same clock, power-up
    EXPECT_TRUE(m_kelos->is_kelo_incompatible(NET, 2, site, 1));   // another clock
    EXPECT_TRUE(m_kelos->is_kelo_incompatible(NET, 0, site, 2));   // more kelos passed than the connection has
    EXPECT_FALSE(m_kelos->is_kelo_incompatible(NET, 0, node_of(m_sites[6]), 0));
    EXPECT_EQ(internal_error_text([&] { m_kelos->is_kelo_incompatible(NET, 0, site, 0); }), "kelos_so_far > 0");
    // A dont-care flag that only one of two registers sets is a broken netlist.
    m_kelos->set_constraints(OTHER_NET, 0, arcs_through({"kfree"}));
    m_kelos->set_constraints(OTHER_NET, 1, arcs_through({"kfree2"}));
    m_kelos->set_kelo_placement(OTHER_NET, 0, 0, site);
    atom("kfree2")->set_parameter(240, 1);
    EXPECT_EQ(internal_error_text([&] { m_kelos->is_kelo_incompatible(OTHER_NET, 1, site, 1); }),
              "dont_care_1 == dont_care_2");
}

TEST_F(KeloManager, PreservedKelosAreReleasedAndPutBack)
{
    // The net's record is created from its source with the registers already on its routing.
    m_lchip->place(m_sites[0], clock_of("kplaced"), false, true);
    m_kelos->clear_speculative_kelos(NET, true, q("src"));
    EXPECT_EQ(m_kelos->get_kelo_atom_at_node(NET, node_of(m_sites[0])), atom("kplaced"));
    EXPECT_EQ(m_kelos->get_kelo_atom_at_node(NET, node_of(m_sites[1])), atom("klock"));
    EXPECT_EQ(m_kelos->get_kelo_atom_at_node(NET, node_of(m_sites[5])), nullptr);

    m_kelos->release_preserved_kelo(data_in("kplaced"), NET, q("src"));
    EXPECT_EQ(m_kelos->get_kelo_atom_at_node(NET, node_of(m_sites[0])), nullptr);
    EXPECT_TRUE(m_lchip->get_placements().empty());
    m_kelos->update_after_routing();
    EXPECT_EQ(m_lchip->get_placements(), (std::vector<LCHIP_KELO_PLACEMENT>{{m_sites[0], clock_of("kplaced"), false}}));
}

TEST_F(KeloManager, PreparingAConnection)
{
    m_kelos->set_constraints(NET, 0, arcs_through({"kfree"}));
    const NODE_ID site = node_of(m_sites[5]);
    m_kelos->set_kelo_placement(NET, 0, 0, site);
    TARVON::ROUTER_STATE rs;
    m_kelos->prepare_connection_kelos(NET, 0, site, rs);
    EXPECT_EQ(m_kelos->get_kelo_placement_gid(NET, 0, 0), 0xFFFFFFFFu);
    EXPECT_FALSE(m_kelos->is_kelo_locked(NET, 0, 0));
    // A core-to-periphery last kelo needs the sink's cone to find its I/O site.
    m_kelos->set_constraints(NET, 1, arcs_through({"kc2p"}));
    EXPECT_EQ(internal_error_text([&] { m_kelos->prepare_connection_kelos(NET, 1, site, rs); }), "m_reverse_explorer");
}

TEST_F(KeloManager, DesignFilesNameKeloRegisters)
{
    EXPECT_EQ(atom("kfree")->get_physical_implementation(), DEV_PHYS_IMPL_KELO_REGISTER);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_kelo_marked_reg(atom("kfree")));  // unplaced, still a kelo register
    EXPECT_FALSE(CUT_ATOM_UTIL::is_kelo_marked_reg(atom("dst")));
    // A kelo register placed on a routing gid that is no kelo site is refused, naming the line.
    int plain = -1;
    for (std::uint32_t i = 0; plain == -1; ++i)
        if (!m_graph->is_kelo(static_cast<NODE_ID>(i))) plain = dev_routing_gid_of_index(i);
    const std::string text = "design bad\natom k ff kelo\nplace k rgid " + KELO_TEST::hex_gid(plain) + "\n";
    try {
        parse_design_text(text, "bad.net", *m_session.get_device());
        ADD_FAILURE() << "no error";
    } catch (const DESIGN_FILE_ERROR& error) {
        EXPECT_EQ(error.line(), 3);
        EXPECT_NE(error.reason().find("is not a kelo site for kelo register k"), std::string::npos) << error.reason();
    }
}
