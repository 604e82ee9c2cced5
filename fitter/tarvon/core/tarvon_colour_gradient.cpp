/*
 * Turns a value and its maximum into a colour running from dark blue through cyan, yellow and red
 * to dark red. The ratio of the two picks a position in a 64-entry table built at compile time,
 * and neighbouring entries are blended. Colours can also be written as six hex digits or faded
 * towards white.
 */
#include "fitter/tarvon/h/tarvon_colour_gradient.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace TARVON {

namespace {

constexpr int GRADIENT_STEPS = 64;
// The ratio is spread over 65 steps although the table has 64: positions past the last step stay there.
constexpr float GRADIENT_SCALE = 65.0f;

constexpr std::array<COLOUR, GRADIENT_STEPS> make_gradient()
{
    // One channel moves by a sixteenth per step: blue climbs from 0.5625 at entry 0 to 1 at entry
    // 7, and red falls to 0.5 at entry 63.
    constexpr float k = 1.0f / 16.0f;
    std::array<COLOUR, GRADIENT_STEPS> table{};
    for (int i = 0; i < GRADIENT_STEPS; ++i) {
        if (i <= 7) {
            table[i] = {0, 0, 0.5625f + static_cast<float>(i) * k};
        } else if (i <= 23) {
            table[i] = {0, static_cast<float>(i - 7) * k, 1};
        } else if (i <= 39) {
            table[i] = {static_cast<float>(i - 23) * k, 1, 1 - static_cast<float>(i - 23) * k};
        } else if (i <= 55) {
            table[i] = {1, 1 - static_cast<float>(i - 39) * k, 0};
        } else {
            table[i] = {1 - static_cast<float>(i - 55) * k, 0, 0};
        }
    }
    return table;
}

constexpr std::array<COLOUR, GRADIENT_STEPS> GRADIENT = make_gradient();

}  // namespace

COLOUR gradient_colour(int value, int maximum)
{
    float ratio = 0;
    // Testing this first keeps a zero or negative maximum out of the division; 0 of 0 counts as
    // full.
    if (value >= maximum) {
        ratio = 1;
    } else if (value > 0) {
        ratio = static_cast<float>(value) / static_cast<float>(maximum);
    }
    // For 1 of 2 the position is 32.5, halfway between entries 32 and 33, which prints as 97ff67.
    // The cap keeps the upper index inside the table.
    const float position = std::min(ratio * GRADIENT_SCALE, static_cast<float>(GRADIENT_STEPS - 1));
    const int lo = static_cast<int>(std::floor(position));
    const int hi = static_cast<int>(std::ceil(position));
    const float f = position - static_cast<float>(lo);
    const COLOUR& a = GRADIENT[lo];
    const COLOUR& b = GRADIENT[hi];
    return {(1 - f) * a.red + f * b.red, (1 - f) * a.green + f * b.green, (1 - f) * a.blue + f * b.blue};
}

std::string gradient_colour_hex(int value, int maximum) { return colour_hex(gradient_colour(value, maximum)); }

std::string colour_hex(const COLOUR& colour)
{
    char text[16];
    // Clamping holds each channel to two digits; the fraction is cut, so 0.5 gives 7f.
    const auto channel = [](float value) { return static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 255); };
    std::snprintf(text, sizeof(text), "%02x%02x%02x", channel(colour.red), channel(colour.green), channel(colour.blue));
    return text;
}

void fade_colour(COLOUR& colour, float factor)
{
    // Scales the distance from white: factor 1 changes nothing, 0 gives white, and 0.2 at factor
    // 0.5 becomes 0.6.
    colour.red = 1 - (1 - colour.red) * factor;
    colour.green = 1 - (1 - colour.green) * factor;
    colour.blue = 1 - (1 - colour.blue) * factor;
}

}  // namespace TARVON
