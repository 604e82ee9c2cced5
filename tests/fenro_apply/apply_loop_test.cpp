#include "tests/fenro_apply/apply_fixture.h"

#include "fitter/fenro/h/fenro_apply_stats.h"
#include "host/core/h/cfg.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

namespace {
// Scripted solutions through the engine before routing: a worsening change and one that fails after an
// edit are undone exactly, the improving one is kept and ends the loop, and the rest is never tried.
TEST_F(ApplyStep, EngineKeepsOrUndoesScriptedSolutionsExactly)
{
    fenro_reset_apply_stats();
    SCRIPTED_GENERATOR script([&](const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& list) {
        // Margins put them in this order: the single-driver entry sorts by margin.
        list.push_back(scripted(
            "IMPROVE", [&] { return shorten_critical_path(); }, 1));
        list.push_back(scripted(
            "WORSEN", [&] { return lengthen_a_path(); }, 3));
        list.push_back(scripted(
            "NEVER", [] { return true; }, 0));
        list.push_back(scripted(
            "FAIL", [&] { return lengthen_a_path() && false; }, 2));
    });
    const std::string start = state();
    EXPECT_TRUE(engine->apply_one_driver(&script, out("sync1", DB_OPORT_Q), in("lut_b", DB_IPORT_DATAC), false));
    EXPECT_EQ(tried, (std::vector<std::string>{"WORSEN", "FAIL", "IMPROVE"}));
    ASSERT_EQ(found.size(), 3u);
    for (const std::string& image : found) EXPECT_EQ(image, start) << "each undo restores every slack too";
    EXPECT_NE(state(), start);
    EXPECT_TRUE(tree().is_empty());
    EXPECT_TRUE(engine->m_solutions.empty());
    EXPECT_EQ(engine->m_generator, nullptr);
    const FENRO_APPLY_ALGORITHM_STATS& stats = fenro_apply_stats().at("SCRIPTED");
    EXPECT_EQ(stats.tried, 3);
    EXPECT_EQ(stats.accepted, 1);
    EXPECT_EQ(stats.rejected, 2);
    EXPECT_GE(stats.seconds, 0.0);
}

// The apply loop marks the driver atom before each try, or only after a rejected one for a generator that
// does not mark first; the marked entry tries in generation order.
TEST_F(ApplyStep, LoopMarksDriversAsTheGeneratorSays)
{
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
    tdb->get_wns_domains(domains, false);
    ASSERT_FALSE(domains.empty());
    for (const bool marks_first : {true, false}) {
        SCOPED_TRACE(marks_first ? "marks before the try" : "marks after a rejection");
        engine = new_engine();
        tried.clear();
        std::vector<bool> marked_at_try;
        SCRIPTED_GENERATOR script(
            [&](const FENRO_APPLY_DRIVER& driver, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& list) {
                if (driver.m_index != 0) return;
                const CDB_ATOM_NODE* driver_atom = driver.m_oterm->get_my_node();
                auto note_mark = [&, driver_atom] {
                    marked_at_try.push_back(engine->is_marked(driver_atom));
                    return false;
                };
                list.push_back(scripted("FIRST", note_mark, 5));
                list.push_back(scripted("SECOND", note_mark, 0));
            });
        script.m_marks_before_try = marks_first;
        EXPECT_FALSE(engine->apply_generator(&script, domains.front()));
        EXPECT_EQ(tried, (std::vector<std::string>{"FIRST", "SECOND"}));
        EXPECT_EQ(marked_at_try, (std::vector<bool>{marks_first, true}));
        EXPECT_EQ(engine->m_marked, nullptr);
        EXPECT_EQ(engine->m_generator, nullptr);
    }
    TEST_SUPPORT::expect_internal_error([&] { engine->is_marked(atom("sync1")); }, "m_marked", "FENRO");

    tried.clear();
    SCRIPTED_GENERATOR in_order([&](const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& list) {
        list.push_back(scripted(
            "FIRST", [] { return false; }, 0));
        list.push_back(scripted(
            "SECOND", [] { return false; }, 5));
    });
    EXPECT_FALSE(engine->apply_one_driver_marked(&in_order, out("sync1", DB_OPORT_Q), false));
    EXPECT_EQ(tried, (std::vector<std::string>{"FIRST", "SECOND"}));
}

// Outside the Post Route phase the window is off: a long run of rejected tries never ends the loop early.
TEST_F(ApplyStep, WithoutTheWindowTheLoopNeverQuitsEarly)
{
    cfg_set_value("fenro_apply_wns_window_size", "1");
    engine = new_engine();
    SCRIPTED_GENERATOR script([&](const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& list) {
        for (int i = 0; i < 20; ++i) list.push_back(scripted("REJECTED", [] { return false; }));
    });
    EXPECT_FALSE(engine->apply_one_driver_marked(&script, out("sync1", DB_OPORT_Q), false));
    EXPECT_EQ(tried.size(), 20u);
    EXPECT_EQ(count("QUIT apply loop"), 0);
}

// The single-atom entry takes the atom's most critical output and load and tries the first solution only.
TEST_F(ApplyStep, UnitApplyTriesTheFirstSolutionOfTheCriticalOutput)
{
    SCRIPTED_GENERATOR script(
        [&](const FENRO_APPLY_DRIVER& driver, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& list) {
            EXPECT_EQ(driver.m_oterm, out("sync1", DB_OPORT_Q));
            EXPECT_EQ(driver.m_iterm, in("lut_b", DB_IPORT_DATAC));
            list.push_back(scripted("FIRST", [&] { return shorten_critical_path(); }));
            list.push_back(scripted("SECOND", [] { return true; }));
        });
    engine->unit_apply(&script, atom("sync1"), false);
    EXPECT_EQ(tried, (std::vector<std::string>{"FIRST"}));
    EXPECT_EQ(engine->accepted_count(), 1);
    EXPECT_TRUE(engine->m_solutions.empty());

    SCRIPTED_GENERATOR nothing([](const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>&) {});
    engine->unit_apply(&nothing, atom("reg_b"), false);
    EXPECT_EQ(count("No solutions found"), 1);
}
}  // namespace
