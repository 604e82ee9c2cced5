/*
 * Duplicates output terminals with dup_oterm, which copies the driving atom and moves chosen loads
 * to the copy, and swaps A2C metadata between input terminals. Edits made under a change-tree
 * marker can be rolled back with goto_marker followed by free_marker, while free_marker alone
 * keeps them. The tests follow one edit through the netlist, the options, the timing netlist, the
 * routing vetoes and the change tree, and compare snapshots to show that undo and refusal leave
 * the netlist as it was. The last test fills records by hand and checks their debug text.
 */
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/fitcc/h/fitcc_atom_dup_utility.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/db_port_types.h"
#include "host/netlist/h/hdb_option_target.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
class OutputDuplication : public EditLayer {
protected:
    CDB_ATOM_NETLIST& netlist() { return *session.get_atom_netlist(); }
    std::string created_from(const CDB_ATOM_OTERM* copy)
    {
        const HDB_INSTANCE_NAME* original = netlist().get_created_from(copy->get_instance_name());
        // An instance without a recorded origin gives "-", so a comparison with a driver's name
        // fails instead of dereferencing null.
        return original != nullptr ? original->get_hpath_to_root() : "-";
    }
    HDB_OPTION_TARGET& options() { return *HDB_OPTION_TARGET::get(); }
    // The source node of the interconnect edge into the load's timing node.
    const TDB_NODE* timing_source(const CDB_ATOM_ITERM* load) { return amu->get_timing_source(load); }
    const TDB_NODE* timing_node(const CDB_ATOM_OTERM* oterm)
    {
        return TDB_MANAGER::get()->get_tdb_netlist()->get_tdb_node_from_oterm(oterm);
    }
};

TEST_F(OutputDuplication, DuplicatesMoveTheChosenLoadsAndUndoExactly)
{
    // Both drivers carry one option before any marker is set, so the option count on the copy
    // tells whether it was taken over: 1 for the register, 0 for the LUT.
    options().set_option(*atom("reg_a")->get_instance_name(), "KEEP", "on");
    options().set_option(*atom("lut_a")->get_instance_name(), "KEEP", "on");
    struct CASE {
        std::string name;
        std::string driver;
        int port;
        std::string load;
        int load_port;
        std::string stays;  // a load of the driver left on it
        int stays_port;
        bool takes_options;
    };
    for (const CASE& c : std::vector<CASE>{
             {"register output", "reg_a", DB_OPORT_Q, "lut_b", DB_IPORT_DATAB, "lut_c", DB_IPORT_DATAA, true},
             {"LUT output", "lut_a", DB_OPORT_COMB_OUT, "lut_c", DB_IPORT_DATAB, "reg_a", DB_IPORT_DATA_IN, false},
         }) {
        // Lives outside the lambdas because the edit writes it and the check reads it. It must not
        // be used after edit_and_undo, whose rollback deletes the copied atom.
        CDB_ATOM_OTERM* copy = nullptr;
        edit_and_undo(
            c.name, [&] { copy = amu->dup_oterm(out(c.driver, c.port), {in(c.load, c.load_port)}); },
            [&] {
                // A failing ASSERT returns from this lambda only; edit_and_undo still goes on to
                // roll the edit back.
                ASSERT_NE(copy, nullptr);
                EXPECT_NE(copy->get_my_node(), atom(c.driver));
                EXPECT_EQ(copy->get_port_type(), c.port);
                EXPECT_EQ(in(c.load, c.load_port)->get_source(), copy);
                EXPECT_EQ(in(c.stays, c.stays_port)->get_source(), out(c.driver, c.port));
                EXPECT_EQ(created_from(copy), c.driver);
                EXPECT_EQ(options().get_options(*copy->get_my_node()->get_instance_name()).size(),
                          c.takes_options ? 1u : 0u);
                // Timing sees the load on the copy, and the copy's inputs fed like the original's.
                const TDB_NODE* source = timing_source(in(c.load, c.load_port));
                // Without this, two missing timing nodes would compare equal below.
                ASSERT_NE(source, nullptr);
                EXPECT_EQ(source, timing_node(copy));
                for (const CDB_ATOM_ITERM* copy_in : copy->get_my_node()->iterms()) {
                    // Inputs without a source have no driver to compare. The others are matched to
                    // the original's by port type.
                    if (copy_in->get_source() != nullptr) {
                        EXPECT_EQ(timing_source(copy_in),
                                  timing_source(atom(c.driver)->get_input_term_by_type(copy_in->get_port_type())));
                    }
                }
            });
    }
}

TEST_F(OutputDuplication, RefusalsChangeNothing)
{
    // The blackbox, the extra output and the refusal are set up before the snapshot, so they
    // belong to the state that must stay unchanged.
    CDB_ATOM_NODE* blackbox = netlist().create_atom(CDB_ATOM_BLACKBOX, "bb");
    CDB_ATOM_ITERM* blackbox_in = netlist().get_or_create_iterm(blackbox, DB_IPORT_DATAA, 0);
    netlist().connect(out("reg_a", DB_OPORT_Q), blackbox_in);
    CDB_ATOM_OTERM* share = netlist().get_or_create_oterm(atom("lut_a"), DB_OPORT_SHARE_OUT, 0);
    FENRO_DESIGN::Get()->get_fitcc_env()->get_atom_dup_util()->refuse(atom("lut_b"));
    const std::string start = snapshot();
    // A load on a blackbox, alone or among others.
    EXPECT_EQ(amu->dup_oterm(out("reg_a", DB_OPORT_Q), {blackbox_in}), nullptr);
    // One load that cannot move refuses the whole request: the load on lut_b could move by itself
    // but has to stay on reg_a.
    EXPECT_EQ(amu->dup_oterm(out("reg_a", DB_OPORT_Q), {in("lut_b", DB_IPORT_DATAB), blackbox_in}), nullptr);
    // An output of another port type; atoms the duplication rules refuse.
    EXPECT_EQ(amu->dup_oterm(share, {}), nullptr);
    EXPECT_EQ(amu->dup_oterm(out("lut_b", DB_OPORT_COMB_OUT), {in("reg_b", DB_IPORT_DATA_IN)}), nullptr);
    EXPECT_EQ(amu->dup_oterm(out("clk", DB_OPORT_COMB_OUT), {in("reg_a", DB_IPORT_CLK)}), nullptr);
    EXPECT_EQ(snapshot(), start);
    EXPECT_TRUE(tree().is_empty());
    netlist().disconnect(blackbox_in);
}

// A veto on the LAB feeding the copy must not outlive an undone duplication, so under a marker it
// waits for the commit. The three passes roll back, commit, and work without a marker.
TEST_F(OutputDuplication, FaninVetoComesAtOnceWithoutAMarkerAndOnlyWithACommitUnderOne)
{
    // The layer goes before the design it works on, and the flag is set before both are built
    // again, so they start with it on. The fixture's destructor turns it off.
    FENRO_AMU::destroy();
    fenro_delete_design();
    RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(true);
    create(FENRO_STRATEGY_POST_QUENCH);
    amu = FENRO_AMU::create(true);
    // reg_a's copy is fed by lut_a (its data) through a modifiable LAB.
    const int fanin = atom("lut_a")->get_location_index();

    FENRO_CTREE_MARKER* marker = tree().get_marker();
    CDB_ATOM_OTERM* copy = amu->dup_oterm(out("reg_a", DB_OPORT_Q), {in("lut_b", DB_IPORT_DATAB)});
    ASSERT_NE(copy, nullptr);
    // Taken before the rollback, because the copy's pointers are dead afterwards while an id can
    // still be looked up.
    const std::uint32_t copy_id = copy->get_my_node()->get_id();
    tree().goto_marker(marker);
    tree().free_marker(marker);
    EXPECT_FALSE(RAPID_RECOMPILE_OP::is_routing_preservation_vetoed(fanin));
    EXPECT_EQ(netlist().get_atom_by_id(copy_id), nullptr);  // the rollback deleted the copy

    marker = tree().get_marker();
    copy = amu->dup_oterm(out("reg_a", DB_OPORT_Q), {in("lut_b", DB_IPORT_DATAB)});
    // Freeing the marker without going back to it commits the duplication, and the veto appears
    // with it.
    tree().free_marker(marker);
    EXPECT_TRUE(RAPID_RECOMPILE_OP::is_routing_preservation_vetoed(fanin));
    EXPECT_EQ(in("lut_b", DB_IPORT_DATAB)->get_source(), copy);

    // Clears the veto of the committed pass, so that the next check can only be met by the new
    // duplication.
    RAPID_RECOMPILE_OP::clear_routing_preservation_vetoes();
    // Moves the load on lut_c this time, since the one on lut_b already hangs on the committed
    // copy.
    copy = amu->dup_oterm(out("reg_a", DB_OPORT_Q), {in("lut_c", DB_IPORT_DATAA)});
    EXPECT_TRUE(RAPID_RECOMPILE_OP::is_routing_preservation_vetoed(fanin));
    EXPECT_TRUE(tree().is_empty());
}

TEST_F(OutputDuplication, TaintModeNotesTheCopyAndTheSource)
{
    // Rebuilds the design, so terminals, atoms and the timing facade have to be fetched after this
    // call.
    restart_in_taint_mode();
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    CDB_ATOM_OTERM* copy = amu->dup_oterm(out("reg_a", DB_OPORT_Q), {in("lut_b", DB_IPORT_DATAB)});
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(tdb.new_atoms().contains(copy->get_my_node()));
    // The original output counts as changed because it lost a load, though its atom was not
    // replaced.
    EXPECT_TRUE(tdb.changed_oterms().contains(out("reg_a", DB_OPORT_Q)));
}

TEST_F(OutputDuplication, A2cMetadataMovesToTheTerminalWithoutIt)
{
    CDB_ATOM_ITERM* a = in("lut_b", DB_IPORT_DATAA);
    CDB_ATOM_ITERM* b = in("lut_b", DB_IPORT_DATAB);
    // Set before the marker, so rolling back returns the 42 to this terminal and the second pass
    // starts from the same state.
    labs()->set_a2c_metadata(a, 42);
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        FENRO_CTREE_MARKER* marker = tree().get_marker();
        // The order of the arguments makes no difference: the metadata leaves the terminal that
        // has it for the one that does not.
        reversed ? amu->swap_a2c_iterms(b, a) : amu->swap_a2c_iterms(a, b);
        EXPECT_FALSE(labs()->has_a2c_metadata(a));
        EXPECT_EQ(labs()->get_a2c_metadata(b), 42u);
        tree().goto_marker(marker);
        tree().free_marker(marker);
        EXPECT_EQ(labs()->get_a2c_metadata(a), 42u);
        EXPECT_FALSE(labs()->has_a2c_metadata(b));
    }
    // Neither carries any: nothing moves, but the swap is still recorded.
    CDB_ATOM_ITERM* c = in("lut_b", DB_IPORT_DATAC);
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    amu->swap_a2c_iterms(b, c);
    EXPECT_GT(tree().node_count(), 1);
    EXPECT_FALSE(labs()->has_a2c_metadata(b));
    EXPECT_FALSE(labs()->has_a2c_metadata(c));
    tree().free_marker(marker);
}
}  // namespace

namespace {
TEST_F(OutputDuplication, RecordsShowWhatTheyChange)
{
    msg_set_tag_level("FENRO", 2);
    // Drops messages captured so far, so the exact comparison below sees only the three show()
    // calls.
    msg_clear_captured();
    {
        FENRO_CTREE_DUP_OTERM_RECORD dup;  // active: finalising it only vetoes (outside a fix-up run, nothing)
        // No atom is copied here: the record just points at existing terminals, with reg_b as the
        // duplicate. Its two loads give the "move 2 loads" in the text.
        dup.m_source = out("reg_a", DB_OPORT_Q);
        dup.m_duplicate = out("reg_b", DB_OPORT_Q);
        dup.m_iterms = {in("lut_b", DB_IPORT_DATAB), in("lut_c", DB_IPORT_DATAA)};
        dup.show();
    }
    FENRO_CTREE_ITERMS_A2C_SWAP swap;
    swap.m_iterm_a = in("lut_b", DB_IPORT_DATAA);
    swap.m_iterm_b = in("lut_b", DB_IPORT_DATAB);
    swap.show();
    // The first three flags match in=1 out=0 undo=1 in the expected text; the fourth does not show
    // in it.
    FENRO_CTREE_ANNO_RECORD anno(atom("lut_b"), nullptr, true, false, true, false);
    anno.show();

    std::vector<std::string> lines;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) lines.push_back(record.text);
    // The messages name atoms by id, so the expected text is put together from the ids in this
    // design.
    const std::string reg_a = std::to_string(atom("reg_a")->get_id());
    const std::string reg_b = std::to_string(atom("reg_b")->get_id());
    const std::string lut_b = std::to_string(atom("lut_b")->get_id());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Dup atom " + reg_a + " -> " + reg_b + " and move 2 loads",
                         "A2C metadata swapped between DATAA and DATAB\n",
                         "Annotate atom " + lut_b + " (in=1 out=0 undo=1)",
                     }));
}
}  // namespace
