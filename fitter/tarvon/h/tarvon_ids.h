#pragma once

#include <cstdint>
#include <ranges>

#include "kcore/h/ktl_ops.h"
#include "kcore/h/ktl_strong_id.h"
#include "kcore/h/ktl_tie_hash_as_member.h"

namespace TARVON {

// Node of a routing graph. Ids are dense per graph implementation and mean nothing across graphs; node 0 is a
// real node, INVALID_NODE_ID is none.
struct NODE_SPACE;
using NODE_ID = KTL::STRONG_ID<NODE_SPACE, std::int64_t, -1>;
inline constexpr NODE_ID INVALID_NODE_ID{};

// The nodes 0 .. count - 1 of a densely numbered graph, in order.
inline auto node_ids(std::int64_t count)
{
    return std::views::iota(std::int64_t{0}, count) | std::views::transform([](std::int64_t i) { return NODE_ID{i}; });
}

// Node inside an ALM, packed into 32 bits: bit 31 set, LAB x and y, ALM index and node type below it. The device
// graphs give these nodes NODE_IDs of their own; 0 (no virtual bit) is none.
struct ALM_VIRTUAL_SPACE;
using ALM_VIRTUAL_ID = KTL::STRONG_ID<ALM_VIRTUAL_SPACE, std::uint32_t, 0U>;

// Routing element of the host's device by its global id: the route-element index with bit 31 set. The host's
// calls take and give the plain integer; -1 is none.
struct ROUTING_GID_SPACE;
using ROUTING_GID = KTL::STRONG_ID<ROUTING_GID_SPACE, std::int32_t, -1>;
inline constexpr ROUTING_GID INVALID_ROUTING_GID{};

// Net of a routing run. In the incremental and minimum-delay routers: the hierarchy id of the driving output
// terminal's instance in the upper 32 bits, the terminal's id in the lower 32 bits. All ones is none.
struct NET_SPACE;
using NET_ID = KTL::STRONG_ID<NET_SPACE, std::uint64_t, ~std::uint64_t{0}>;
inline constexpr NET_ID INVALID_NET_ID{};

// A connection of a run: a net and the index of one of its sink nodes.
struct CONNECTION_ID {
    NET_ID net_id{0};
    std::int32_t sink_index = 0;

    friend bool operator==(const CONNECTION_ID&, const CONNECTION_ID&) = default;
};

}  // namespace TARVON

// Exchange files and tables written in element order hash a node or net as its number, as they did before ids were typed.
template <>
inline constexpr bool KTL::TIE_HASH_AS_MEMBER<TARVON::NODE_ID> = true;
template <>
inline constexpr bool KTL::TIE_HASH_AS_MEMBER<TARVON::NET_ID> = true;

template <>
struct KTL_OPS<TARVON::CONNECTION_ID> {
    static std::uint32_t hash(const TARVON::CONNECTION_ID& key) noexcept
    {
        const auto k = key.net_id.value;
        return static_cast<std::uint32_t>((k >> 33) ^ (2 * k)) * 259u +
               37u * static_cast<std::uint32_t>(key.sink_index);
    }
    static bool equal(const TARVON::CONNECTION_ID& a, const TARVON::CONNECTION_ID& b) noexcept { return a == b; }
};
