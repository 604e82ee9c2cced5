#include "tests/fenro_apply/apply_fixture.h"

#include <gtest/gtest.h>

namespace {
// Lines of the boundary test that start with `prefix`.
std::vector<std::string> debug_lines_starting(const std::string& prefix)
{
    std::vector<std::string> lines;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO"))
        if (record.text.rfind(prefix, 0) == 0) lines.push_back(record.text);
    return lines;
}

// The model design has no hierarchy: without `all` no atom is at a boundary, and every atom is visited once
// in one walk.
TEST_F(ApplyStep, BoundaryTestWithoutHierarchyAppliesNothing)
{
    SCRIPTED_GENERATOR script([&](const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& list) {
        list.push_back(scripted("ANY", [] { return true; }));
    });
    const std::string start = state();
    engine->apply_khd_test(&script, false);
    EXPECT_EQ(count("Enter apply_khd_test (all = 0)"), 1);
    EXPECT_EQ(count("APPLY KHD Atom"), 0);
    EXPECT_EQ(script.m_generated, 0);
    EXPECT_EQ(state(), start);
    EXPECT_EQ(engine->m_generator, nullptr);
}

// With `all` every LUT and register with one driving output is tried once. An undone change that restores
// the WNS cost and the pin margin exactly passes; a kept change passes when the generator's rule says it
// gained, and fails when it was kept on area alone.
TEST_F(ApplyStep, BoundaryTestChecksKeepAndUndoAgainstTheTimingNumbers)
{
    struct CASE {
        const char* what;
        bool keep;
        bool equal_is_gain;
        const char* verdict;
    };
    const std::vector<CASE> cases{
        {"undone", false, false, "KHD UNDO PASS (0 0)"},
        {"kept, unchanged cost counts as gain", true, true, "KHD CHECK PASS (0 0)"},
        {"kept on area alone", true, false, "KHD CHECK FAIL (0 0)"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        msg_clear_captured();
        engine = new_engine();
        SCRIPTED_GENERATOR script([&](const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& list) {
            auto soln =
                c.keep ? scripted("KEEP", [] { return true; }) : scripted("UNDO", [&] { return lengthen_a_path(); });
            soln->m_area = c.keep ? -1 : 0;
            list.push_back(std::move(soln));
        });
        script.m_equal_is_gain = c.equal_is_gain;
        const std::string start = state();
        engine->apply_khd_test(&script, true);
        const std::vector<std::string> atoms = debug_lines_starting("APPLY KHD Atom: ");
        ASSERT_FALSE(atoms.empty());
        EXPECT_EQ(script.m_generated, static_cast<int>(atoms.size())) << "each atom once";
        const std::vector<std::string> verdicts = debug_lines_starting("KHD ");
        ASSERT_EQ(verdicts.size(), atoms.size());
        for (const std::string& line : verdicts) EXPECT_EQ(line.rfind(c.verdict, 0), 0u) << line;
        EXPECT_EQ(state(), start);
        EXPECT_TRUE(tree().is_empty());
        EXPECT_TRUE(engine->m_solutions.empty());
    }
}
}  // namespace
