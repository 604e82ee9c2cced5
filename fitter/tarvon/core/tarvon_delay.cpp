/*
 * Prints picosecond delays as plain numbers, showing the undefined marker as a word in place of
 * its raw value.
 */
#include "fitter/tarvon/h/tarvon_delay.h"

#include <ostream>
#include <sstream>

namespace TARVON {

namespace {
void print_picos(std::ostream& os, std::int64_t v)
{
    if (v == DELAY_PICOS::UNDEF_VALUE)
        os << "undef";
    else
        os << v;
}
}  // namespace

std::ostream& operator<<(std::ostream& os, DELAY_PICOS d)
{
    print_picos(os, d.value());
    return os;
}

std::string to_string(DELAY_PICOS d)
{
    std::ostringstream text;
    text << d;
    return text.str();
}

// The order is minimum rise and fall, then maximum rise and fall, for example [10,undef,25,30].
std::ostream& operator<<(std::ostream& os, const MINMAX_DELAY& m)
{
    os << '[';
    print_picos(os, m.min_rise);
    os << ',';
    print_picos(os, m.min_fall);
    os << ',';
    print_picos(os, m.max_rise);
    os << ',';
    print_picos(os, m.max_fall);
    return os << ']';
}

}  // namespace TARVON
