#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kcore/h/ktl_dense_hash_set.h"

namespace TARVON {

struct TINS_OPS;

// A debug target: (task, iteration, net, sink) of a connection. -1 (all ones for the net) matches anything.
struct TINS {
    static constexpr std::uint64_t ANY_NET = ~std::uint64_t{0};

    std::int32_t task = -1;
    std::int32_t iteration = -1;
    std::uint64_t net = ANY_NET;
    std::int32_t sink = -1;

    bool is_fully_defined() const { return task != -1 && iteration != -1 && net != ANY_NET && sink != -1; }
    // The fields separated by ",", "*" for -1.
    std::string to_string() const;
    // True when an entry of the set matches this probe field by field; the probe must be fully defined.
    bool matches_any(const KTL::DENSE_HASH_SET<TINS, TINS_OPS>& targets) const;

    friend bool operator==(const TINS&, const TINS&) = default;
};

struct TINS_OPS {
    static std::uint32_t hash(const TINS& tins) noexcept;
    static bool equal(const TINS& a, const TINS& b) noexcept { return a == b; }
};

using TINS_SET = KTL::DENSE_HASH_SET<TINS, TINS_OPS>;

// One target: fields split at ",", trimmed, "*" or empty for -1. Four fields are task, iteration, net and sink;
// otherwise the task is -1 and the fields fill iteration, net and sink from the left. A field that is not a
// decimal number throws std::invalid_argument, one out of range std::out_of_range.
TINS parse_tins(std::string_view text);

// A list of targets separated by "&"; blank targets are ignored.
TINS_SET parse_tins_list(std::string_view text);

}  // namespace TARVON
