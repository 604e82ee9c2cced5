#pragma once

#include <cstdint>
#include <span>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

// The estimate of a LAB-local node (or an ALM input) outside the target's fan-in cone: too dear to expand.
inline constexpr std::int64_t UNREACHABLE_LOOKAHEAD_PS = 1000000000;

struct SINK_INFO;

// What an estimator looks up about a target once for a whole search rather than once per estimate.
struct LOOKAHEAD_TARGET {
    NODE_ID node = INVALID_NODE_ID;
    const SINK_INFO* cone = nullptr;  // the target's explored fan-in cone record, where the estimator reads one
};

// Estimates the delay still to go from a node to the connection's target (its sink node) and knows when the
// target can no longer be reached. Called on the search's worker threads, concurrently for different nodes.
class LOOKAHEAD_MANAGER {
public:
    virtual ~LOOKAHEAD_MANAGER() = default;

    virtual MINMAX_DELAY get_lookahead(NODE_ID node, NODE_ID target) const = 0;
    // The target's facts for get_resolved_lookahead; they hold while the target's cone stays as explored.
    virtual LOOKAHEAD_TARGET resolve_target(NODE_ID target) const { return {target, nullptr}; }
    // get_lookahead(node, target.node), bit for bit, from what resolve_target found.
    virtual MINMAX_DELAY get_resolved_lookahead(NODE_ID node, const LOOKAHEAD_TARGET& target) const
    {
        return get_lookahead(node, target.node);
    }
    // Starts loading what an estimate of the node toward the target reads, for one that follows soon.
    virtual void prefetch_node(NODE_ID /*node*/, const LOOKAHEAD_TARGET& /*target*/) const {}
    // prefetch_node for every node of a fanout list (node ids as indexes), in one call.
    virtual void prefetch_nodes(std::span<const std::uint32_t> nodes, const LOOKAHEAD_TARGET& target) const
    {
        for (const std::uint32_t node : nodes) prefetch_node(NODE_ID{node}, target);
    }
    // False only when the estimator knows that `target` cannot be reached from `node`.
    virtual bool is_reachable(NODE_ID /*node*/, NODE_ID /*target*/) const { return true; }
    // is_reachable(node, target.node) from what resolve_target found.
    virtual bool is_resolved_reachable(NODE_ID node, const LOOKAHEAD_TARGET& target) const
    {
        return is_reachable(node, target.node);
    }
    // Whether get_lookahead gives a meaningful estimate for this kind of node.
    virtual bool is_lookahead_node(NODE_ID /*node*/) const { return true; }
};

}  // namespace TARVON
