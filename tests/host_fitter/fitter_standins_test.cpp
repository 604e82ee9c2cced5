/*
 * Checks the fitter-side views of one loaded example design against each other: the design text,
 * the LAB slots, the location index, the duplication rules, the constraints and partitions, and
 * the cell helpers. GoogleTest builds a new fixture for each test, so a test may move atoms or set
 * bits without disturbing the next. Some views are reached through the session, others through
 * static getters such as PLACE_DB::get(), which must answer for the design the fixture has loaded.
 * Expected names and coordinates come from the example design, so editing that design means
 * editing them here.
 */
#include "model_session.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/fitcc/h/kpr_wireluts.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/io_pin_loc.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/design_file_writer.h"
#include "kcore/h/ktl_internal_error.h"

#include <vector>

namespace {
// Null entries become "-" instead of being dropped, so a list of slots keeps its positions and an
// empty slot shows up in the comparison.
std::vector<std::string> names(const std::vector<CDB_ATOM_NODE*>& atoms)
{
    std::vector<std::string> out;
    for (const CDB_ATOM_NODE* atom : atoms) out.push_back(atom != nullptr ? atom->get_string_hpath() : "-");
    return out;
}

TEST_F(ModelSession, NewRecordsWriteBackAsTheyWereRead)
{
    // The first text is written from the loaded session and then searched record by record, so a
    // record lost in reading or in writing fails under its own name.
    const std::string text = write_design_text(*session.get_design(), *session.get_device());
    for (const char* record : {"region floater floating 2 2 3 3", "constraint reg_c region core", "partition pr pr pr",
                               "fixed lut_b lab", "fixed reg_b placer", "drc sync0.Q 35"})
        EXPECT_NE(text.find(record), std::string::npos) << record;
    // The second pass compares written text with written text, not with the example file, so
    // comments or spacing in that file do not matter. A value that changes on reading back would
    // make the two differ.
    const auto again = parse_design_text(text, "again.net", *session.get_device());
    EXPECT_EQ(write_design_text(*again, *session.get_device()), text);
}

TEST_F(ModelSession, LabManagerSeesThePlacedAtomsInTheirPositions)
{
    FMAIN_LAB_MANAGER& labs = fitter().lab_manager();
    EXPECT_EQ(labs.num_bles_per_lab(), 60);
    const int lab = labs.fetch_lab_id_at_location(2, 2);
    ASSERT_GE(lab, 0);
    const std::vector<CDB_ATOM_NODE*>& slots = labs.get_lab_atoms(lab);
    // Slots are numbered ALE by ALE, six to an ALE, so the first six entries are ALE 0. With 60
    // slots a LAB has ALEs 0 to 9.
    const std::vector<std::string> first_ale = names({slots.begin(), slots.begin() + 6});
    EXPECT_EQ(first_ale, (std::vector<std::string>{"lut_a", "reg_a", "-", "lut_b", "-", "reg_b"}));
    // Both start at 7, which is neither expected answer, so the checks pass only if the call
    // writes them. For reg_b in slot 5 it gives ALE 0, position 5.
    int ale = 7;
    int position = 7;
    EXPECT_EQ(labs.get_lab_of_atom(atom("reg_b"), &ale, &position), lab);
    EXPECT_EQ(ale, 0);
    EXPECT_EQ(position, 5);
    // An atom outside the LABs gives -1 as its LAB and also resets the ALE, so the 0 left by the
    // previous call cannot be mistaken for an answer.
    EXPECT_EQ(labs.get_lab_of_atom(atom("din"), &ale, &position), -1);
    EXPECT_EQ(ale, -1);
    // Callers that need only the LAB may pass null for both outputs. The RAM's location at (9, 4)
    // counts as a LAB here too.
    EXPECT_EQ(labs.get_lab_of_atom(atom("ram"), nullptr, nullptr), labs.fetch_lab_id_at_location(9, 4));

    // Fixed atoms from the design file.
    EXPECT_TRUE(labs.is_fixed_atom_mode());
    // The two kinds of fixing are told apart: lut_b is fixed with "lab" and counts as fixed, while
    // reg_b is fixed with "placer" and answers only to is_placer_fixed.
    EXPECT_TRUE(labs.is_atom_fixed(atom("lut_b")));
    EXPECT_FALSE(labs.is_atom_fixed(atom("reg_b")));
    EXPECT_TRUE(labs.is_placer_fixed(atom("reg_b")));

    // Moves keep the model consistent and mark the ALEs stale.
    labs.assign_atom(atom("reg_b"), lab, 1, 2);
    // The move empties slot 0 * 6 + 5 = 5 and fills slot 1 * 6 + 2 = 8. Both the ALE left and the
    // ALE entered become stale, and update_ale is then called for ALE 1 to clear its mark.
    EXPECT_EQ(labs.get_lab_atoms(lab)[5], nullptr);
    EXPECT_EQ(labs.get_lab_atoms(lab)[8], atom("reg_b"));
    EXPECT_TRUE(labs.is_ale_stale(lab, 0));
    EXPECT_TRUE(labs.is_ale_stale(lab, 1));
    labs.update_ale(lab, 1);
    EXPECT_FALSE(labs.is_ale_stale(lab, 1));
    EXPECT_THROW(labs.assign_atom(atom("reg_c"), lab, 0, 0), HOST_INTERNAL_ERROR);  // holds lut_a
    // ALE 10 is one past the last, as num_labs() below is one past the last LAB id; both throw
    // instead of reading outside the tables.
    EXPECT_THROW(labs.assign_atom(atom("reg_c"), lab, 10, 0), HOST_INTERNAL_ERROR);
    EXPECT_THROW(labs.get_lab_atoms(labs.num_labs()), HOST_INTERNAL_ERROR);
    // A LAB without an ALE or position is allowed: the atom belongs to the LAB but holds no slot,
    // and is listed among the extra atoms. A LAB of -1 then takes it out again.
    labs.assign_atom(atom("reg_c"), lab, -1, -1);
    std::vector<CDB_ATOM_NODE*> extra;
    labs.get_lab_extra_atoms(lab, extra);
    EXPECT_EQ(names(extra), std::vector<std::string>{"reg_c"});
    labs.assign_atom(atom("reg_c"), -1, -1, -1);
    EXPECT_EQ(labs.get_lab_of_atom(atom("reg_c"), nullptr, nullptr), -1);

    labs.restore_slm_data(atom("ram"), {1, 2, 3});
    EXPECT_TRUE(labs.has_slm_data(atom("ram")));
    // Taking the data hands it over and leaves nothing behind, so it can be taken once per
    // restore.
    EXPECT_EQ(labs.take_slm_data(atom("ram")), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_FALSE(labs.has_slm_data(atom("ram")));
}

TEST_F(ModelSession, PlaceDbIndexesAtomsByGidAndTile)
{
    PLACE_DB& place = *PLACE_DB::get();
    int x = -1;
    int y = -1;
    ASSERT_TRUE(place.get_xy_from_gid(atom("clk")->get_location_index(), x, y));  // a routing gid
    EXPECT_EQ(std::pair(x, y), std::pair(0, 0));
    ASSERT_TRUE(place.get_xy_from_gid(atom("reg_c")->get_location_index(), x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(3, 5));
    EXPECT_FALSE(place.get_xy_from_gid(-1, x, y));
    EXPECT_EQ(place.get_atom(atom("lut_a")->get_location_index()), atom("lut_a"));
    // Atoms come back in slot order with the empty slots left out, unlike get_lab_atoms, which
    // keeps them as null.
    EXPECT_EQ(names(place.get_atoms_at(2, 2, PLACE_DB_ALL_ATOMS)),
              (std::vector<std::string>{"lut_a", "reg_a", "lut_b", "reg_b"}));
    EXPECT_EQ(names(place.get_atoms_at({2, 2}, PLACE_DB_REGISTERS)), (std::vector<std::string>{"reg_a", "reg_b"}));

    // The location is changed on the atom itself, not through the index, so update must run before
    // the tile is queried again. Afterwards reg_a is gone from (2, 2) and reg_b remains.
    atom("reg_a")->set_location(atom("reg_c")->get_location_index() + 1);
    place.update(false);
    EXPECT_EQ(names(place.get_atoms_at(2, 2, PLACE_DB_REGISTERS)), std::vector<std::string>{"reg_b"});
    EXPECT_TRUE(place.get_atoms_at(-5, 2, PLACE_DB_ALL_ATOMS).empty());
}

TEST_F(ModelSession, RuleCheckerRaisesListedClockAndGlobalFlags)
{
    const FITCC_ATOM_MOD_DRC& drc = *FITCC_ENV::get_env()->get_atom_mod_drc();
    struct CASE {
        const char* atom;
        int port;
        std::uint64_t flags;
    };
    const std::vector<CASE> cases{
        {"sync0", DB_OPORT_Q, std::uint64_t{1} << AMM_FLAG_BIT_SYNCHRONIZER},  // listed in the file
        {"clk", DB_OPORT_COMB_OUT, std::uint64_t{1} << AMM_FLAG_BIT_CLOCK},    // feeds clock inputs
        {"reg_a", DB_OPORT_Q, std::uint64_t{1} << AMM_FLAG_BIT_GLOBAL},        // feeds lut_c's global input
        {"lut_a", DB_OPORT_COMB_OUT, 0},
    };
    for (const CASE& c : cases) {
        // Starting from 99 shows that the flags are written even when no rule applies, as for
        // lut_a, where 0 is expected. Duplication is allowed exactly in that case.
        std::uint64_t flags = 99;
        EXPECT_EQ(drc.atom_mod_allowed_for_operation(atom(c.atom)->get_output_term_by_type(c.port), AMM_OP_DUPLICATE,
                                                     nullptr, &flags, nullptr, false),
                  c.flags == 0)
            << c.atom;
        EXPECT_EQ(flags, c.flags) << c.atom;
    }
    EXPECT_STREQ(amm_get_flag_user_str(AMM_FLAG_BIT_CLOCK), "Drives a clock");
    // Bits without a user text give null, and so does a negative bit, so the result must be tested
    // before it is printed.
    EXPECT_EQ(amm_get_flag_user_str(26), nullptr);
    EXPECT_EQ(amm_get_flag_user_str(-1), nullptr);
}

TEST_F(ModelSession, ConstraintsRegionsAndPartitions)
{
    const FITCC_ENV& env = *FITCC_ENV::get_env();
    const FITCC_DESIGN& design = *env.get_design();
    const FMAIN_LOCKED_CONSTRAINT box = design.get_atom_location_constraint(atom("lut_c")->get_id())
                                            .get_locked_constraint(FMAIN_CONSTRAINT_SOURCE_LOCKED_ASSIGNMENT);
    EXPECT_TRUE(box.has_constraint());
    EXPECT_EQ((std::vector<int>{box.m_x_min, box.m_y_min, box.m_x_max, box.m_y_max}), (std::vector<int>{2, 4, 5, 7}));
    // Locked boxes are looked up by source: lut_c has one under the locked assignment, and asking
    // for source 15 gives an empty constraint, not the box of another source.
    EXPECT_FALSE(
        design.get_atom_location_constraint(atom("lut_c")->get_id()).get_locked_constraint(15).has_constraint());
    EXPECT_TRUE(design.get_atom_location_constraint(atom("lut_a")->get_id()).is_empty());

    const FMAIN_XACTO_REGION_LIST& regions = *env.get_xacto_region_list();
    const int core = design.get_atom_location_constraint(atom("reg_c")->get_id()).get_region_index();
    ASSERT_NE(regions.get_region(core), nullptr);
    EXPECT_EQ(regions.get_region(core)->get_name(), "core");
    EXPECT_FALSE(regions.is_floating(core));
    EXPECT_TRUE(regions.is_floating(design.get_atom_location_constraint(atom("sync1")->get_id()).get_region_index()));
    // An unknown region index gives null, which is why the lookup of "core" above is asserted
    // before its name is read.
    EXPECT_EQ(regions.get_region(7), nullptr);

    const KHD_ROOT& root = *KHD_ROOT::get();
    const KHD_DESIGN& hierarchy = *root.get_design("");
    EXPECT_EQ(root.get_design("other"), nullptr);
    // The partition is found from the instance name, so "pr|lut_p" falls into "pr", whose parent
    // is the top partition. lut_a has no such prefix and lands in a partition that is not PR.
    const KHD_PARTITION* pr = hierarchy.get_partition(atom("pr|lut_p")->get_instance_name());
    ASSERT_NE(pr, nullptr);
    EXPECT_EQ(pr->get_name(), "pr");
    EXPECT_TRUE(root.is_pr_partition(pr));
    EXPECT_EQ(pr->get_parent(), &hierarchy.get_top_partition());
    EXPECT_FALSE(root.is_pr_partition(hierarchy.get_partition(atom("lut_a")->get_instance_name())));
    // Prefixes match whole path components.
    EXPECT_FALSE(pr->holds("prx|a"));
    // A partition also holds its own name, while "prx|a" is refused although its text begins with
    // "pr".
    EXPECT_TRUE(pr->holds("pr"));
}

TEST_F(ModelSession, CellUtilitiesAndPinLocations)
{
    const IO_PIN_LOC pins(session.get_device()->get_dygr_die_info()->get_place_info());
    int x = -1;
    int y = -1;
    EXPECT_TRUE(pins.get_pin_loc_for_oterm(atom("din")->get_output_term_by_type(DB_OPORT_COMB_OUT), x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(0, 2));
    // Only a terminal at an I/O pin has a pin location; the input of an ordinary LUT returns
    // false.
    EXPECT_FALSE(pins.get_pin_loc_for_iterm(atom("lut_a")->get_input_term_by_type(DB_IPORT_DATAA), x, y));

    EXPECT_TRUE(CUT_ATOM_UTIL::must_be_in_periphery(atom("dout")));
    EXPECT_FALSE(CUT_ATOM_UTIL::must_be_in_periphery(atom("lut_a")));
    EXPECT_FALSE(CUT_ATOM_UTIL::is_periphery_ff(atom("reg_a")));
    atom("reg_a")->set_bit(CDB_ATOM_BITS_PERIPHERY_FF);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_periphery_ff(atom("reg_a")));

    EXPECT_FALSE(CUT_ATOM_UTIL::is_kelo_marked_reg(atom("reg_a")));
    const DYGR_PLACE_INFO& place = *session.get_device()->get_dygr_die_info()->get_place_info();
    // Index 6 * 10 = 60 is the first one after the tile's LAB slots 0 to 59. Moving reg_a there is
    // what turns the answer from false to true, so the check before the move has to stay before
    // it.
    const int lab_kelo = place.get_location_index(2, 2, 6 * 10);
    ASSERT_GE(lab_kelo, 0);
    atom("reg_a")->set_location(lab_kelo);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_kelo_marked_reg(atom("reg_a")));
    // The test is for registers at such a site, so a LUT in an ordinary slot is not one.
    EXPECT_FALSE(CUT_ATOM_UTIL::is_kelo_marked_reg(atom("lut_a")));

    EXPECT_TRUE(KPR::WIRELUTS::is_pr_input_wirelut(atom("pr|wire_in")));
    EXPECT_FALSE(KPR::WIRELUTS::is_pr_output_wirelut(atom("pr|wire_in")));
    EXPECT_FALSE(KPR::WIRELUTS::is_pr_input_wirelut(atom("pr|lut_p")));
    EXPECT_EQ(CUT_LCELL_UTIL::max_lutmask_inputs(DEV_FAMILY_JW), 6);
    // An invalid family yields 0 inputs instead of an error.
    EXPECT_EQ(CUT_LCELL_UTIL::max_lutmask_inputs(DEV_FAMILY_INVALID), 0);
}
}  // namespace
