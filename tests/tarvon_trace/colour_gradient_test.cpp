#include <string>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_colour_gradient.h"

namespace {

using TARVON::COLOUR;

TEST(ColourGradient, HexColoursAlongTheScale)
{
    struct CASE {
        int value;
        int maximum;
        const char* hex;
    };
    const CASE cases[] = {
        {0, 10, "00008f"},   // first step, dark blue
        {-3, 10, "00008f"},  // at or below 0
        {-1, 0, "00008f"},   // negative over a zero maximum
        {0, 0, "7f0000"},    // a zero maximum otherwise counts as full
        {10, 10, "7f0000"},  // at the maximum: the last step, dark red
        {99, 10, "7f0000"},  // above it
        {1, 2, "97ff67"},    // position 32.5: halfway between steps 32 and 33
        {1, 4, "0093ff"},    // position 16.25
        {3, 4, "ff6300"},    // position 48.75
        {63, 65, "7f0000"},  // position 63, the last step of the table
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(TARVON::gradient_colour_hex(c.value, c.maximum), c.hex) << c.value << " / " << c.maximum;
    }
}

TEST(ColourGradient, PositionsPastTheTableStayOnItsLastStep)
{
    EXPECT_EQ(TARVON::gradient_colour(64, 65), (COLOUR{0.5f, 0, 0}));
    EXPECT_EQ(TARVON::gradient_colour(7, 7), (COLOUR{0.5f, 0, 0}));
    EXPECT_EQ(TARVON::gradient_colour(0, 7), (COLOUR{0, 0, 0.5625f}));
}

TEST(ColourGradient, FadingMovesTowardsWhite)
{
    COLOUR colour{0, 0.5f, 1};
    TARVON::fade_colour(colour, 1);
    EXPECT_EQ(colour, (COLOUR{0, 0.5f, 1}));
    TARVON::fade_colour(colour, 0.5f);
    EXPECT_EQ(colour, (COLOUR{0.5f, 0.75f, 1}));
    EXPECT_EQ(TARVON::colour_hex(colour), "7fbfff");
    TARVON::fade_colour(colour, 0);
    EXPECT_EQ(TARVON::colour_hex(colour), "ffffff");
}

}  // namespace
