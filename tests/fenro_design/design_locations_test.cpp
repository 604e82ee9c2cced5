/*
 * Checks the location, constraint and terminal queries of a design and the free helpers beside it.
 * Placement and constraints are changed while a design exists, to show which answers follow the
 * change and which were fixed earlier, such as recorded pins and the LUT RAM grid. Where a query
 * depends on the strategy or must start afresh, the test deletes the design and creates another.
 * The last two tests need no design, only the netlist and timing netlist that the fixture loads.
 */
#include "design_fixture.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/fmain_xacto_region_list.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_edge.h"
#include "tests/support/internal_error_expect.h"

#include <vector>

namespace {
std::vector<std::string> names(const std::vector<CDB_ATOM_NODE*>& atoms)
{
    std::vector<std::string> out;
    for (const CDB_ATOM_NODE* node : atoms) out.push_back(node->get_string_hpath());
    return out;
}

TEST_F(DesignModel, TerminalLocationsPreferRecordedPins)
{
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_APL_BLE);
    const CDB_ATOM_OTERM* din = atom("din")->get_output_term_by_type(DB_OPORT_COMB_OUT);
    atom("din")->set_eplace_location(5.0f, 5.0f);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(design.get_term_xy(din, x, y));
    // The pin recorded for din wins over the estimated (5, 5) set above.
    EXPECT_EQ(std::pair(x, y), std::pair(0, 2));
    ASSERT_TRUE(design.get_term_xy(atom("lut_c")->get_input_term_by_type(DB_IPORT_DATAA), x, y));
    // lut_c has no recorded pin, so its atom's own location answers; the direct pin query below
    // fails and writes -1 to both outputs.
    EXPECT_EQ(std::pair(x, y), std::pair(3, 5));
    EXPECT_FALSE(design.get_io_pin_location(atom("lut_c")->get_input_term_by_type(DB_IPORT_DATAA), x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(-1, -1));
    EXPECT_EQ(design.get_location_name(atom("lut_a")->get_location_index()), "LABCELL_X2_Y2_N0");
    // The estimated location belongs to the atom, not the design, so din still has (5, 5) when the
    // routed design asks.
    fenro_delete_design();

    // After routing nothing is recorded: the estimated placement answers.
    const FENRO_DESIGN& routed = create(FENRO_STRATEGY_POST_ROUTE_EARLY);
    EXPECT_FALSE(routed.get_io_pin_location(din, x, y));
    ASSERT_TRUE(routed.get_term_xy(din, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(5, 5));
}

TEST_F(DesignModel, LutRamGridMarksEstimatedPlacements)
{
    FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_APL_BLE);
    EXPECT_TRUE(design.get_lutram_grid().empty());
    design.build_lutram_grid();
    const auto& grid = design.get_lutram_grid();
    // The grid is indexed by x first, then y: 12 columns of 10 cells, so the RAM at x 9, y 4 is
    // grid[9][4].
    ASSERT_EQ(grid.size(), 12u);
    ASSERT_EQ(grid[0].size(), 10u);
    int marked = 0;
    for (const auto& row : grid)
        for (const std::uint8_t cell : row) marked += cell;
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(grid[9][4], 1);
    atom("lut_a")->set_eplace_location(9.0f, 5.0f);  // not a LUT RAM
    atom("ram")->set_eplace_location(1.0f, 1.0f);
    // The second call keeps the first grid, so moving the RAM to (1, 1) leaves the mark at (9, 4).
    // Only a new design builds it again.
    design.build_lutram_grid();  // built once
    EXPECT_EQ(design.get_lutram_grid()[9][4], 1);
    fenro_delete_design();

    // Valid columns are 0 to 11, so x = 12 is the first value past the edge and trips the range
    // check.
    atom("ram")->set_eplace_location(12.0f, 1.0f);
    TEST_SUPPORT::expect_internal_error([&] { create(FENRO_STRATEGY_POST_APL_BLE).build_lutram_grid(); },
                                        "x >= 0 && x < nx", "FENRO");
}

TEST_F(DesignModel, ConstraintBoxesAndRegions)
{
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_APL_BLE);
    struct CASE {
        const char* atom;
        bool constrained;
        std::vector<int> box;
    };
    for (const CASE& c : std::vector<CASE>{{"lut_c", true, {2, 4, 5, 7}},
                                           {"reg_c", true, {1, 1, 6, 8}},       // the region's extent
                                           {"sync1", false, {-1, -1, -1, -1}},  // floating region
                                           {"lut_a", false, {-1, -1, -1, -1}}}) {
        // No expected box contains a zero, so an output the call failed to write would show up in
        // the comparison.
        std::vector<int> box(4, 0);
        EXPECT_EQ(design.get_location_constraint_box(atom(c.atom), box[0], box[1], box[2], box[3]), c.constrained)
            << c.atom;
        EXPECT_EQ(box, c.box) << c.atom;
    }
    FENRO_FLOAT_BBOX corners;
    ASSERT_TRUE(design.get_location_constraint_corners(atom("lut_c"), corners));
    // The box is gathered as its four corner points, hence a count of 4.
    EXPECT_EQ(corners.count, 4);
    EXPECT_EQ((std::vector<float>{corners.min_x, corners.min_y, corners.max_x, corners.max_y}),
              (std::vector<float>{2, 4, 5, 7}));

    const std::vector<FMAIN_XACTO_BOX>* boxes = get_atom_region_boxes(atom("reg_c"));
    ASSERT_NE(boxes, nullptr);
    // The two boxes are returned separately here, while the box query above merges them into one
    // extent, (1, 1) to (6, 8).
    EXPECT_EQ(boxes->size(), 2u);
    EXPECT_EQ(get_atom_region_boxes(atom("sync1")), nullptr);  // floating
    EXPECT_EQ(get_atom_region_boxes(atom("lut_c")), nullptr);  // a box, no region
    EXPECT_EQ(get_atom_region_boxes(nullptr), nullptr);
    FITCC_ENV& env = *FITCC_ENV::get_env();
    // A region with a single box yields no list, so a null result does not mean that the atom has
    // no region.
    env.get_design()->add_atom_location_constraint(
        atom("lut_a")->get_id(),
        FMAIN_LOCATION_CONSTRAINT::in_region(env.get_xacto_region_list()->find_region("corner")));
    EXPECT_EQ(get_atom_region_boxes(atom("lut_a")), nullptr);  // exactly one box
}

TEST_F(DesignModel, CompatibleLocationConstraints)
{
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_APL_BLE);
    FITCC_DESIGN& constraints = *FITCC_ENV::get_env()->get_design();
    // Replaces an atom's constraint: the old one is cleared first so that cases do not pile up,
    // and an empty box leaves the atom unconstrained. The design was created before these changes,
    // so its answers have to follow the constraints as they stand now.
    const auto constrain = [&](const char* name, FMAIN_LOCKED_CONSTRAINT box) {
        constraints.clear_atom_location_constraint(atom(name)->get_id());
        if (box.has_constraint())
            constraints.add_atom_location_constraint(atom(name)->get_id(), FMAIN_LOCATION_CONSTRAINT::locked(box));
    };
    struct CASE {
        const char* name;
        FMAIN_LOCKED_CONSTRAINT a;
        FMAIN_LOCKED_CONSTRAINT b;
        bool compatible;
    };
    const FMAIN_LOCKED_CONSTRAINT none{};
    // Two boxes are compatible when one contains the other, edges included: {2, 2, 4, 3} fits in
    // {1, 1, 4, 4} although both reach 4. Overlap is not enough, as {1, 1, 3, 3} and {2, 2, 4, 4}
    // show, and a box against no constraint fails in this mode.
    const std::vector<CASE> cases{
        {"neither constrained", none, none, true},
        {"equal", {1, 1, 4, 4}, {1, 1, 4, 4}, true},
        {"first inside second", {2, 2, 3, 3}, {1, 1, 4, 4}, true},
        {"second inside first", {1, 1, 4, 4}, {2, 2, 4, 3}, true},
        {"overlapping", {1, 1, 3, 3}, {2, 2, 4, 4}, false},
        {"disjoint", {1, 1, 2, 2}, {5, 5, 6, 6}, false},
        {"only one constrained", {1, 1, 4, 4}, none, false},
    };
    for (const CASE& c : cases) {
        constrain("reg_a", c.a);
        constrain("reg_b", c.b);
        EXPECT_EQ(design.have_compatible_location_constraints(atom("reg_a"), atom("reg_b"), false, false), c.compatible)
            << c.name;
    }

    // Against a LUT, an unconstrained side must sit inside the other's box unless it is ignored.
    constrain("reg_a", {1, 1, 2, 2});  // lut_a is estimated at (2, 2)
    // The point (2, 2) lies on the corner of the box (1, 1) to (2, 2), and the edge counts as
    // inside. The next box starts at 3 and leaves it out, until the last argument tells the check
    // to ignore the unconstrained side.
    EXPECT_TRUE(design.have_compatible_location_constraints(atom("reg_a"), atom("lut_a"), true, false));
    constrain("reg_a", {3, 3, 4, 4});
    EXPECT_FALSE(design.have_compatible_location_constraints(atom("reg_a"), atom("lut_a"), true, false));
    EXPECT_TRUE(design.have_compatible_location_constraints(atom("reg_a"), atom("lut_a"), true, true));
    // With the third argument set, the second atom has to be the LUT, so swapping the two raises
    // the error.
    TEST_SUPPORT::expect_internal_error(
        [&] { design.have_compatible_location_constraints(atom("lut_a"), atom("reg_a"), true, false); },
        "other->is_lcell_comb()", "FENRO");
}

TEST_F(DesignModel, TerminalLookupsAndSingleOutputs)
{
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_APL_BLE);
    CDB_ATOM_ITERM* data_a = atom("lut_a")->get_input_term_by_type(DB_IPORT_DATAA);
    EXPECT_EQ(design.get_iterm(CDB_ATOM_LOGICAL_PORT(data_a)), data_a);
    EXPECT_EQ(design.get_iterm(CDB_ATOM_LOGICAL_PORT()), nullptr);
    // Null is the answer for an empty logical port, for one that names an output, and for an atom
    // id that the netlist does not hold.
    EXPECT_EQ(design.get_iterm(CDB_ATOM_LOGICAL_PORT(atom("lut_a")->oterms().front())), nullptr);  // an output
    EXPECT_EQ(design.get_iterm(CDB_ATOM_LOGICAL_PORT(999, cdb_port_type_symbol_id(DB_IPORT_DATAA, true), 0)), nullptr);

    // The match is by port, not by signal: the same input of another atom is returned, whatever
    // drives it.
    EXPECT_EQ(design.find_matching_iterm(atom("lut_b"), data_a), atom("lut_b")->get_input_term_by_type(DB_IPORT_DATAA));
    EXPECT_EQ(design.find_matching_iterm(atom("reg_c"), atom("reg_a")->get_input_term_by_type(DB_IPORT_CLK)),
              atom("reg_c")->get_input_term_by_type(DB_IPORT_CLK));
    // A register has no DATAA input. That is an error only because data_a is connected; the
    // condition lets an unconnected terminal go unmatched.
    TEST_SUPPORT::expect_internal_error([&] { design.find_matching_iterm(atom("reg_c"), data_a); },
                                        "iterm || !::cdb_is_connected(old_iterm)", "FENRO");

    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    CDB_ATOM_NODE* spare = netlist.create_atom(CDB_ATOM_LCELL_COMB, "spare");
    CDB_ATOM_OTERM* spare_comb = netlist.get_or_create_oterm(spare, DB_OPORT_COMB_OUT, 0);
    // The two lookups differ for an atom that drives nothing: single_comb_out falls back to the
    // combinational output, while single_oterm returns null.
    EXPECT_EQ(FENRO_DESIGN::single_comb_out(spare), spare_comb);  // nothing drives: the combinational output
    EXPECT_EQ(design.single_oterm(spare), nullptr);
    EXPECT_EQ(FENRO_DESIGN::single_comb_out(atom("lut_a")), atom("lut_a")->get_output_term_by_type(DB_OPORT_COMB_OUT));
    EXPECT_EQ(FENRO_DESIGN::single_comb_out(atom("reg_a")), nullptr);  // drives through Q only
    EXPECT_EQ(design.single_oterm(atom("reg_a")), atom("reg_a")->get_output_term_by_type(DB_OPORT_Q));
    // Gives lut_a a second driving output, the sum, so neither lookup can name a single one any
    // more. The checks that expect one have to run before this connection.
    netlist.connect(netlist.get_or_create_oterm(atom("lut_a"), DB_SUM_OUT, 0),
                    netlist.get_or_create_iterm(spare, DB_IPORT_DATAA, 0));
    EXPECT_EQ(FENRO_DESIGN::single_comb_out(atom("lut_a")), nullptr);
    EXPECT_EQ(design.single_oterm(atom("lut_a")), nullptr);

    std::vector<CDB_ATOM_NODE*> fanout;
    get_fanout_atoms(atom("reg_a"), fanout);
    EXPECT_EQ(names(fanout), (std::vector<std::string>{"lut_b", "lut_c", "pr|wire_in"}));
}

TEST_F(DesignModel, FanoutInputPinEdgesPassKeepers)
{
    const TDB_NETLIST& tdb = *TDB_MANAGER::get()->get_tdb_netlist();
    // Collects the destination node names of the edges found, in the order they are returned.
    const auto sinks = [&](const TDB_NODE* node) {
        std::vector<TDB_EDGE*> edges;
        get_fanout_ipin_edges(node, edges);
        std::vector<std::string> out;
        for (const TDB_EDGE* edge : edges) out.push_back(edge->get_dst_node()->get_string_name());
        return out;
    };
    // An output node reaches its loads' input nodes directly.
    EXPECT_EQ(sinks(tdb.get_tdb_node_from_oterm(atom("lut_a")->get_output_term_by_type(DB_OPORT_COMB_OUT))),
              (std::vector<std::string>{"reg_a|D", "lut_c|DATAB"}));
    // A register's data input leads to its keeper, whose fanout is the register's output, not an input.
    EXPECT_TRUE(sinks(tdb.get_tdb_node_from_iterm(atom("reg_a")->get_input_term_by_type(DB_IPORT_DATA_IN))).empty());
}

TEST_F(DesignModel, PinNamesAndPaths)
{
    const CDB_ATOM_ITERM* data_a = atom("pr|lut_p")->get_input_term_by_type(DB_IPORT_DATAA);
    // The flag puts the atom's path before the port name, joined by a bar.
    EXPECT_EQ(get_pin_name(data_a, false), "DATAA");
    EXPECT_EQ(get_pin_name(data_a, true), "pr|lut_p|DATAA");
    EXPECT_EQ(get_pin_name(atom("reg_a")->get_output_term_by_type(DB_OPORT_Q), true), "reg_a|Q");
    // The cast picks the input-terminal overload, as a bare nullptr would fit the output one
    // equally well. A null terminal gives an empty name even when the path is asked for.
    EXPECT_EQ(get_pin_name(static_cast<const CDB_ATOM_ITERM*>(nullptr), true), "");
    EXPECT_EQ(get_atom_hpath(atom("pr|lut_p")), "pr|lut_p");
}
}  // namespace
