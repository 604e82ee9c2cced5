#include <gtest/gtest.h>

#include <filesystem>

#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dup_soln.h"
#include "fitter/fenro/h/fenro_mdup.h"
#include "fitter/fenro/h/fenro_move_soln.h"
#include "fitter/fenro/h/fenro_trick_script.h"
#include "host/core/h/cfg.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/fmain_lab_manager.h"
#include "tests/fenro_dup/dup_fixture.h"
#include "tests/support/input_error_expect.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/load_setting_override.h"
#include "tests/support/scratch_dir.h"

namespace {

// The constructor's settings and their defaults; R-DUP's embedded generator takes its own radius and names.
TEST_F(DupModel, GeneratorSettingsAndDefaults)
{
    const FENRO_MDUP mdup(FENRO_MDUP_MODE::DUP_OR_MOVE, false);
    EXPECT_STREQ(mdup.name(), "M-DUP");
    EXPECT_EQ(mdup.m_endpoint_max_tie, 10);
    EXPECT_EQ(mdup.m_endpoint_offset, 0);
    EXPECT_EQ(mdup.m_dist_threshold, 0);
    EXPECT_TRUE(mdup.m_move_half_ale);
    EXPECT_FALSE(mdup.m_half_ale_check_partner);
    EXPECT_TRUE(mdup.m_dup_move_endpoint);
    EXPECT_TRUE(mdup.m_disable_reg_dup) << "the design's options ask for no register duplication";
    EXPECT_TRUE(mdup.m_allow_slm);
    EXPECT_FALSE(mdup.m_disable_flop_dup);
    EXPECT_FALSE(mdup.m_rdup_names);
    EXPECT_TRUE(mdup.marks_before_try());
    EXPECT_FALSE(mdup.needs_margin_gain());

    cfg_set_int_value("fenro_endpoint_max_tie", -1);
    cfg_set_value("fenro_disable_reg_dup", "off");
    cfg_set_int_value("fenro_dup_dist_threshold", 3);
    const FENRO_MDUP set(FENRO_MDUP_MODE::MOVE_ONLY, true);
    EXPECT_EQ(set.m_endpoint_max_tie, -1);
    EXPECT_FALSE(set.m_disable_reg_dup);
    EXPECT_EQ(set.m_dist_threshold, 3);
    EXPECT_EQ(set.m_mode, FENRO_MDUP_MODE::MOVE_ONLY);

    const FENRO_RDUP rdup(FENRO_MDUP_MODE::DUP_OR_MOVE);
    EXPECT_STREQ(rdup.name(), "R-DUP");
    EXPECT_EQ(rdup.m_mdup.m_dist_threshold, 8);
    EXPECT_TRUE(rdup.m_mdup.m_rdup_names);
    EXPECT_FALSE(rdup.m_mdup.m_ignore_dont_touch);
    EXPECT_TRUE(rdup.m_any);
    EXPECT_FALSE(rdup.marks_before_try());
    EXPECT_TRUE(rdup.needs_margin_gain());
    EXPECT_FALSE(rdup.is_candidate_driver(out("lut_b", DB_OPORT_COMB_OUT))) << "registers only";
    EXPECT_TRUE(rdup.is_candidate_driver(out("sync1", DB_OPORT_Q)));
}

// sync1 drives one load: no copy can take part of its loads, so M-DUP proposes the best move alone.
TEST_F(DupModel, MdupProposesTheBestMoveOfASingleLoadDriver)
{
    FENRO_MDUP mdup(FENRO_MDUP_MODE::DUP_OR_MOVE, true);
    const std::unique_ptr<FENRO_APPLY_DRIVER> driver =
        mdup.visit_driver(*engine, out("sync1", DB_OPORT_Q), in("lut_b", DB_IPORT_DATAC));
    ASSERT_NE(driver, nullptr);
    driver->m_oterm = out("sync1", DB_OPORT_Q);
    driver->m_iterm = in("lut_b", DB_IPORT_DATAC);
    msg_clear_captured();
    std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> solutions;
    mdup.generate(*engine, *driver, solutions);
    ASSERT_EQ(solutions.size(), 1u);
    const FENRO_APPLY_SOLN& move = *solutions[0];
    EXPECT_STREQ(move.name(), "MOVE");
    EXPECT_EQ(move.type_id(), FENRO_SOLN_MOVE);
    EXPECT_EQ(move.area(), 0);
    const auto& visited = dynamic_cast<const FENRO_LOC_EVAL&>(*driver);
    EXPECT_GT(move.margin(), visited.m_base_margin);
    EXPECT_TRUE(visited.m_best.empty()) << "the engine's record is not searched";
    EXPECT_EQ(count("DUP: src_id: " + std::to_string(atom("sync1")->get_id()) + "  loc: [5,5]"), 1);

    FENRO_MDUP dup_only(FENRO_MDUP_MODE::DUP_ONLY, false);
    solutions.clear();
    dup_only.generate(*engine, *driver, solutions);
    EXPECT_TRUE(solutions.empty()) << "copies only, and no part of the loads to copy for";
}

// The engine tries the move under its marker and keeps it: sync1 leaves its LAB, both LABs stay legal, and the
// critical pin's margin improves.
TEST_F(DupModel, AppliedMoveKeepsLabsLegal)
{
    FENRO_MDUP mdup(FENRO_MDUP_MODE::DUP_OR_MOVE, false);
    const int from = lab_of(atom("sync1"));
    const FENRO_LOC_EVAL before = eval("sync1", DB_OPORT_Q);
    ASSERT_TRUE(engine->apply_one_driver(&mdup, out("sync1", DB_OPORT_Q), in("lut_b", DB_IPORT_DATAC), false));
    const int to = lab_of(atom("sync1"));
    EXPECT_NE(to, from);
    EXPECT_TRUE(FENRO_DESIGN::Get()->is_lab_legal(from, 0));
    EXPECT_TRUE(FENRO_DESIGN::Get()->is_lab_legal(to, 0));
    const int after =
        sta_get_min_margin(engine->m_wns_map, tdb->get_tdb_node_from_iterm(in("lut_b", DB_IPORT_DATAC)), true);
    EXPECT_GT(after, before.m_fanouts[0].margin);
    EXPECT_TRUE(tree().is_empty());
}

// A copy needs loads; it is named by its generator, costs one atom, and its affected LABs are the loads' LABs
// other than its own.
TEST_F(DupModel, DuplicationSolutionFigures)
{
    TEST_SUPPORT::expect_internal_error(
        [&] { FENRO_DUP_SOLN(out("reg_a", DB_OPORT_Q), {}, 0, false, -1, 0, 0, nullptr); }, "!m_loads.empty()", "FENRO",
        "fitter/fenro/dup/fenro_dup_soln.cpp");
    const int lut_b_lab = lab_of(atom("lut_b"));
    const int lut_c_lab = lab_of(atom("lut_c"));
    ASSERT_NE(lut_b_lab, lut_c_lab);
    const FENRO_DUP_SOLN dup(out("reg_a", DB_OPORT_Q), {in("lut_b", DB_IPORT_DATAB), in("lut_c", DB_IPORT_DATAA)}, 42,
                             false, lut_c_lab, 3, 5, nullptr);
    EXPECT_STREQ(dup.name(), "DUP");
    EXPECT_EQ(dup.area(), 1);
    EXPECT_EQ(dup.margin(), 42);
    EXPECT_EQ(dup.type_id(), FENRO_SOLN_DUP);
    EXPECT_EQ(dup.dest_lab_id(), lut_c_lab);
    EXPECT_EQ(dup.affected_lab_ids(), std::vector<std::int32_t>{lut_b_lab});
    const FENRO_DUP_SOLN rdup(out("reg_a", DB_OPORT_Q), {in("lut_b", DB_IPORT_DATAB)}, 0, true, -1, 3, 5, nullptr);
    EXPECT_STREQ(rdup.name(), "RDUP");
    EXPECT_EQ(rdup.affected_lab_ids(), std::vector<std::int32_t>{lut_b_lab});
}

// Implemented, the copy takes the load at the place; back at the marker the netlist is what it was, and the
// verification dump of a solution that was not kept is gone, while a kept one's stays.
TEST_F(DupModel, DuplicationImplementsAndUndoesAndKeepsDumpsOnlyWhenKept)
{
    const TEST_SUPPORT::SCRATCH_WORKING_DIR dir;
    const TEST_SUPPORT::LOAD_SETTING_OVERRIDE verify(&FENRO_LOAD_SETTINGS::fenro_verify_write_verilog, true);
    const std::string start = snapshot();
    const auto dump_count = [] {
        int files = 0;
        if (std::filesystem::exists("vdump"))
            for (const auto& entry : std::filesystem::directory_iterator("vdump"))
                files += entry.path().extension() == ".v" ? 1 : 0;
        return files;
    };
    {
        FENRO_DUP_SOLN dup(out("reg_a", DB_OPORT_Q), {in("lut_b", DB_IPORT_DATAB)}, 0, false, -1, 4, 6, nullptr);
        FENRO_CTREE_MARKER* marker = tree().get_marker();
        ASSERT_TRUE(dup.implement());
        const CDB_ATOM_OTERM* copy = in("lut_b", DB_IPORT_DATAB)->get_source(CDB_TRAVERSE::FLATTEN);
        ASSERT_NE(copy, out("reg_a", DB_OPORT_Q));
        int x = -1;
        int y = -1;
        ASSERT_TRUE(copy->get_my_node()->get_eplace_location(x, y));
        EXPECT_EQ(std::pair(x, y), std::pair(4, 6));
        EXPECT_EQ(dump_count(), 2) << "orig and fenro";
        tree().goto_marker(marker);
        tree().free_marker(marker);
    }
    EXPECT_EQ(snapshot(), start);
    EXPECT_EQ(dump_count(), 0) << "a rejected copy leaves no dump";
    {
        FENRO_DUP_SOLN dup(out("reg_a", DB_OPORT_Q), {in("lut_b", DB_IPORT_DATAB)}, 0, false, -1, 4, 6, nullptr);
        FENRO_CTREE_MARKER* marker = tree().get_marker();
        ASSERT_TRUE(dup.implement());
        dup.commit();
        EXPECT_TRUE(dup.committed());
        tree().free_marker(marker);
    }
    EXPECT_EQ(dump_count(), 2) << "a kept copy keeps its dump";
}

// With fenro_dup_move_partner the register sharing the copied driver's ALM half (sync1 beside sync0) is packed
// into its LAB afresh: it stays in its LAB with a position, the LAB stays legal, and the marker undoes it all.
// Off (the default), the partner is not touched.
TEST_F(DupModel, DuplicationReplacesTheAlmPartnerWhenAsked)
{
    ASSERT_EQ(FENRO_DESIGN::Get()->get_partner_register(atom("sync0")), atom("sync1"));
    const int lab = lab_of(atom("sync1"));
    const std::string start = snapshot();
    const auto position_of_sync1 = [&] {
        int ale = -1;
        int fragment = -1;
        FENRO_DESIGN::Get()->get_lab_mgr()->get_lab_of_atom(atom("sync1"), &ale, &fragment);
        return std::pair(ale, fragment);
    };
    const std::pair<int, int> before = position_of_sync1();
    for (const bool on : {false, true}) {
        const TEST_SUPPORT::LOAD_SETTING_OVERRIDE move_partner(&FENRO_LOAD_SETTINGS::fenro_dup_move_partner, on);
        FENRO_DUP_SOLN dup(out("sync0", DB_OPORT_Q), {in("sync1", DB_IPORT_DATA_IN)}, 0, false, -1, 6, 6, nullptr);
        FENRO_CTREE_MARKER* marker = tree().get_marker();
        ASSERT_TRUE(dup.implement());
        EXPECT_EQ(lab_of(atom("sync1")), lab);
        EXPECT_NE(position_of_sync1().first, -1) << "placed again at a position";
        if (!on) {
            EXPECT_EQ(position_of_sync1(), before);
        }
        EXPECT_TRUE(FENRO_DESIGN::Get()->is_lab_legal(lab, 0));
        tree().goto_marker(marker);
        tree().free_marker(marker);
        EXPECT_EQ(snapshot(), start);
    }
}

// A move with a partner is a half-ALE move: both atoms go to the one place.
TEST_F(DupModel, HalfAleMoveTakesBothAtoms)
{
    const int lab = lab_of(atom("lut_c"));
    FENRO_MOVE_SOLN move(out("reg_a", DB_OPORT_Q), out("lut_a", DB_OPORT_COMB_OUT), 7, lab, 3, 5, nullptr);
    EXPECT_STREQ(move.name(), "HALF-ALE MOVE");
    EXPECT_EQ(move.dest_lab_id(), lab);
    EXPECT_EQ(move.type_id(), FENRO_SOLN_MOVE);
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    ASSERT_TRUE(move.implement());
    for (const char* name : {"reg_a", "lut_a"}) {
        int x = -1;
        int y = -1;
        ASSERT_TRUE(atom(name)->get_eplace_location(x, y));
        EXPECT_EQ(std::pair(x, y), std::pair(3, 5)) << name;
        EXPECT_EQ(lab_of(atom(name)), lab) << name;
    }
    tree().goto_marker(marker);
    tree().free_marker(marker);
    EXPECT_STREQ(FENRO_MOVE_SOLN(out("reg_a", DB_OPORT_Q), nullptr, 0, -1, 0, 0, nullptr).name(), "MOVE");
}

// Trick options outside their range are bad input naming the trick and the option.
TEST(DupTricks, OptionsOutOfRangeAreBadInput)
{
    for (const char* script : {"mdup -mi 99999999999", "dup -mi -5", "move -ma x", "rdup -mi"}) {
        const std::string text =
            TEST_SUPPORT::input_error_text([&] { fenro_parse_tricks(script, 29, "fenro_post_quench_tricks"); });
        EXPECT_NE(text.find("fenro_post_quench_tricks: trick \"" + std::string(script) + "\": option -m"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(fenro_parse_tricks("mdup -mi 30", 29, "x").front().min_margin_gain, 30);
}

}  // namespace
