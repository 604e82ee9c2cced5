#pragma once
// Everything the fit router needs to route a whole design: the design's netlist and existing routing in
// the fitter core's records, the connections to route with their budgets and criticalities, the
// terminal-to-graph-node map, the constant-signal terminals and the per-ALM edge masks. Members are in
// the order the exchange files hold them. Built by the fit-router shell; every member is owned by value.

#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "fitter/h/tarvon_edge_types_export.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "host/fitcore/h/fit_netlist.h"
#include "host/fitcore/h/fit_routing.h"
#include "host/fitcore/h/fit_terminals.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_tiny_vector.h"

namespace FIT_ROUTER {

// Budget value meaning "no budget" (picoseconds).
inline constexpr std::int32_t NO_DELAY_BUDGET = INT32_MAX;
// Criticality of a connection before timing data sets it.
inline constexpr float DEFAULT_CRITICALITY = 0.6f;

// One connection to route.
struct CONN_INFO {
    FIT::ITERM sink;
    // The driving output terminal, in front of any routing kelo registers.
    FIT::OTERM source;
    // Carried with the record; neither the builder nor the router gives it a meaning.
    std::int64_t aux = 0;
    std::int32_t min_delay_budget = NO_DELAY_BUDGET;
    std::int32_t max_delay_budget = NO_DELAY_BUDGET;
    float criticality = DEFAULT_CRITICALITY;
    bool is_global = false;
    // Extra delays between the physical pins and the virtual nodes inside the ALMs (picoseconds).
    std::int32_t virtual_source_min_delay = 0;
    std::int32_t virtual_source_max_delay = 0;
    std::int32_t virtual_sink_min_delay = 0;
    std::int32_t virtual_sink_max_delay = 0;

    auto tie() const
    {
        return std::tie(sink, source, aux, min_delay_budget, max_delay_budget, criticality, is_global,
                        virtual_source_min_delay, virtual_source_max_delay, virtual_sink_min_delay,
                        virtual_sink_max_delay);
    }
    auto tie()
    {
        return std::tie(sink, source, aux, min_delay_budget, max_delay_budget, criticality, is_global,
                        virtual_source_min_delay, virtual_source_max_delay, virtual_sink_min_delay,
                        virtual_sink_max_delay);
    }
    friend bool operator==(const CONN_INFO&, const CONN_INFO&) = default;
};

using SOURCE_NODES = KTL_TINY_VECTOR<TARVON::NODE_ID>;

// Where each connection starts and ends on the routing graph.
struct SIMPLE_PORTMAP {
    // Per source terminal the nodes a route may start from: its output pins, or its one virtual source.
    std::map<FIT::OTERM, SOURCE_NODES> sources;
    // Per sink terminal the node a route must reach: its pin, the top of its existing partial route, or
    // its virtual sink (on the flat graph, the flat graph's own id of it).
    std::map<FIT::ITERM, TARVON::NODE_ID> sinks;
    // Sinks on a cell in six-input LUT mode.
    std::set<FIT::ITERM> sixlut_iterms;

    auto tie() const { return std::tie(sources, sinks, sixlut_iterms); }
    auto tie() { return std::tie(sources, sinks, sixlut_iterms); }

    // The source's nodes; empty for a terminal without entry.
    SOURCE_NODES source_nodes(const FIT::OTERM& oterm) const
    {
        const auto it = sources.find(oterm);
        return it == sources.end() ? SOURCE_NODES() : it->second;
    }
    // The sink's node; -1 for a terminal without entry.
    TARVON::NODE_ID sink_node(const FIT::ITERM& iterm) const
    {
        const auto it = sinks.find(iterm);
        return it == sinks.end() ? TARVON::INVALID_NODE_ID : it->second;
    }
};

using ITERM_LIST = KTL_TINY_VECTOR<FIT::ITERM>;
using KELO_TABLE = KTL::DENSE_HASH<FIT::ITERM, ITERM_LIST>;
using EXTRA_ITERM_TABLE = KTL::DENSE_HASH<FIT::ITERM, std::vector<FIT::ITERM>>;
// Constant-signal terminals with the graph node of their input pin.
using CONSTANT_SIGNAL_ITERMS = KTL::DENSE_HASH<FIT::ITERM, long long>;
// Per ALM (x, y, ALM index) its edge mask.
using ALM_MASKS = KTL::DENSE_HASH<std::tuple<int, int, int>, TARVON::EDGE_MASK>;

struct FIT_ROUTER_INPUTS {
    FIT::NETLIST netlist;
    // The existing routing, routing elements already converted to node ids of the inputs' graph.
    FIT::ROUTING routing;
    std::vector<CONN_INFO> connections;
    // Per sink the routing kelo inputs in its routing; always empty (a connection behind kelos takes the
    // driver in front of the first kelo as its source instead).
    KELO_TABLE kelos;
    // Per sink further terminals handed to the router with it; entries only for non-empty lists.
    EXTRA_ITERM_TABLE extra_iterms;
    SIMPLE_PORTMAP portmap;
    CONSTANT_SIGNAL_ITERMS constant_signal_iterms;
    // Filled for the host-graph wrapper and the flat graph; empty on the unified-device-model graph.
    ALM_MASKS alm_masks;
};

}  // namespace FIT_ROUTER
