/*
 * Converts picosecond delays to seconds and adds hop delays component by component.
 */
#include "host/timing/h/tdb_re_hop.h"

TDB_RE_HOP TDB_RE_HOP::from_ps(const std::array<std::int64_t, 4>& min_max_ps)
{
    constexpr float SECONDS_PER_PS = 1e-12f;
    auto seconds = [](std::int64_t ps) { return static_cast<float>(ps) * SECONDS_PER_PS; };
    // The last two inputs go first: {1, 2, 3, 4} ps is passed on as 3, 4, 1, 2 times 1e-12.
    return {seconds(min_max_ps[2]), seconds(min_max_ps[3]), seconds(min_max_ps[0]), seconds(min_max_ps[1])};
}

TDB_RE_HOP& TDB_RE_HOP::operator+=(const TDB_RE_HOP& other)
{
    auto add = [](float& sum, float term) {
        // A missing operand makes this component missing, without touching the other three.
        sum = sum == TDB_RE_HOP_NO_VALUE || term == TDB_RE_HOP_NO_VALUE ? TDB_RE_HOP_NO_VALUE : sum + term;
    };
    add(max_a, other.max_a);
    add(max_b, other.max_b);
    add(min_a, other.min_a);
    add(min_b, other.min_b);
    return *this;
}
