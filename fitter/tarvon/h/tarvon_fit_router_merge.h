#pragma once

#include <cstdint>
#include <tuple>

#include "fitter/h/tarvon_edge_types_export.h"
#include "host/fitcore/h/fit_routing.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {
class DEVICE_GRAPH;
}  // namespace TARVON

namespace FIT_ROUTER {

using ALM_MASK_MAP = KTL::DENSE_HASH<std::tuple<int, int, int>, TARVON::EDGE_MASK>;

// Merges the fit router's routing `from` (device routing gids) into the previous routing `to` and returns it.
// New sources, routing elements and sinks are added below the element of their parent; a sink the previous
// routing reached through a route-request placeholder moves under its new parent (the placeholder goes once
// empty); a sink the previous routing reached by another real path keeps that path unless this merge attached
// it first, in which case the second path is added. With `debug_commit` both routings are written as text to
// "to_routing" and "from_routing" first.
FIT::ROUTING merge_fit_routing(FIT::ROUTING& from, FIT::ROUTING to, bool debug_commit);

// The routing with every live routing-element id, a router node id of `graph`, replaced by its device routing gid
// (zero-extended 32-bit value); other elements and freed records are untouched.
FIT::ROUTING routing_convert_tarvon_to_gids(FIT::ROUTING routing, const TARVON::DEVICE_GRAPH& graph);

// 32-bit FNV-1a style fingerprints that let two runs be compared: over the ALM masks' words in slot order, and
// over the element indices of a routing's pre-order walk (its shape and numbering, not its payloads).
std::uint32_t compute_fr_input_cookie(const ALM_MASK_MAP& alm_masks);
std::uint32_t compute_routing_cookie(const FIT::ROUTING& routing);

}  // namespace FIT_ROUTER
