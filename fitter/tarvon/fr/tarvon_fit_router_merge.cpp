/*
 * Joins a new routing into a previous one and converts or fingerprints routings around that step.
 * The merge matches elements of the two forests by payload, not by id, adds what is new and lets
 * new routes take over the places where the previous routing held only a route request. A separate
 * conversion turns router node ids back into host gids. The two cookie functions condense masks
 * and routing into 32-bit values that can be compared between runs.
 */
#include "fitter/tarvon/h/tarvon_fit_router_merge.h"

#include <cstring>
#include <optional>
#include <variant>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_fit_routing_text.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "kcore/h/ktl_dense_hash_set.h"
#include "kcore/h/ktl_hash_mix.h"
#include "kcore/h/ktl_tie_hash.h"

namespace FIT_ROUTER {

namespace {

using FOREST = FIT::ROUTING_FOREST;

// Payloads are equal when they hold the same alternative with equal fields; all route requests are equal.
struct PAYLOAD_OPS {
    // Must agree with equal(): route requests all compare equal, so they share the value 0. The
    // alternative's index is mixed in so that different kinds with equal fields hash apart, and
    // the upper half is folded into the lower one before the cut to 32 bits.
    static std::uint32_t hash(const FIT::ROUTING_NODE& payload) noexcept
    {
        const std::uint64_t value = std::visit(
            [](const auto& alternative) -> std::uint64_t {
                if constexpr (std::is_same_v<std::decay_t<decltype(alternative)>, FIT::ROUTE_REQ>) {
                    return 0;
                } else {
                    return KTL::TIE_HASH{}(alternative);
                }
            },
            payload);
        const std::uint64_t h = KTL::hash_combine64(payload.index(), value);
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }
    static bool equal(const FIT::ROUTING_NODE& a, const FIT::ROUTING_NODE& b) noexcept { return a == b; }
};

using PAYLOAD_MAP = KTL::DENSE_HASH<FIT::ROUTING_NODE, std::int32_t, PAYLOAD_OPS>;

// Moves `element` (with its subtree) under `new_parent`, as its last child.
void move_under(FOREST& forest, std::int32_t element, std::int32_t new_parent)
{
    // Unlinking comes first because an element can hang in only one child list at a time.
    forest.unlink(element);
    forest.link_last_child(new_parent, element);
}

}  // namespace

// The previous routing comes in by value, is extended and returned; the new one is only read.
// Example: the old net has source, request, node 5, and the new one has source, node 3, node 5.
// Node 3 is inserted under the source, node 5 moves from the request to node 3, and the request,
// now childless, is erased.
FIT::ROUTING merge_fit_routing(FIT::ROUTING& from, FIT::ROUTING to, bool debug_commit)
{
    // Payload to element id in the merged forest. It is extended with each insertion, so a child
    // finds its parent whether the parent was there before or was just added. A moved element
    // keeps its id and needs no update.
    PAYLOAD_MAP to_forest_map;
    const FOREST& to_view = std::as_const(to).forest();
    for (std::int32_t id = to_view.first_root(); id != KGL::INVALID_ID; id = to_view.preorder_next(id)) {
        to_forest_map[to_view[id].payload] = id;
    }
    if (debug_commit) {
        dump_fit_routing_text("to_routing", to, KTL::TIE_PRINT_OPTIONS{50, 2, 0, true});
        dump_fit_routing_text("from_routing", from, KTL::TIE_PRINT_OPTIONS{50, 2, 0, true});
    }

    // Sinks this merge has attached, kept apart from those the previous routing had already
    // routed: only the former may receive a second path.
    KTL::DENSE_HASH_SET<FIT::ITERM> new_sinks;
    const FOREST& from_forest = std::as_const(from).forest();
    for (std::int32_t from_id = from_forest.first_root(); from_id != KGL::INVALID_ID;
         from_id = from_forest.preorder_next(from_id)) {
        const FOREST::node_type& from_node = from_forest[from_id];
        const FIT::ROUTING_NODE& payload = from_node.payload;
        std::optional<std::int32_t> to_id;
        // Requests are all equal as map keys, so a hit would point to an arbitrary one. They are
        // never looked up, and a request in the new routing ends in an internal error.
        if (!FIT::is<FIT::ROUTE_REQ>(payload)) {
            if (const auto it = to_forest_map.find(payload); it != to_forest_map.end()) to_id = it->second;
        }

        // Trees must start at a source. An existing source is reused, and the map is set either
        // way so that its children can attach.
        if (from_node.parent == KGL::INVALID_ID) {
            if (!FIT::is<FIT::OTERM>(payload)) TARVON_INTERNAL_ERROR("FIT::is<OTERM>(from_node)");
            to_forest_map[payload] = to.insert_oterm_or_nop(std::get<FIT::OTERM>(payload));
            continue;
        }
        const FIT::ROUTING_NODE& from_parent = from_forest[from_node.parent].payload;
        // Preorder has handled the parent already, so a missing entry is an internal error.
        const auto to_parent_it = to_forest_map.find(from_parent);
        if (to_parent_it == to_forest_map.end()) TARVON_INTERNAL_ERROR("to_parent_it != to_forest_map.end()");
        const std::int32_t to_parent = to_parent_it->second;

        if (!to_id) {
            if (FIT::is<FIT::RE>(payload)) {
                to_forest_map[payload] = to.insert_re(to_parent, std::get<FIT::RE>(payload));
            } else if (FIT::is<FIT::ITERM>(payload)) {
                const FIT::ITERM& iterm = std::get<FIT::ITERM>(payload);
                to_forest_map[payload] = to.insert_iterm(to_parent, iterm);
                new_sinks.insert(iterm);
            } else {
                TARVON_INTERNAL_ERROR("FIT::is<RE>(from_node) || FIT::is<ITERM>(from_node)");
            }
            continue;
        }

        FOREST& to_forest = to.forest();
        const std::int32_t old_parent = to_forest[*to_id].parent;
        if (old_parent == KGL::INVALID_ID) {
            if (TARVON::tarvon_debug_on())
                TARVON::tarvon_debug_format("wigging on to_id {}, from_id {} ", *to_id, from_id);
            TARVON_INTERNAL_ERROR("original_parent_id != KGL::INVALID_ID");
        }
        // Both routings agree on this edge, so nothing changes.
        if (old_parent == to_parent) continue;

        if (FIT::is<FIT::ROUTE_REQ>(to_forest[old_parent].payload)) {
            // The previous routing only asked for this route: the new parent takes it over.
            if (FIT::is<FIT::ITERM>(payload)) new_sinks.insert(std::get<FIT::ITERM>(payload));
            // The new parent can be the element itself, and linking it under itself would form a
            // loop.
            if (*to_id != to_parent) move_under(to_forest, *to_id, to_parent);
            // A request may have several children; it goes only when the last has been taken over.
            if (to_forest[old_parent].first_child == KGL::INVALID_ID) to_forest.erase_subtree(old_parent);
        } else if (FIT::is<FIT::OTERM>(from_parent)) {
            // A route start under the net's source keeps its previous place.
        } else if (!FIT::is<FIT::ITERM>(payload)) {
            // A routing element can have just one parent, so two routings that drive it
            // differently cannot be merged.
            if (debug_commit && TARVON::tarvon_debug_on())
                TARVON::tarvon_debug_format("Different parents on to_id {} from_id {}", *to_id, from_id);
            TARVON_INTERNAL_ERROR("false");
        } else if (const FIT::ITERM& iterm = std::get<FIT::ITERM>(payload); new_sinks.contains(iterm)) {
            // Attached by this merge already: a second path to the same sink.
            to.insert_iterm(to_parent, iterm);
        } else if (debug_commit && TARVON::tarvon_debug_on()) {
            // The sink was routed before this merge and keeps its old path; the new one is not
            // attached.
            TARVON::tarvon_debug_format("Pre-existing routing for iterm to_id {} from_id {}", *to_id, from_id);
        }
    }
    return to;
}

FIT::ROUTING routing_convert_tarvon_to_gids(FIT::ROUTING routing, const TARVON::DEVICE_GRAPH& graph)
{
    FOREST& forest = routing.forest();
    // Goes through the element array rather than the trees, so freed slots must be skipped. This
    // is the reverse of the gid conversion done when the inputs are built.
    for (std::int32_t id = 0; id < static_cast<std::int32_t>(forest.nodes().size()); ++id) {
        if (forest.is_freed(id)) continue;
        if (auto* re = std::get_if<FIT::RE>(&forest[id].payload)) {
            const TARVON::ROUTING_GID gid = graph.node_id_to_gid(static_cast<TARVON::NODE_ID>(re->value));
            *re = FIT::RE(static_cast<std::uint32_t>(gid.value));
        }
    }
    return routing;
}

// Hashes each mask's three key parts and then its bits, four bytes at a time. The steps are
// order-dependent, so equal masks give equal cookies only when the map yields them in the same
// order.
std::uint32_t compute_fr_input_cookie(const ALM_MASK_MAP& alm_masks)
{
    std::uint32_t h = KTL::FNV1A32_OFFSET_BASIS;
    for (const auto& [key, mask] : alm_masks) {
        h = KTL::fnv1a32_step(h, static_cast<std::uint32_t>(std::get<0>(key)));
        h = KTL::fnv1a32_step(h, static_cast<std::uint32_t>(std::get<1>(key)));
        h = KTL::fnv1a32_step(h, static_cast<std::uint32_t>(std::get<2>(key)));
        for (std::size_t offset = 0; offset < mask.bits.size(); offset += sizeof(std::uint32_t)) {
            std::uint32_t word = 0;
            std::memcpy(&word, mask.bits.data() + offset, sizeof word);
            h = KTL::fnv1a32_step(h, word);
        }
    }
    return h;
}

// Covers the element ids in preorder and not the payloads: the cookie reflects the forest's shape
// and numbering, not which nodes it uses. An empty forest gives the bare offset basis.
std::uint32_t compute_routing_cookie(const FIT::ROUTING& routing)
{
    std::uint32_t h = KTL::FNV1A32_OFFSET_BASIS;
    const FOREST& forest = routing.forest();
    for (std::int32_t id = forest.first_root(); id != KGL::INVALID_ID; id = forest.preorder_next(id)) {
        h = KTL::fnv1a32_step(h, static_cast<std::uint32_t>(id));
    }
    return h;
}

}  // namespace FIT_ROUTER
