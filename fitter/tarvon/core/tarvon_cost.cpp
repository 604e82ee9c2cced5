#include "fitter/tarvon/h/tarvon_cost.h"

#include <cmath>
#include <ostream>

namespace TARVON {

namespace {
// INF converted to double rounds up to exactly 2^64.
const double s_inf_as_double = static_cast<double>(COST::INF_VALUE);
}  // namespace

COST::value_type COST::from_double(double f)
{
    TARVON_ASSERT(f>=-1e-12);
    if (f >= s_inf_as_double) return INF_VALUE;
    if (f < 0) return 0;
    return static_cast<value_type>(f + 0.5);
}

COST& COST::operator*=(double f)
{
    TARVON_ASSERT(f>=0);
    if (!is_def()) return *this;
    if (is_inf()) {
        if (f == 0) m_value = UNDEF_VALUE;
        return *this;
    }
    const double p = static_cast<double>(m_value) * f;
    m_value = p >= s_inf_as_double ? INF_VALUE : static_cast<value_type>(p);
    return *this;
}

std::ostream& operator<<(std::ostream& os, COST c)
{
    if (!c.is_def()) return os << "undef";
    if (c.is_inf()) return os << "+inf";
    return os << c.raw();
}

}  // namespace TARVON
