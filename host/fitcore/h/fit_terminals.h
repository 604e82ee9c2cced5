#pragma once
// Ids and terminal keys of the fitter core's compact netlist. A terminal is one bit of one port of one
// netlist node: the node is the atom's id, the port id is the host's port-type number (FIT::KI converts
// between these keys and the atom netlist's terminals). Terminals are plain 8-byte values, compared and
// ordered field by field.

#include <compare>
#include <cstdint>
#include <tuple>

#include "kcore/h/ktl_hash_mix.h"
#include "kcore/h/ktl_ops.h"
#include "kcore/h/ktl_strong_id.h"

namespace FIT
{

struct NODE_SPACE;
struct TYPE_SPACE;
struct IPORT_SPACE;
struct OPORT_SPACE;
struct DEVICE_RE_SPACE;

using NODE_ID = KTL::STRONG_ID<NODE_SPACE, std::uint32_t, 4294967295u>;
using TYPE_ID = KTL::STRONG_ID<TYPE_SPACE, std::uint16_t, 65535>;
using IPORT_ID = KTL::STRONG_ID<IPORT_SPACE, std::uint16_t, 65535>;
using OPORT_ID = KTL::STRONG_ID<OPORT_SPACE, std::uint16_t, 65535>;
// A routing element: a device routing gid (bit 31 set) in the host's routing, a router node id once
// converted for a router; all ones is the invalid element.
using RE = KTL::STRONG_ID<DEVICE_RE_SPACE, std::uint64_t, 18446744073709551615ull>;

// A port and the bit index within it.
template <typename PORT_ID>
struct PORT_REF
{
    PORT_ID id;
    std::uint16_t index = 0;

    constexpr auto tie() const noexcept { return std::tie(id, index); }
    friend constexpr auto operator<=>(const PORT_REF&, const PORT_REF&) = default;
};
using IPORT_REF = PORT_REF<IPORT_ID>;
using OPORT_REF = PORT_REF<OPORT_ID>;

template <typename PORT_ID>
struct TERMINAL
{
    NODE_ID node;
    PORT_REF<PORT_ID> port;

    constexpr auto tie() const noexcept { return std::tie(node, port); }
    friend constexpr auto operator<=>(const TERMINAL&, const TERMINAL&) = default;
};

// An input terminal (a sink) and an output terminal (a driver). Default values have every id invalid.
using ITERM = TERMINAL<IPORT_ID>;
using OTERM = TERMINAL<OPORT_ID>;
static_assert(sizeof(ITERM) == 8 && sizeof(OTERM) == 8, "terminals travel as 8-byte keys");

constexpr ITERM make_iterm(std::uint32_t node, std::uint16_t port, std::uint16_t index)
{
    return ITERM{NODE_ID(node), IPORT_REF{IPORT_ID(port), index}};
}
constexpr OTERM make_oterm(std::uint32_t node, std::uint16_t port, std::uint16_t index)
{
    return OTERM{NODE_ID(node), OPORT_REF{OPORT_ID(port), index}};
}

} // namespace FIT

// Terminal keys of the open-addressing tables: the (node, port, index) hash the host's tables use.
template <typename PORT_ID>
struct KTL_OPS<FIT::TERMINAL<PORT_ID>>
{
    static constexpr std::uint32_t hash(const FIT::TERMINAL<PORT_ID>& t) noexcept
    {
        return KTL::node_port_index_hash(t.node.value, t.port.id.value, t.port.index);
    }
    static constexpr bool equal(const FIT::TERMINAL<PORT_ID>& a, const FIT::TERMINAL<PORT_ID>& b) noexcept
    {
        return a == b;
    }
};
