/*
 * Prints a cost as its raw number, with undefined and infinite costs spelled out.
 */
#include "fitter/tarvon/h/tarvon_cost.h"

#include <cmath>
#include <ostream>

namespace TARVON {

std::ostream& operator<<(std::ostream& os, COST c)
{
    if (!c.is_def()) return os << "undef";
    if (c.is_inf()) return os << "+inf";
    return os << c.raw();
}

}  // namespace TARVON
