/*
 * Tests repairs on a placed netlist: merging a duplicate register into its partner, resetting
 * pulse widths, disabling dedicated connections, bringing atom and LAB coordinates into line,
 * committing moved LABs and adding an assignment. A typical test builds registers in an empty LAB
 * or alters the fixture's atoms, runs one repair and reads back parameters, LAB data and captured
 * debug messages. Positions within an ALE form two halves, 0 to 2 and 3 to 5, with the LUT first
 * and two partner registers behind it. Directives and assignments live outside the fixture and are
 * cleared in its destructor.
 */
#include "fitter/fenro/h/fenro_design.h"
#include "host/core/h/msg_capture.h"
#include "host/dygr/h/dygr_place.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/a2c_directives.h"
#include "host/netlist/h/db_port_types.h"
#include "host/netlist/h/hdb_assignment.h"
#include "host/place/h/fmain_lab_manager.h"
#include "tests/fenro_edit/edit_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {
class DesignRepairs : public EditLayer {
protected:
    // Both are global state that outlives a test. One test registers a pointer to a local
    // A2C_DIRECTIVES, which is gone by the time this destructor runs, so the pointer must not stay
    // behind.
    ~DesignRepairs() override
    {
        RAPID_RECOMPILE_OP::set_previous_a2c_directives(nullptr);
        HDB_NAMESPACE::design_namespace()->get_source_component()->clear_assignments();
    }

    FENRO_DESIGN& design() { return *FENRO_DESIGN::Get(); }
    CDB_ATOM_NETLIST& netlist() { return *session.get_atom_netlist(); }
    // A modifiable LAB none of whose positions holds an atom.
    int empty_lab()
    {
        for (int lab = 0; lab < labs()->num_labs(); ++lab) {
            const std::vector<CDB_ATOM_NODE*>& slots = labs()->get_lab_atoms(lab);
            std::vector<CDB_ATOM_NODE*> extra;
            labs()->get_lab_extra_atoms(lab, extra);
            // A LAB can also hold atoms outside its numbered slots, so both lists have to be
            // empty.
            if (labs()->is_lab_modifiable(lab) && extra.empty() &&
                std::all_of(slots.begin(), slots.end(), [](const CDB_ATOM_NODE* a) { return a == nullptr; }))
                return lab;
        }
        ADD_FAILURE() << "no empty LAB";
        // ADD_FAILURE records the failure but does not stop the test, so a caller has to check for
        // -1 before it uses the LAB number.
        return -1;
    }
    // A register at (ALE, position) of the LAB, clocked by clk, its clock enable driven by `enable` (may be
    // null), with the pulse width given (0: none).
    CDB_ATOM_NODE* reg_in_lab(const std::string& name, int lab, int ale, int position, CDB_ATOM_OTERM* enable,
                              int pulse_width)
    {
        // Goes straight to the netlist and the LAB manager, past the edit layer, so nothing here
        // is recorded for undo.
        CDB_ATOM_NODE* reg = netlist().create_atom(CDB_ATOM_FF, name);
        netlist().connect(out("clk", DB_OPORT_COMB_OUT), netlist().get_or_create_iterm(reg, DB_IPORT_CLK, 0));
        if (enable != nullptr) netlist().connect(enable, netlist().get_or_create_iterm(reg, DB_IPORT_ENA, 0));
        netlist().get_or_create_oterm(reg, DB_OPORT_Q, 0);
        // A width of 0 leaves the parameter unset instead of storing 0; parameter() then returns
        // -1, which lets the tests tell an untouched register from a reset one.
        if (pulse_width != 0) reg->set_parameter(FENRO_FF_PARAM_PULSE_WIDTH, pulse_width);
        labs()->assign_atom(reg, lab, ale, position);
        return reg;
    }
    static std::vector<std::string> debug_lines(const std::string& prefix)
    {
        std::vector<std::string> lines;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO"))
            if (record.text.rfind(prefix, 0) == 0) lines.push_back(record.text);
        return lines;
    }
};

long long parameter(const CDB_ATOM_NODE* atom, int id)
{
    long long value = -1;
    return atom->get_parameter(id, value) ? value : -1;
}

// reg_a's copy in the free partner position of its ALE half (2), fed like reg_a and driving lut_b.DATAB.
TEST_F(DesignRepairs, EquivalentPartnerRegisterIsMergedAndTheMergeUndoes)
{
    int ale = -1;
    const int lab = labs()->get_lab_of_atom(atom("reg_a"), &ale, nullptr);
    CDB_ATOM_NODE* copy = amu->duplicate_atom(atom("reg_a"), "reg_a_copy", false);
    ASSERT_NE(copy, nullptr);
    FENRO_AMU_CONNECTION data;
    data.oterm = out("lut_a", DB_OPORT_COMB_OUT);
    data.load_atom = copy;
    data.load_port_type = DB_IPORT_DATA_IN;
    amu->connect_iterm(data, false);
    // Gives the copy a load of its own, so that the merge has something to hand over to reg_a.
    amu->change_iterms_driver({in("lut_b", DB_IPORT_DATAB)}, copy->get_output_term_by_type(DB_OPORT_Q));
    amu->add_atom_to_lab(copy, lab, ale, 2);
    ASSERT_EQ(design().get_partner_register(copy), atom("reg_a"));
    ASSERT_EQ(design().get_partner_register(atom("reg_a")), copy);

    // A merge moves the load, takes the copy out of its LAB and marks it as deleted. The undo must
    // bring all of it back, because the second half of the test uses the same copy again.
    edit_and_undo(
        "merge", [&] { EXPECT_TRUE(design().merge_duplicate_atom(copy)); },
        [&] {
            EXPECT_EQ(in("lut_b", DB_IPORT_DATAB)->get_source(), out("reg_a", DB_OPORT_Q));
            EXPECT_EQ(labs()->get_lab_of_atom(copy, nullptr, nullptr), -1);
            EXPECT_TRUE(amu->is_deleted_node(copy));
        });

    // A different clock enable on the copy: not equivalent, nothing changes.
    FENRO_AMU_CONNECTION enable;
    enable.oterm = out("din", DB_OPORT_COMB_OUT);
    enable.load_atom = copy;
    enable.load_port_type = DB_IPORT_ENA;
    amu->connect_iterm(enable, false);
    const std::string before = snapshot();
    EXPECT_FALSE(design().merge_duplicate_atom(copy));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(DesignRepairs, RegisterWithoutPartnerOrNotARegisterIsNotMerged)
{
    const std::string before = snapshot();
    // reg_b sits at position 5, so its partner place is 4; without a partner there is nothing to
    // merge into.
    EXPECT_EQ(design().get_partner_register(atom("reg_b")), nullptr) << "position 4 is empty";
    EXPECT_FALSE(design().merge_duplicate_atom(atom("reg_b")));
    EXPECT_FALSE(design().merge_duplicate_atom(atom("lut_a")));
    // sync0 and sync1 are partners, but sync1 is fed by sync0, not by sync0's driver.
    EXPECT_EQ(design().get_partner_register(atom("sync1")), atom("sync0"));
    EXPECT_FALSE(design().merge_duplicate_atom(atom("sync1")));
    EXPECT_EQ(snapshot(), before);
}

// Normal mode: the second distinct (clock, enable) key of pulse width 3 and the third of pulse width 2 are
// reset, and so is a key whose registers disagree; local-clock mode resets any pulse width on a local clock.
TEST_F(DesignRepairs, PulseWidthsTheLabCannotHoldAreReset)
{
    struct REG {
        int ale, position;
        const char* enable;  // driver of the clock enable, null for none
        int width;
        bool reset;
    };
    struct CASE {
        const char* what;
        bool local_clock;
        std::vector<REG> regs;
    };
    // The registers all share the clock clk, so the enable driver alone tells keys apart. In the
    // third case the two registers without an enable form one key with widths 2 and 3 and are both
    // reset, while din's width 3 then counts as the first key of that width and stays.
    const std::vector<CASE> cases{
        {"second key of width 3", false, {{0, 1, "din", 3, false}, {0, 2, "lut_a", 3, true}}},
        {"third key of width 2", false, {{0, 1, "din", 2, false}, {0, 2, "lut_a", 2, false}, {1, 1, "lut_b", 2, true}}},
        {"one key, two widths", false, {{0, 1, nullptr, 2, true}, {0, 2, nullptr, 3, true}, {1, 1, "din", 3, false}}},
        {"local clock", true, {{0, 1, nullptr, 2, true}, {0, 2, "din", 0, false}}},
    };
    msg_set_tag_level("FENRO", 2);
    // Runs on across the cases, so that each register gets a name of its own; the registers are
    // unassigned but not deleted.
    int index = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const int lab = empty_lab();
        ASSERT_GE(lab, 0);
        std::vector<CDB_ATOM_NODE*> regs;
        for (const REG& r : c.regs)
            regs.push_back(reg_in_lab("pw" + std::to_string(index++), lab, r.ale, r.position,
                                      r.enable != nullptr ? out(r.enable, DB_OPORT_COMB_OUT) : nullptr, r.width));
        msg_clear_captured();
        reset_lab_pulse_widths(design(), c.local_clock);
        for (std::size_t i = 0; i < regs.size(); ++i) {
            const REG& r = c.regs[i];
            // Three outcomes: 0 for a reset register, the given width for one that is kept, and -1
            // for one that never had a width, such as the second register of the local clock case.
            EXPECT_EQ(parameter(regs[i], FENRO_FF_PARAM_PULSE_WIDTH), r.reset ? 0 : (r.width != 0 ? r.width : -1)) << i;
            EXPECT_EQ(parameter(regs[i], 119), r.reset ? 0 : -1) << i;
        }
        EXPECT_EQ(debug_lines("Reset pulse widths"),
                  std::vector<std::string>{"Reset pulse widths for lab " + std::to_string(lab)});
        // A second pass finds nothing more to reset in this LAB.
        msg_clear_captured();
        reset_lab_pulse_widths(design(), c.local_clock);
        EXPECT_TRUE(debug_lines("Reset pulse widths").empty());
        // Empties the LAB for the next case. A register left behind, such as the width 3 kept in
        // the first case, would be reset by the local clock pass and add a second message.
        for (CDB_ATOM_NODE* reg : regs) labs()->assign_atom(reg, -1, -1, -1);
    }
}

// sync0 (position 1) feeds sync1 (position 2) of the same ALE half.
TEST_F(DesignRepairs, DedicatedConnectionIntoAPulsedPartnerIsDisabledWhereThePreviousCompileMappedIt)
{
    A2C_DIRECTIVES previous;
    CDB_ATOM_ITERM* sync1_d = in("sync1", DB_IPORT_DATA_IN);
    msg_set_tag_level("FENRO", 2);
    // The checks below switch conditions on and off, and the input gets disabled only when they
    // all hold: previous directives, a mapping for this input, a pulse width and the configuration
    // switch.
    const auto infer = [&] {
        msg_clear_captured();
        design().infer_dedicated_disable();
        return labs()->is_dedicated_disabled(sync1_d);
    };
    EXPECT_FALSE(infer()) << "no previous directives";
    // The pointer is registered while the directives are still empty, and the mapping added
    // further down is seen through it.
    RAPID_RECOMPILE_OP::set_previous_a2c_directives(&previous);
    atom("sync1")->set_parameter(FENRO_FF_PARAM_PULSE_WIDTH, 1);
    EXPECT_FALSE(infer()) << "the input was not mapped before";
    A2C_MAPPING leim;
    leim.push_back(KSYM::use("leima"));
    previous.set_atom_mapping(sync1_d, leim);
    atom("sync1")->set_parameter(FENRO_FF_PARAM_PULSE_WIDTH, 0);
    EXPECT_FALSE(infer()) << "no pulse width";
    atom("sync1")->set_parameter(FENRO_FF_PARAM_PULSE_WIDTH, 1);
    cfg_set_value("fenro_infer_dedicated_disable", "off");
    EXPECT_FALSE(infer()) << "switched off";
    cfg_set_value("fenro_infer_dedicated_disable", "on");
    EXPECT_TRUE(infer());
    EXPECT_EQ(debug_lines("Infer dedicated-disable"),
              std::vector<std::string>{"Infer dedicated-disable for iterm " + design().get_iterm_name(sync1_d)});
    EXPECT_TRUE(infer());
    EXPECT_TRUE(debug_lines("Infer dedicated-disable").empty()) << "already disabled";
    EXPECT_FALSE(labs()->is_dedicated_disabled(in("sync0", DB_IPORT_DATA_IN)));
}

TEST_F(DesignRepairs, PairedSynchronousDataInputsEndBothDisabled)
{
    msg_set_tag_level("FENRO", 2);
    // Runs in both orders, so the repair cannot depend on which of the partners, position 4 or 5,
    // was disabled.
    for (const bool first_disabled : {true, false}) {
        SCOPED_TRACE(first_disabled ? "first disabled" : "second disabled");
        const int lab = empty_lab();
        ASSERT_GE(lab, 0);
        const std::string tag = first_disabled ? "a" : "b";
        CDB_ATOM_NODE* first = reg_in_lab("sd1" + tag, lab, 0, 4, nullptr, 0);
        CDB_ATOM_NODE* second = reg_in_lab("sd2" + tag, lab, 0, 5, nullptr, 0);
        CDB_ATOM_ITERM* a = netlist().get_or_create_iterm(first, DB_IPORT_SDATA, 0);
        CDB_ATOM_ITERM* b = netlist().get_or_create_iterm(second, DB_IPORT_SDATA, 0);
        netlist().connect(out("din", DB_OPORT_COMB_OUT), a);
        netlist().connect(out("lut_a", DB_OPORT_COMB_OUT), b);
        labs()->disable_dedicated(first_disabled ? a : b);
        // With din on one input and lut_a on the other, the repair must leave the disagreement
        // alone.
        design().repair_sdata_dedicated_disable();
        EXPECT_NE(labs()->is_dedicated_disabled(a), labs()->is_dedicated_disabled(b)) << "different drivers";

        netlist().disconnect(b);
        netlist().connect(out("din", DB_OPORT_COMB_OUT), b);
        msg_clear_captured();
        // Now both inputs share din, and the one still enabled follows its partner; the message
        // names only that one.
        design().repair_sdata_dedicated_disable();
        EXPECT_TRUE(labs()->is_dedicated_disabled(a));
        EXPECT_TRUE(labs()->is_dedicated_disabled(b));
        EXPECT_EQ(debug_lines("Repair dedicated-disable"),
                  std::vector<std::string>{"Repair dedicated-disable at iterm " +
                                           design().get_iterm_name(first_disabled ? b : a)});
        labs()->assign_atom(first, -1, -1, -1);
        labs()->assign_atom(second, -1, -1, -1);
    }
}

TEST_F(DesignRepairs, AtomCoordinatesFollowTheirLab)
{
    const int lab = labs()->get_lab_of_atom(atom("reg_a"), nullptr, nullptr);
    const std::vector<const char*> members{"lut_a", "reg_a", "lut_b", "reg_b"};
    const auto coordinates = [&](const char* name) {
        float x = 0, y = 0;
        EXPECT_TRUE(atom(name)->get_eplace_location(x, y)) << name;
        return std::make_pair(x, y);
    };
    // After clustering the LAB moves to the mean of its atoms that have non-negative coordinates.
    atom("lut_a")->set_eplace_location(1.0f, 1.0f);
    atom("reg_a")->set_eplace_location(3.0f, 2.0f);
    // Left out of the mean because x is negative, though y is not: (1 + 3 + 2) / 3 = 2 and (1 + 2
    // + 3) / 3 = 2. lut_b still receives the result.
    atom("lut_b")->set_eplace_location(-1.0f, 7.0f);
    atom("reg_b")->set_eplace_location(2.0f, 3.0f);
    const int refreshes = labs()->refresh_count();
    design().sync_cluster_locations(FENRO_STRATEGY_POST_CLUSTER);
    EXPECT_EQ(labs()->refresh_count(), refreshes);
    float x = 0, y = 0;
    ASSERT_TRUE(labs()->get_lab_location(lab, x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(2.0f, 2.0f));
    for (const char* name : members) EXPECT_EQ(coordinates(name), std::make_pair(2.0f, 2.0f)) << name;

    // Other strategies: the atoms take the LAB's location, after a refresh of the LAB model.
    labs()->set_lab_location(lab, 4.0f, 5.0f);
    // The LAB is at (4, 5) by now but the atoms stay at (2, 2); the single refresh counted after
    // the next call shows that this one did none.
    design().sync_cluster_locations(FENRO_STRATEGY_PRE_APL_BLE);
    EXPECT_EQ(coordinates("reg_a"), std::make_pair(2.0f, 2.0f)) << "nothing before APL-BLE";
    design().sync_cluster_locations(FENRO_STRATEGY_POST_QUENCH);
    EXPECT_EQ(labs()->refresh_count(), refreshes + 1);
    for (const char* name : members) EXPECT_EQ(coordinates(name), std::make_pair(4.0f, 5.0f)) << name;
}

// The placer moved reg_a's LAB to a free LAB tile: its LUTs and registers move to the sites of their positions
// there, and routing preservation is vetoed at the old and the new sites.
TEST_F(DesignRepairs, PlacementFixUpCommitsTheLabPlacementAndVetoesRoutingPreservation)
{
    const int lab = labs()->get_lab_of_atom(atom("reg_a"), nullptr, nullptr);
    const DYGR_PLACE_INFO& place = *design().get_place_info();
    std::vector<int> old_sites;
    // Taken before the move, in the same order as `slots` below, because the loop pairs both by
    // index.
    for (const char* name : {"lut_a", "reg_a", "lut_b", "reg_b"}) old_sites.push_back(atom(name)->get_location_index());
    const int lab_c = labs()->fetch_lab_id_at_location(3, 5);
    float free_x = 0, free_y = 0;
    ASSERT_TRUE(labs()->get_lab_location(empty_lab(), free_x, free_y));
    const int x = static_cast<int>(free_x);
    const int y = static_cast<int>(free_y);
    // For a tile at (6, 4) this gives 5.6 and 4.4, which round back to 6 and 4, while cutting off
    // the fraction would give 5 for x.
    labs()->set_lab_location(lab, free_x - 0.4f, free_y + 0.4f);  // rounds to the free LAB's tile
    labs()->set_lab_modifiable(lab_c, false);
    // Despite its name the call also commits the moved LAB: its atoms get the sites of the new
    // tile.
    design().invalidate_unmodifiable_labs();

    const std::vector<std::pair<const char*, int>> slots{{"lut_a", 0}, {"reg_a", 1}, {"lut_b", 3}, {"reg_b", 5}};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const int site = place.get_location_index(x, y, slots[i].second);
        ASSERT_GE(site, 0);
        EXPECT_EQ(atom(slots[i].first)->get_location_index(), site) << slots[i].first;
        EXPECT_TRUE(RAPID_RECOMPILE_OP::is_routing_preservation_vetoed(site));
        EXPECT_TRUE(RAPID_RECOMPILE_OP::is_routing_preservation_vetoed(old_sites[i]));
    }
    // Full reroute: the unmodifiable LAB's atoms keep their sites, vetoed.
    EXPECT_TRUE(RAPID_RECOMPILE_OP::is_routing_preservation_vetoed(atom("lut_c")->get_location_index()));
    EXPECT_TRUE(RAPID_RECOMPILE_OP::is_routing_preservation_vetoed(atom("reg_c")->get_location_index()));
    EXPECT_FALSE(RAPID_RECOMPILE_OP::is_routing_preservation_vetoed(atom("din")->get_location_index()));
}

TEST_F(DesignRepairs, StringAssignmentIsAddedAndFlagged)
{
    msg_set_tag_level("FENRO", 3);
    add_string_assignment(atom("reg_a")->get_instance_name(), 38, 681, "ON");
    // The component is shared between tests; expecting exactly one entry works because the
    // destructor clears it.
    const auto& made = HDB_NAMESPACE::design_namespace()->get_source_component()->get_assignments();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->get_kind(), 38);
    EXPECT_EQ(made[0]->get_variable(), 681);
    EXPECT_EQ(made[0]->get_instance_path(), "reg_a");
    EXPECT_EQ(made[0]->get_string_value(), "ON");
    EXPECT_TRUE(made[0]->test_flag(5));
    EXPECT_EQ(debug_lines("Added string assignment"), std::vector<std::string>{"Added string assignment on reg_a"});
}
}  // namespace
