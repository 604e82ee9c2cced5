// The kelo path fix-up: after a sink is reached, a bounded local search moves the route's kelos along it,
// one position at a time from the arc with the worst setup slack outward, while the route's delay
// satisfaction improves.

#include <algorithm>
#include <set>
#include <vector>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_fixup_result.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"

namespace TARVON {

namespace {

// Upper limit only: the search ends earlier, at the first pass that brings no improvement.
constexpr int MAX_FIXUP_PASSES = 50;
constexpr std::int64_t UNDEFINED_DELAY = DELAY_PICOS::UNDEF_VALUE;

// The path positions of the kelo locations, for the configuration printout.
std::vector<std::size_t> positions(const std::vector<int>& locations) { return {locations.begin(), locations.end()}; }

}  // namespace

// A negative slack means the arc is too slow: a budget of 900 against a delay of 1000 gives -100.
// The shorter of the two lists sets the length of the result.
std::vector<std::int64_t> INCREMENTAL_ROUTER_DYGR_POLICY::arc_setup_slacks(const PATH& path,
                                                                           const std::vector<std::int64_t>& budgets,
                                                                           const ROUTER_STATE& rs) const
{
    const std::vector<MINMAX_DELAY> arcs = get_arc_delays(path, rs);
    std::vector<std::int64_t> slacks;
    for (std::size_t i = 0; i < arcs.size() && i < budgets.size(); ++i)
        slacks.push_back(budgets[i] - arcs[i].max_delay());
    return slacks;
}

// Every element from `first` on gets an explicit yes or no, so that no kelo is left over from an
// earlier configuration. The costing runs from front to back because an element's delay builds on
// that of its parent; elements before `first` are not touched.
void INCREMENTAL_ROUTER_DYGR_POLICY::apply_kelo_locations(const PATH& path, std::size_t first,
                                                          const std::vector<int>& locations, ROUTER_STATE& rs,
                                                          IR_POLICY_STATE& ps) const
{
    for (std::size_t j = first; j < path.size(); ++j) {
        const bool kelo = std::find(locations.begin(), locations.end(), static_cast<int>(j)) != locations.end();
        payload_of(path[j], rs).kelo_decision = kelo ? FORCE_KELO : FORCE_NO_KELO;
        compute_cost(path[j], rs.sink_node, rs, ps);
    }
}

// The search runs on a copy and remembers the best kelo positions seen. The result is reset first
// and made valid only at the very end, so every early return leaves it invalid and the caller's
// route in place.
void INCREMENTAL_ROUTER_DYGR_POLICY::fixup_kelo_path(FIXUP_RESULT& result, const PATH& route, ROUTER_STATE& rs,
                                                     IR_POLICY_STATE& ps) const
{
    result = FIXUP_RESULT();
    MESSAGE_STREAM stream = ps.m_message_manager->get_stream(TARVON_PATH_FIXUP, rs.net_id, rs.sink_index);
    const KELO_MANAGER& kelos = *ps.m_kelo_manager;
    const int k = kelos.get_num_kelos(rs.net_id, rs.sink_index);
    if (k == 0 || route.empty()) return;

    IR_CONNECTION_COSTING other;
    const IR_CONNECTION_COSTING& costing = connection_costing(rs, ps, other);
    std::vector<std::int64_t> budgets;
    // k kelos cut the route into k + 1 arcs: arc i ends at kelo i, and arc k ends at the sink.
    for (int i = 0; i <= k; ++i) {
        const std::size_t arc = static_cast<std::size_t>(i);
        budgets.push_back(arc < costing.arc_budgets.size() ? costing.arc_budgets[arc].max_db : UNDEFINED_DELAY);
    }
    const auto defined =
        std::count_if(budgets.begin(), budgets.end(), [](std::int64_t b) { return b != UNDEFINED_DELAY; });
    // With no budgets at all, zeros make the longest arc the worst one: delays of 300, 700 and 500
    // give slacks of -300, -700 and -500. A mix of defined and undefined budgets cannot be
    // compared this way and ends the fix-up.
    if (defined == 0) {
        std::fill(budgets.begin(), budgets.end(), 0);
    } else if (defined != static_cast<std::ptrdiff_t>(budgets.size())) {
        return;
    }
    if (get_arc_delays(route, rs).size() != static_cast<std::size_t>(k) + 1) {
        stream << "Improper number of kelos\n";
        return;
    }

    const DELAY_SATISFACTION initial = get_path_delay_satisfaction(route, rs, ps);
    DELAY_SATISFACTION best = initial;
    std::vector<int> locations;
    for (std::size_t i = 0; i < route.size(); ++i) {
        if (stream.is_enabled()) {
            stream << "  heap elem " << i << ": ";
            print_heap_elem(stream, route[i], rs, ps);
            stream << "\n";
        }
        if (payload_of(route[i], rs).has_kelo()) locations.push_back(static_cast<int>(i));
    }
    // From here on `locations` is indexed by kelo number and holds rising path positions, so it
    // needs exactly one entry per kelo.
    if (static_cast<int>(locations.size()) != k) TARVON_INTERNAL_ERROR("curr_kelo_locs.size()==k");

    // The fix-up works on a copy of the route, relinked from its first element to the sink.
    PATH path(route.size());
    // The copy is reached through its last element only, so the positions before it are filled in
    // by following the parent links back from the sink.
    path.back() = rs.heap.allocator().copy_path(route.back(), route.front()->parent);
    for (std::size_t i = path.size() - 1; i > 0; --i) {
        if (path[i]->parent == nullptr) TARVON_INTERNAL_ERROR("he");
        path[i - 1] = path[i]->parent;
    }
    stream << "\nBEGIN PATH FIXUP! Curr route size: " << path.size() << ", k=" << k << "\n";
    std::size_t f = 0;
    while (f < path.size() && rs.starting_points.contains(path[f]->node_id)) ++f;
    stream << "First non-starting point index: " << f << "\n";
    // No return is needed here: when every element is a starting point, the loop below locks all
    // kelos that are still movable and the search ends at `last < first`.
    if (f >= path.size()) stream << "Exit: first_non_starting_point_index>=last_kelo_loc\n";

    int first = 0;
    int last = k - 1;
    const bool first_p2c = kelos.is_first_kelo_p2c(rs.net_id, rs.sink_index);
    if (first_p2c) {
        first = 1;
        stream << "Kelo fixup: locking first kelo (p2c)\n";
    }
    if (kelos.is_last_kelo_c2p(rs.net_id, rs.sink_index)) {
        last = std::min(last, k - 2);
        stream << "Kelo fixup: locking last kelo (c2p)\n";
    }
    // A kelo among the starting points stays where it is, and `first` moves past it: with f = 4
    // and kelos at 2, 6 and 9, kelo 0 is locked and `first` becomes 1.
    for (int i = first_p2c ? 1 : 0; i <= last; ++i) {
        if (locations[static_cast<std::size_t>(i)] >= static_cast<int>(f)) continue;
        stream << "Kelo fixup: locking kelo " << i << "/" << k << " (starting point)\n";
        first = std::max(first, i + 1);
    }
    // One locked kelo inside the movable range gives up the whole fix-up, not just the moves of
    // that kelo.
    for (int j = first; j <= last; ++j) {
        if (kelos.is_kelo_locked(rs.net_id, rs.sink_index, j)) {
            stream << "Kelo of index " << j << " is locked. Cannot perform kelo fixup.\n";
            return;
        }
    }
    stream << "First modifiable arc: " << first << "\n"
           << "Last modifiable arc: " << (last + 1) << "\n";
    if (last < first) {
        stream << "Kelo fixup, Exit: No movable kelo.\n";
        return;
    }

    std::vector<std::int64_t> slacks = arc_setup_slacks(path, budgets, rs);
    std::vector<int> best_locations = locations;
    std::vector<std::int64_t> best_slacks = slacks;
    std::set<std::vector<int>> tried{locations};
    const int size = static_cast<int>(path.size());
    for (int pass = 0; pass < MAX_FIXUP_PASSES; ++pass) {
        stream << "=============================\n"
               << "CURR: ";
        print_kelo_configuration(stream, path, positions(locations), best);
        int w = first;
        // Kelos `first` to `last` border the arcs `first` to `last + 1`, so only these can change.
        // On a tie the arc nearest the start wins.
        for (int a = first; a <= last + 1; ++a)
            if (slacks[static_cast<std::size_t>(a)] < slacks[static_cast<std::size_t>(w)]) w = a;
        stream << "Arc with WNS: " << w << "\n";
        bool improved = false;
        for (const int d : {-1, 1}) {
            stream << "dir=" << d << "\n";
            bool direction_improved = false;
            // Each direction first shortens the worst arc and then the neighbour that this made
            // longer. For w = 2, d = -1 moves kelo 1 towards the sink, then kelo 0; d = 1 moves
            // kelo 2 towards the start, then kelo 3. The moves add up, even when a single one
            // brings no gain.
            for (int a = w;; a += d) {
                stream << "Looking at arc " << a << "\n";
                const int i = d == 1 ? a : a - 1;
                if (i < 0) {
                    stream << "  No kelo on the left side of this arc\n";
                    break;
                }
                if (i >= k) stream << "  No kelo on the right side of this arc\n";
                stream << "  Trying to move kelo " << i << " towards the " << (d == 1 ? "left" : "right") << "\n";
                if (i < first || i > last) {
                    stream << "  Kelo K" << i << " cannot be moved\n";
                    break;
                }
                const std::size_t ki = static_cast<std::size_t>(i);
                // The range keeps the kelos in order and on different elements: with kelos at 3, 7
                // and 12, kelo 1 may go from 4 to 11, provided that f is not beyond 4.
                const int low = std::max(static_cast<int>(f), i == 0 ? 0 : locations[ki - 1] + 1);
                const int high = i < k - 1 ? std::min(size - 1, locations[ki + 1] - 1) : size - 1;
                stream << "  Location range for this kelo: " << low << " to " << high << " (included)\n";
                int t = locations[ki] - d;
                while (t >= low && t <= high &&
                       !kelos.can_place_kelo(rs.net_id, rs.sink_index, i, path[static_cast<std::size_t>(t)]->node_id))
                    t -= d;
                if (t < low || t > high) {
                    stream << "  No suitable kelo location in this direction\n";
                    break;
                }
                stream << "  Try moving kelo K" << i << " from location " << locations[ki] << " to " << t << "\n";
                locations[ki] = t;
                // `tried` spares costing a configuration twice. The position just written to
                // `locations` is undone by the restore after the loop.
                if (!tried.insert(locations).second) {
                    stream << "  This kelo configuration has already been tried.\n";
                    break;
                }
                apply_kelo_locations(path, f, locations, rs, ps);
                slacks = arc_setup_slacks(path, budgets, rs);
                const DELAY_SATISFACTION trial = get_path_delay_satisfaction(path, rs, ps);
                stream << "  TRY:  ";
                print_kelo_configuration(stream, path, positions(locations), trial);
                if (compare_delay_satisfaction(trial, best, false) == 1) {
                    stream << "  delay_sat improvement. min setup slack " << best.m_setup_worst_slack << " --> "
                           << trial.m_setup_worst_slack << "\n";
                    best_locations = locations;
                    best = trial;
                    best_slacks = slacks;
                    direction_improved = true;
                }
            }
            // Back to the best configuration before the next direction or pass. Only the lists are
            // restored; the payloads on `path` keep the last trial until apply_kelo_locations runs
            // again.
            locations = best_locations;
            slacks = best_slacks;
            // A gain in the first direction skips the second, because the worst arc may now be
            // another one and has to be looked for again.
            if (direction_improved) {
                improved = true;
                break;
            }
        }
        if (!improved) {
            stream << "Could not improve further...\n";
            break;
        }
    }

    // The last configuration tried need not be the best one, so the best is costed again before
    // the path can be handed out.
    apply_kelo_locations(path, f, best_locations, rs, ps);
    if (compare_delay_satisfaction(best, initial, false) != 1) {
        stream << "No improvement\n";
        return;
    }
    stream << "delay_sat improved. Min setup slack " << initial.m_setup_worst_slack << " --> "
           << best.m_setup_worst_slack << "\n"
           << "FINAL: ";
    print_kelo_configuration(stream, path, positions(best_locations), best);
    result.path = std::move(path);
    result.valid = true;
}

}  // namespace TARVON
