/*
 * Checks that find_coplaced_lut_ff pairs a LUT with the register it feeds from either side, and
 * returns null otherwise.
 */
#include "design_fixture.h"

#include "fitter/fenro/h/fenro_coplaced_lut_ff.h"

namespace {

TEST_F(DesignModel, CoplacedLutRegisterPairs)
{
    create(FENRO_STRATEGY_POST_APL_BLE);
    EXPECT_EQ(find_coplaced_lut_ff(atom("reg_a")), atom("lut_a"));
    EXPECT_EQ(find_coplaced_lut_ff(atom("lut_a")), atom("reg_a"));
    EXPECT_EQ(find_coplaced_lut_ff(atom("lut_b")), atom("reg_b"));
    EXPECT_EQ(find_coplaced_lut_ff(atom("sync1")), nullptr);  // fed by a register
    EXPECT_EQ(find_coplaced_lut_ff(atom("din")), nullptr);
    // Only the register moves; lut_a keeps its estimated place, so the pair breaks from both
    // sides.
    atom("reg_a")->set_eplace_location(4.0f, 4.0f);
    EXPECT_EQ(find_coplaced_lut_ff(atom("reg_a")), nullptr);
    EXPECT_EQ(find_coplaced_lut_ff(atom("lut_a")), nullptr);
}
}  // namespace
