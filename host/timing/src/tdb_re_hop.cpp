#include "host/timing/h/tdb_re_hop.h"

TDB_RE_HOP TDB_RE_HOP::from_ps(const std::array<std::int64_t, 4>& min_max_ps)
{
    constexpr float SECONDS_PER_PS = 1e-12f;
    auto seconds = [](std::int64_t ps) { return static_cast<float>(ps) * SECONDS_PER_PS; };
    return {seconds(min_max_ps[2]), seconds(min_max_ps[3]), seconds(min_max_ps[0]), seconds(min_max_ps[1])};
}
