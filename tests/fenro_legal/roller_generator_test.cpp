/*
 * Checks the step from a trick string to a LUT roll: parsed options configure a generator, the
 * generator turns a driver into solutions, and implementing a solution rolls the driver's LUT. The
 * tests fill in by hand what the solutions need, namely the engine's slack map before generation
 * and the solution's m_oterm before implement. Saved pin rotations and the verify setting live
 * outside the generator objects, so they carry over from one object to the next.
 */
#include "tests/fenro_legal/legal_fixture.h"

#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_res.h"
#include "fitter/fenro/h/fenro_roller.h"
#include "fitter/fenro/h/fenro_trick_generator.h"
#include "host/timing/h/pti_dem_misc.h"

#include <gtest/gtest.h>

namespace {

class RollerGenerator : public LabLegality {
protected:
    // Rotations are kept in static state that outlives the fixture, so they are cleared here to
    // keep one test's rolls out of the next.
    ~RollerGenerator() override { PTI_DEM_MISC::clear(); }

    std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> generate(FENRO_SOLN_GENERATOR& generator, FENRO_APPLY& engine,
                                                            CDB_ATOM_OTERM* driver)
    {
        // The record is local and gone once this returns, so callers set m_oterm on the returned
        // solutions themselves.
        FENRO_APPLY_DRIVER record;
        record.m_oterm = driver;
        std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> out;
        generator.generate(engine, record, out);
        return out;
    }
};

TEST_F(RollerGenerator, PoliciesAndSettingDefaults)
{
    FENRO_ROLLER roller;
    EXPECT_STREQ(roller.name(), "LUT Roller");
    EXPECT_TRUE(roller.accepts_without_local_gain());
    EXPECT_TRUE(roller.marks_before_try());
    EXPECT_FALSE(roller.needs_margin_gain());
    EXPECT_FALSE(roller.verify());
    fenro_settings().fenro_roll_verify = true;
    // Uses a fresh roller created after the setting changed, while the first one above was created
    // under the default.
    EXPECT_TRUE(FENRO_ROLLER().verify());
}

TEST_F(RollerGenerator, TrickOptionsReachTheGenerator)
{
    // Semicolons separate the tricks, giving three entries: roll with options, plain roll and
    // resyn.
    const std::vector<FENRO_TRICK> tricks = fenro_parse_tricks("roll -mi 30 -ma 4 -bob ; roll ; resyn", 29, "test");
    const std::unique_ptr<FENRO_SOLN_GENERATOR> with_options = fenro_make_trick_generator(tricks[0]);
    ASSERT_NE(dynamic_cast<FENRO_ROLLER*>(with_options.get()), nullptr);
    EXPECT_EQ(with_options->m_min_margin_gain, 30);
    EXPECT_EQ(with_options->m_ma_value, 4);
    // The -bob option turns per-driver application off; the plain roll below shows that it is on
    // by default.
    EXPECT_FALSE(with_options->m_apply_per_driver);
    const std::unique_ptr<FENRO_SOLN_GENERATOR> plain = fenro_make_trick_generator(tricks[1]);
    EXPECT_EQ(plain->m_min_margin_gain, 0);
    EXPECT_EQ(plain->m_ma_value, 0);
    EXPECT_TRUE(plain->m_apply_per_driver);
    EXPECT_NE(dynamic_cast<FENRO_RES*>(fenro_make_trick_generator(tricks[2]).get()), nullptr);
}

// One ROLL solution per LUT driver, none for a register; the solution rolls the LUT once.
TEST_F(RollerGenerator, GeneratesRollSolutionsForLutDrivers)
{
    FENRO_ROLLER roller;
    FENRO_APPLY engine;
    engine.m_wns_map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    EXPECT_TRUE(generate(roller, engine, out("reg_a", DB_OPORT_Q)).empty());
    std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> solutions =
        generate(roller, engine, out("lut_b", DB_OPORT_COMB_OUT));
    ASSERT_EQ(solutions.size(), 1u);
    FENRO_APPLY_SOLN& soln = *solutions[0];
    EXPECT_STREQ(soln.name(), "ROLL");
    EXPECT_EQ(soln.type_id(), 22);
    soln.m_oterm = out("lut_b", DB_OPORT_COMB_OUT);
    EXPECT_TRUE(soln.implement());
    // The first roll already put the inputs on their chosen pins, so a repeat finds nothing to
    // change and returns false.
    EXPECT_FALSE(soln.implement());
}

// A verifying solution checks the LUT's function around the roll; a dont-touch LUT (lut_a carries A2C
// constraints) is not verified.
TEST_F(RollerGenerator, VerifyingSolutionReportsThatTheFunctionIsKept)
{
    fenro_settings().fenro_roll_verify = true;
    FENRO_ROLLER roller;
    FENRO_APPLY engine;
    engine.m_wns_map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    CDB_ATOM_OTERM* copy = amu->dup_oterm(out("lut_a", DB_OPORT_COMB_OUT), {in("lut_c", DB_IPORT_DATAB)});
    // The duplicate is new to the netlist, so timing is brought up to date before it is rolled.
    FENRO_DESIGN::Get()->get_tdb()->update_timing_netlist();
    for (CDB_ATOM_OTERM* driver : {copy, out("lut_a", DB_OPORT_COMB_OUT)}) {
        std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> solutions = generate(roller, engine, driver);
        ASSERT_EQ(solutions.size(), 1u);
        solutions[0]->m_oterm = driver;
        // The result is ignored on purpose: this test judges only the verify messages, not whether
        // pins moved.
        solutions[0]->implement();
    }
    EXPECT_EQ(count("ROLL verify: LUT " + std::to_string(copy->get_my_node()->get_id()) + " keeps its function"), 1);
    // The text stops after the id, so a verify line with any outcome for lut_a would be counted.
    EXPECT_EQ(count("ROLL verify: LUT " + std::to_string(atom("lut_a")->get_id())), 0);
}

}  // namespace
