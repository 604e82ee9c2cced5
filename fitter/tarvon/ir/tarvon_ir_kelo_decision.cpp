// The search's kelo decision: whether the connection's next kelo goes on a costed element's node, from
// the arc's delay budgets against the delay so far and the estimate of the rest.

#include <algorithm>

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_ir_kelo_queries.h"
#include "fitter/tarvon/ir/tarvon_ir_policy.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

namespace TARVON {

namespace {

constexpr std::int64_t UNDEF = DELAY_PICOS::UNDEF_VALUE;
// Smallest delay that balancing asks for in front of a kelo: with an estimated 900 still to go and
// 3 kelos left the even share is 300, so 400 is used instead.
constexpr std::int64_t MIN_BALANCED_ARC_DELAY = 400;

const char* verdict(bool ok) { return ok ? "OK  " : "FAIL"; }

}  // namespace

// Three answers are worked out and combined: `can` (the node may take the kelo), `must` (it has to
// sit here) and `want` (the delays favour it here). A wish counts only together with `can`, and
// `must` already includes `can`, so a node that cannot take the kelo never gets true.
bool decide_kelo(const HEAP_ELEM* he, const MINMAX_DELAY& step, const PAYLOAD& previous, const PAYLOAD& lookahead,
                 const ROUTER_STATE& rs, const IR_POLICY_STATE& ps)
{
    const KELO_MANAGER* kelos = ps.m_kelo_manager;
    const int c = previous.num_kelos;
    const int k = kelos != nullptr ? kelos->get_num_kelos(rs.net_id, rs.sink_index) : 0;
    // Without a manager k is 0 and the function ends here, so `kelos` can be dereferenced further
    // down without a check.
    if (c >= k) return false;
    MESSAGE_STREAM stream = ps.m_message_manager->get_stream(TARVON_DUMP_HOPS, rs.net_id, rs.sink_index);
    const NODE_ID n = he->node_id;
    const bool sp = rs.starting_points.contains(n);
    const bool placeable = kelos->can_place_kelo(rs.net_id, rs.sink_index, c, n);
    const bool can = !sp && placeable;
    const bool must = can && (kelos->is_kelo_locked(rs.net_id, rs.sink_index, c) || n == rs.sink_node ||
                              kelos->must_place_first_p2c_kelo(rs.net_id, rs.sink_index, c, n));
    const KELO_DELAY_ADJUSTMENTS adjust =
        can ? kelos->get_delay_adjustments(rs.net_id, rs.sink_index, c, n) : KELO_DELAY_ADJUSTMENTS{};
    // A kelo on this node ends the current arc and starts the next one, so its upstream adjustment
    // counts towards the delay so far and its downstream adjustment towards the estimate of the
    // rest.
    const MINMAX_DELAY cur = previous.delay + step + adjust.upstream;
    const MINMAX_DELAY dn = lookahead.delay + adjust.downstream;

    IR_CONNECTION_COSTING other;
    const IR_CONNECTION_COSTING& costing = INCREMENTAL_ROUTER_DYGR_POLICY::connection_costing(rs, ps, other);
    const ARC_BUDGETS budgets = static_cast<std::size_t>(c) < costing.arc_budgets.size()
                                    ? costing.arc_budgets[static_cast<std::size_t>(c)]
                                    : ARC_BUDGETS{};
    const std::int64_t cur_min = cur.min_delay();
    const std::int64_t cur_max = cur.max_delay();
    const std::int64_t dn_min = dn.min_delay();
    const std::int64_t dn_max = dn.max_delay();
    // The comparison is strict: with a minimum of 300 and a guardband of 50, a delay of 350 fails
    // and 351 passes. An undefined or zero minimum passes at once.
    const bool min_ok =
        budgets.min_db == UNDEF || budgets.min_db == 0 ||
        static_cast<float>(cur_min) - static_cast<float>(ps.m_hold_guardband) > static_cast<float>(budgets.min_db);
    const bool max_ok =
        budgets.max_db == UNDEF ||
        static_cast<float>(budgets.max_db) > static_cast<float>(cur_max) + static_cast<float>(ps.m_setup_guardband);
    const bool down_min_ok = budgets.downstream_min_db == UNDEF ||
                             budgets.downstream_min_db < dn_min - ps.m_forward_hold_guardband ||
                             (ps.m_zero_mindb_meets_hold && budgets.downstream_min_db == 0);
    const bool down_max_ok =
        budgets.downstream_max_db == UNDEF ||
        static_cast<float>(budgets.downstream_max_db) > static_cast<float>(dn_max) * ps.m_forward_setup_coefficient +
                                                            static_cast<float>(ps.m_forward_setup_guardband);
    stream << "current    minDB: " << verdict(min_ok) << ", maxDB: " << verdict(max_ok) << "\n"
           << "downstream minDB: " << verdict(down_min_ok) << ", maxDB: " << verdict(down_max_ok) << "\n";

    // The kelo is wanted once the current arc meets its minimum. It is put off only while this arc
    // still has room, the rest is too slow for its budget and the rest also meets its minimum:
    // going on then moves delay from the rest into this arc.
    bool want = min_ok && !(max_ok && !down_max_ok && down_min_ok);
    // The explorer's finding overrides the budget tests, even a minimum that is not met yet.
    if (ps.m_reverse_explorer != nullptr) {
        const CONE_NODE_INFO* cone = ps.m_reverse_explorer->find_cone_delays(n, rs.sink_node);
        if (cone != nullptr && cone->kelo_here && !cone->downstream) {
            stream
                << "Want to place kelo here because it is the last possible location according to reverse explorer\n";
            want = true;
        }
    }
    if (ps.m_kelo_balancing && !must) {
        if (!want) return false;
        // With no maximum on either side the budgets give no reason to stop, so the remaining
        // delay is shared evenly among the kelos left. With c = 1, k = 3 and an estimate of 2000
        // the share is 1000, and the kelo waits until the arc's minimum delay reaches it.
        if (budgets.max_db == UNDEF && budgets.downstream_max_db == UNDEF && min_ok) {
            const auto share =
                static_cast<std::int64_t>((1.0f / static_cast<float>(k - c)) * static_cast<float>(dn_max));
            const std::int64_t fake = std::max(MIN_BALANCED_ARC_DELAY, share);
            stream << "fake current minDB: " << fake << "\n"
                   << "min pre kelo delay: " << cur_min;
            want = cur_min >= fake;
            if (want) stream << " Schedule balanced kelo";
            stream << "\n";
        }
    }
    if (want && can) {
        if (stream.is_enabled())
            stream << "Can place kelo " << (c + 1) << " of " << k << " on node " << ps.m_rr_graph->get_node_name(n)
                   << "\n";
        return true;
    }
    if (want) {
        if (stream.is_enabled())
            stream << "Want to try placing kelo " << (c + 1) << " of " << k << " on node "
                   << ps.m_rr_graph->get_node_name(n)
                   << (sp ? " but forbidden bc node is a starting point.\n" : " but forbidden.\n");
    }
    if (must) {
        if (stream.is_enabled())
            stream << "Must place kelo " << (c + 1) << " of " << k << " on node " << ps.m_rr_graph->get_node_name(n)
                   << "\n";
        return true;
    }
    return false;
}

}  // namespace TARVON
