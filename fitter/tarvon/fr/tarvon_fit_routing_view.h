#pragma once
// A fitter-core routing as the node filter reads it: an element's kind is its payload's alternative (0 a
// net's root, 1 a sink, 2 a routing element, 3 a route request); its id is the router node id of a
// routing element, the terminal's key of a root or sink, -1 for a route request.

#include <bit>
#include <cstdint>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "host/fitcore/h/fit_routing.h"

namespace FIT_ROUTER {

// A terminal's 8 bytes as one signed 64-bit key.
template <typename PORT_ID>
std::int64_t terminal_key(const FIT::TERMINAL<PORT_ID>& terminal)
{
    return std::bit_cast<std::int64_t>(terminal);
}

class FIT_ROUTING_VIEW final : public TARVON::FIT_ROUTING_FOREST_VIEW {
public:
    explicit FIT_ROUTING_VIEW(const FIT::ROUTING& routing) : m_forest(routing.forest()) {}

    int get_first_root() const override { return m_forest.first_root(); }
    std::int64_t get_id(int element) const override;
    std::uint8_t get_kind(int element) const override
    {
        return static_cast<std::uint8_t>(m_forest[element].payload.index());
    }
    int get_first_child(int element) const override { return m_forest[element].first_child; }
    int get_next_sibling(int element) const override { return m_forest[element].next_sibling; }

private:
    const FIT::ROUTING_FOREST& m_forest;
};

inline std::int64_t FIT_ROUTING_VIEW::get_id(int element) const
{
    const FIT::ROUTING_NODE& payload = m_forest[element].payload;
    if (const auto* re = std::get_if<FIT::RE>(&payload)) return static_cast<std::int64_t>(re->value);
    if (const auto* oterm = std::get_if<FIT::OTERM>(&payload)) return terminal_key(*oterm);
    if (const auto* iterm = std::get_if<FIT::ITERM>(&payload)) return terminal_key(*iterm);
    return -1;
}

}  // namespace FIT_ROUTER
