#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_irtm_legality.h"
#include "fitter/fenro/h/fenro_irtm_power_up.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/vcm/h/vcm.h"
#include "host/vcm/h/vcm_legality.h"
#include "tests/fenro_irtm/irtm_routed_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

using IrtmLegality = IrtmRoutedDesign;

TEST_F(IrtmLegality, RegisterCompatibility)
{
    IRTM_FF& c1 = ff("c1");
    IRTM_FF& c2 = ff("c2");
    EXPECT_TRUE(c1.has_only_register_inputs());
    EXPECT_EQ(c1.data_input(false), in("c1", DB_IPORT_DATA_IN));
    EXPECT_TRUE(are_compatible_ffs(c1, c2, true, true));
    // r1 has no SCLR terminal, c1's is connected: equal only when control inputs are left out.
    EXPECT_FALSE(are_compatible_ffs(ff("r1"), c1, true, true));
    EXPECT_TRUE(are_compatible_ffs(ff("r1"), c1, false, true));
    // ENA: neither has a terminal.
    EXPECT_TRUE(c1.same_input_source(c2, DB_IPORT_ENA, CDB_TRAVERSE::FLATTEN));

    // The same SCLR net, one input inverted.
    in("c2", DB_IPORT_SCLR)->invert();
    EXPECT_FALSE(are_compatible_ffs(c1, c2, true, true));
    EXPECT_TRUE(are_compatible_ffs(c1, c2, false, true));
    in("c2", DB_IPORT_SCLR)->invert();

    // ctl has no driven data input and a non-global clock: it may not be moved.
    EXPECT_FALSE(is_retimeable_register(atom("ctl"), true));
    EXPECT_TRUE(is_retimeable_register(atom("c1"), true));
    EXPECT_FALSE(is_retimeable_register(atom("lut"), false));
    EXPECT_FALSE(are_compatible_ffs(c1, ff("ctl"), false, true));
}

TEST_F(IrtmLegality, CellsRetimingMayCross)
{
    IRTM_KELO_UTIL& util = *irtm_util();
    struct CASE {
        const char* atom;
        bool lut;
        bool arith;
    };
    for (const CASE& c : {CASE{"lut", true, false},   // comb output in use: not an arithmetic cell
                          CASE{"vcc", false, false},  // constant mask; comb output in use
                          CASE{"a1", false, true}, CASE{"a2", false, true}, CASE{"a3", false, true},
                          CASE{"b3", false, false},  // input on DATAF
                          CASE{"src", false, false}}) {
        EXPECT_EQ(util.is_retimeable_lut(atom(c.atom)), c.lut) << c.atom;
        EXPECT_EQ(util.is_retimeable_arith(atom(c.atom)), c.arith) << c.atom;
    }
    EXPECT_FALSE(util.is_retimeable_lut(nullptr));
    EXPECT_FALSE(util.fans_out_across_hierarchy(out("lut", DB_OPORT_COMB_OUT)));

    std::vector<CDB_ATOM_NODE*> chain;
    EXPECT_TRUE(manager->collect_carry_chain(atom("a2"), chain));
    EXPECT_EQ(chain, (std::vector<CDB_ATOM_NODE*>{atom("a1"), atom("a2"), atom("a3")}));
    // b1's carry output feeds two cells: the whole chain is refused.
    EXPECT_FALSE(manager->collect_carry_chain(atom("b2"), chain));
    EXPECT_FALSE(manager->collect_carry_chain(atom("lut"), chain));
    EXPECT_TRUE(chain.empty());
}

TEST_F(IrtmLegality, ControlGroupOfALabKelo)
{
    std::vector<IRTM_FF*> group;
    EXPECT_FALSE(manager->collect_control_group(ff("r1"), group));  // no control input
    ASSERT_TRUE(manager->collect_control_group(ff("c1"), group));
    EXPECT_EQ(group, (std::vector<IRTM_FF*>{&ff("c2")}));
    // The control paths are in the forest, under the LAB kelo's slot, which hangs under the source.
    const RE_LEAF* leaf = manager->routed_trees().find_leaf(in("c2", DB_IPORT_SCLR));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->get_parent()->get_re_gid(), irtm_util()->get_lab_kelo_gid(in("c2", DB_IPORT_SCLR)));
    EXPECT_TRUE(leaf->get_parent()->get_parent()->is_src());
    // A second collection meets the paths it added: refused.
    EXPECT_FALSE(manager->collect_control_group(ff("c2"), group));

    manager->clear_routed_trees();
    in("c2", DB_IPORT_SCLR)->invert();
    EXPECT_FALSE(manager->collect_control_group(ff("c1"), group));
    in("c2", DB_IPORT_SCLR)->invert();
}

TEST_F(IrtmLegality, LocationsOfAMove)
{
    const CDB_ATOM_OTERM* clock = out("clk", DB_OPORT_COMB_OUT);
    EXPECT_TRUE(can_place_kelo_register(site(6), clock, false));
    amu->get_vcm()->get_kelo_legality().get_kelo_manager()->inject_conflict(site(6), LCHIP_KELO_CONFLICT_CLOCK);
    EXPECT_FALSE(can_place_kelo_register(site(6), clock, false));

    // Plain kelo slots never fail the LAB test; a LAB kelo location is screened like its LAB.
    IRTM_MOVE move(0);
    move.slot_gids = {static_cast<unsigned>(site(0)), static_cast<unsigned>(site(4))};
    EXPECT_FALSE(manager->touches_dont_touch_lab(move));
    EXPECT_EQ(move.fail_reason, IRTM_FAIL_NONE);
    move.bypass_locs = {atom("c1")->get_location_index()};
    EXPECT_FALSE(manager->touches_dont_touch_lab(move));

    // A timing dont-touch atom in c1's LAB (examined afresh: a new manager).
    manager.reset();
    FENRO_DESIGN::Get()->get_tdb()->set_timing_dont_touch(atom("c2"), 1);
    manager = std::make_unique<IRTM_MANAGER>(*FENRO_DESIGN::Get());
    move.fail_port = CDB_ATOM_LOGICAL_PORT(in("c1", DB_IPORT_DATA_IN));
    EXPECT_TRUE(manager->touches_dont_touch_lab(move));
    EXPECT_EQ(move.fail_reason, IRTM_FAIL_LAB_TIMING_DONT_TOUCH);
    EXPECT_TRUE(move.fail_port.is_null());
}

// tiny29's kelo registers power up high: k1 (low, on a kelo site) must take the opposite power-up, its data
// net and its own loads carrying the change; r1 (not on a kelo site) is left alone. src.Q feeds more than k1,
// so inverting it would change what the other loads see: the move is given up there.
TEST_F(IrtmLegality, MovePortCheckOfKeloPowerUps)
{
    EXPECT_EQ(manager->kelo_power_up(), 1);
    IRTM_MOVE move(0);
    move.created_ids = {static_cast<int>(atom("r1")->get_id())};
    EXPECT_TRUE(manager->check_move_ports(move));
    EXPECT_FALSE(FENRO_DESIGN::Get()->get_tdb()->has_vcm_pending_changes());

    move.created_ids.insert(static_cast<int>(atom("k1")->get_id()));
    EXPECT_FALSE(manager->check_move_ports(move));
    EXPECT_EQ(move.fail_reason, IRTM_FAIL_POWER_UP);
    EXPECT_EQ(move.fail_port, CDB_ATOM_LOGICAL_PORT(out("src", DB_OPORT_Q)));
    EXPECT_EQ(IRTM_POWER_UP_INFO::get_power_up(atom("k1")), IRTM_POWER_UP_LOW);

    // k1 alone on lut's output: lut computes the inverse, k1 powers up high and out reads k1 inverted.
    amu->disconnect_iterm_vcm(in("out", DB_IPORT_DATAF));
    IRTM_MANAGER::reconnect_load(out("lut", DB_OPORT_COMB_OUT), in("k1", DB_IPORT_DATA_IN), false, false);
    CDB_LUTMASK lut_mask(6, atom("lut")->get_lutmask());
    lut_mask.invert();
    CDB_LUTMASK out_mask(6, atom("out")->get_lutmask());
    out_mask.invert_input(DB_IPORT_DATAE - DB_IPORT_DATAA);
    move.fail_reason = IRTM_FAIL_NONE;
    ASSERT_TRUE(manager->check_move_ports(move)) << move.fail_reason_name();
    EXPECT_EQ(IRTM_POWER_UP_INFO::get_power_up(atom("k1")), IRTM_POWER_UP_HIGH);
    EXPECT_EQ(atom("lut")->get_lutmask(), lut_mask.get_value());
    EXPECT_EQ(atom("out")->get_lutmask(), out_mask.get_value());
    EXPECT_TRUE(move.new_atoms.empty());
}

// Inverting a net with listed and other loads keeps the other loads' values only when the driver side is inverted
// and they are inverted back: k1 on lut's output beside out.DATAF makes lut compute the inverse and out invert
// both inputs (F for lut, E for k1's flipped value). A flipped register's output feeding another listed register
// is refused: that register needs the value as it now is while the other loads need it inverted back.
TEST_F(IrtmLegality, MovePortCheckInvertsAMixedNetAtItsDriver)
{
    IRTM_MANAGER::reconnect_load(out("lut", DB_OPORT_COMB_OUT), in("k1", DB_IPORT_DATA_IN), false, false);
    CDB_LUTMASK lut_mask(6, atom("lut")->get_lutmask());
    lut_mask.invert();
    CDB_LUTMASK out_mask(6, atom("out")->get_lutmask());
    out_mask.invert_input(DB_IPORT_DATAE - DB_IPORT_DATAA);
    out_mask.invert_input(DB_IPORT_DATAF - DB_IPORT_DATAA);
    IRTM_MOVE move(0);
    move.created_ids = {static_cast<int>(atom("k1")->get_id())};
    ASSERT_TRUE(manager->check_move_ports(move)) << move.fail_reason_name();
    EXPECT_EQ(IRTM_POWER_UP_INFO::get_power_up(atom("k1")), IRTM_POWER_UP_HIGH);
    EXPECT_EQ(atom("lut")->get_lutmask(), lut_mask.get_value());
    EXPECT_EQ(atom("out")->get_lutmask(), out_mask.get_value());
    EXPECT_TRUE(move.new_atoms.empty());
    amu->restore_vcm_checkpoint(0);

    IRTM_MANAGER::reconnect_load(out("k1", DB_OPORT_Q), in("c1", DB_IPORT_DATA_IN), false, false);
    amu->disconnect_iterm_vcm(in("out", DB_IPORT_DATAE));
    const int c1_power_up = IRTM_POWER_UP_INFO::get_power_up(atom("c1"));
    const IRTM_MANAGER::PORT_SET flipped{CDB_ATOM_LOGICAL_PORT(in("k1", DB_IPORT_DATA_IN)),
                                         CDB_ATOM_LOGICAL_PORT(in("c1", DB_IPORT_DATA_IN))};
    EXPECT_FALSE(manager->check_output_fanout(*out("k1", DB_OPORT_Q), flipped, move));
    EXPECT_EQ(IRTM_POWER_UP_INFO::get_power_up(atom("c1")), c1_power_up);
    EXPECT_TRUE(move.new_atoms.empty());
    amu->restore_vcm_checkpoint(0);
}

}  // namespace
