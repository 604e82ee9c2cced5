#pragma once

#include <string>

namespace TARVON {

// A colour as three channels between 0 and 1.
struct COLOUR {
    float red = 0;
    float green = 0;
    float blue = 0;

    friend bool operator==(const COLOUR&, const COLOUR&) = default;
};

// The colour of value / maximum on a 64-step scale from dark blue through cyan, yellow and red to dark red,
// interpolated linearly between neighbouring steps. Values at or above the maximum give the last step, values
// at or below 0 the first.
COLOUR gradient_colour(int value, int maximum);
// The same colour as six lowercase hexadecimal digits "rrggbb" (no leading "#").
std::string gradient_colour_hex(int value, int maximum);
// Six lowercase hexadecimal digits, each channel times 255 truncated.
std::string colour_hex(const COLOUR& colour);
// Moves the colour towards white: factor 1 keeps it, factor 0 gives white.
void fade_colour(COLOUR& colour, float factor);

}  // namespace TARVON
