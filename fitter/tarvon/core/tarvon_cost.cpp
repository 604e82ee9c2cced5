#include "fitter/tarvon/h/tarvon_cost.h"

#include <cmath>
#include <ostream>

namespace TARVON {

COST::value_type COST::from_double(double f)
{
    TARVON_ASSERT(f>=-1e-12);
    if (f >= INF_AS_DOUBLE) return INF_VALUE;
    if (f < 0) return 0;
    return static_cast<value_type>(f + 0.5);
}

std::ostream& operator<<(std::ostream& os, COST c)
{
    if (!c.is_def()) return os << "undef";
    if (c.is_inf()) return os << "+inf";
    return os << c.raw();
}

}  // namespace TARVON
