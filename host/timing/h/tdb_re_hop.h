#pragma once
// One hop of a routed connection's delay: four delays in seconds, in the order maximum rise (A),
// maximum fall (B), minimum rise, minimum fall.

#include <array>
#include <cstdint>

// A hop field that carries no value.
constexpr float TDB_RE_HOP_NO_VALUE = -3.0e38f;

struct TDB_RE_HOP
{
    float max_a = 0.0f;
    float max_b = 0.0f;
    float min_a = 0.0f;
    float min_b = 0.0f;

    // From {min rise, min fall, max rise, max fall} picoseconds.
    static TDB_RE_HOP from_ps(const std::array<std::int64_t, 4>& min_max_ps);
    static TDB_RE_HOP no_value()
    {
        return {TDB_RE_HOP_NO_VALUE, TDB_RE_HOP_NO_VALUE, TDB_RE_HOP_NO_VALUE, TDB_RE_HOP_NO_VALUE};
    }

    // Field-wise sum; a field without a value on either side has none in the sum.
    TDB_RE_HOP& operator+=(const TDB_RE_HOP& other);
    // Rise and fall exchanged (A with B), as an inverting hop does to what it carries.
    TDB_RE_HOP swapped_transitions() const { return {max_b, max_a, min_b, min_a}; }

    friend bool operator==(const TDB_RE_HOP&, const TDB_RE_HOP&) = default;
};
