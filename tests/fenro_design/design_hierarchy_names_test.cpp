/*
 * Checks how a design treats terminals on blackbox boundaries, and how IRTM_MANAGER remembers its
 * answer for a LAB. The hierarchy tests expand one blackbox port to the leaf inputs behind it,
 * then use those leaves for a mean location and compare the names given to timed and untimed
 * terminals. The LAB test works on the plain model design and compares two managers over the same
 * design.
 */
#include "design_hierarchy_fixture.h"

#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "tests/support/internal_error_expect.h"

namespace {
TEST_F(DesignHierarchy, LeafTerminalsInWalkOrderAndTheirMeanLocation)
{
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_APL_BLE);
    std::vector<CDB_ATOM_ITERM*> leaves;
    collect_leaf_iterms(port, leaves);
    // The nested blackbox port is not listed itself; l2 behind it takes its place between l1 and
    // l3.
    EXPECT_EQ(leaves, (std::vector<CDB_ATOM_ITERM*>{l1->get_input_term_by_type(DB_IPORT_DATAA, 0),
                                                    l2->get_input_term_by_type(DB_IPORT_DATAA, 0),
                                                    l3->get_input_term_by_type(DB_IPORT_DATAA, 0)}));
    // A leaf's own input is no starting point: the walk insists on a terminal of a hierarchical
    // atom.
    TEST_SUPPORT::expect_internal_error(
        [&] { collect_leaf_iterms(l1->get_input_term_by_type(DB_IPORT_DATAA, 0), leaves); },
        "cdb_is_hierarchical(iterm->get_my_node())", "FENRO");

    l1->set_eplace_location(2.0f, 4.0f);
    l2->set_eplace_location(4.0f, 6.5f);
    l3->set_eplace_location(3.0f, 2.0f);
    float x = -1.0f;
    float y = -1.0f;
    EXPECT_TRUE(design.get_hier_iterm_location(port, x, y));
    // Mean of the three leaves: x is (2 + 4 + 3) / 3 = 3, y is (4 + 6.5 + 2) / 3.
    EXPECT_FLOAT_EQ(x, 3.0f);
    EXPECT_FLOAT_EQ(y, 12.5f / 3.0f);

    l2->set_eplace_location(-1.0f, -1.0f);  // one leaf without a location spoils the mean
    EXPECT_FALSE(design.get_hier_iterm_location(port, x, y));
    // On failure both outputs are set to zero rather than keeping the earlier mean.
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST_F(DesignHierarchy, TerminalNames)
{
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_APL_BLE);
    const TDB_NETLIST* tdb = design.get_tdb()->get_timing_netlist();
    const CDB_ATOM_ITERM* timed_in = atom("lut_a")->get_input_term_by_type(DB_IPORT_DATAA, 0);
    const CDB_ATOM_OTERM* timed_out = atom("lut_a")->get_output_term_by_type(DB_OPORT_COMB_OUT, 0);
    ASSERT_NE(tdb->get_tdb_node_from_iterm(timed_in), nullptr);
    EXPECT_EQ(design.get_iterm_name(timed_in), tdb->get_tdb_node_from_iterm(timed_in)->get_string_name(0));
    EXPECT_EQ(design.get_oterm_name(timed_out), tdb->get_tdb_node_from_oterm(timed_out)->get_string_name(0));
    // The blackbox atoms were added after the timing netlist was built, so these names come from
    // the atoms: the port gives just its atom's path, the leaf adds a slash and the port name.
    EXPECT_EQ(design.get_iterm_name(port), "bb");
    EXPECT_EQ(design.get_iterm_name(l1->get_input_term_by_type(DB_IPORT_DATAA, 0)), "bb|l1/DATAA");
    EXPECT_EQ(design.get_oterm_name(nullptr), "NewLut");
}

// The LAB answer is examined once: a later timing dont-touch changes only a fresh manager's answer.
TEST_F(DesignModel, LabTimingDontTouchIsExaminedOncePerLab)
{
    msg_set_tag_level("FENRO", 2);
    FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_ROUTE_KELO);
    IRTM_MANAGER cached(design);
    EXPECT_FALSE(cached.lab_has_timing_dont_touch(2, 2));
    design.get_tdb()->set_timing_dont_touch(atom("reg_a"), FENRO_TIMING_DONT_TOUCH_LENIENT);
    EXPECT_FALSE(cached.lab_has_timing_dont_touch(2, 2));

    // Drops earlier messages so that the single line expected below can only come from the fresh
    // manager.
    msg_clear_captured();
    IRTM_MANAGER fresh(design);
    EXPECT_TRUE(fresh.lab_has_timing_dont_touch(2, 2));
    const std::vector<MSG_RECORD> debug = msg_captured(MSG_KIND::DEBUG, "FENRO");
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug.front().text, "    LAB(2, 2): contains TIMING_DONT_TOUCH atom " +
                                      design.get_location_name(atom("reg_a")->get_location_index()) + " -- reg_a");
    EXPECT_FALSE(fresh.lab_has_timing_dont_touch(9, 9));  // no atoms there
}

}  // namespace
