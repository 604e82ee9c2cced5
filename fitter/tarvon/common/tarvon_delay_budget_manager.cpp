/*
 * Keeps, for each connection (net and sink index), the delay budgets of its arcs, a criticality
 * and the delays of the route found, in three maps under the same key. Incoming budgets pass
 * through normalise, then merge_arc if the connection already has arcs, then compute_totals and
 * check_delay_info, and are stored only after that. The getters read sums worked out at that time,
 * so a change to an arc needs compute_totals again. An undefined DELAY_PICOS stands for a bound
 * that is not there, also in the answers for unknown connections. get_delay_satisfaction compares
 * a route with the stored budgets and stores nothing.
 */
#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"

#include <algorithm>
#include <limits>
#include <string>

#include "fitter/tarvon/common/tarvon_common_options.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_safe_format.h"

namespace TARVON {

namespace {

// Marks a missing bound in the host's 32-bit budgets. normalise works with this marker, and widen
// turns it into an undefined DELAY_PICOS at the end, so the marker must not take part in
// arithmetic.
constexpr std::int32_t U32 = DELAY_BUDGET::UNDEFINED;

bool is_undef(DELAY_PICOS d) { return !d.is_defined(); }

DELAY_PICOS widen(std::int32_t value) { return value == U32 ? DELAY_PICOS() : DELAY_PICOS(value); }

// The defined one of two values, or `pick` of both when both are defined.
template <class PICK>
DELAY_PICOS combine_defined(DELAY_PICOS a, DELAY_PICOS b, PICK pick)
{
    // With both values undefined this returns b, so the result is undefined too and pick is not
    // called.
    if (is_undef(a)) return b;
    if (is_undef(b)) return a;
    return DELAY_PICOS(pick(a.value(), b.value()));
}

// Narrows to 32 bits, saturating, so that an undefined field reads as INT_MAX (no result).
std::int32_t narrow(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

CONNECTION_RESULT::DELAY_PAIR min_max_pair(const MINMAX_DELAY& delay)
{
    return {narrow(delay.min_delay()), narrow(delay.max_delay())};
}

// Totals and downstream sums: undefined maxDB values make every sum that includes them undefined;
// undefined minDB values count as nothing.
void compute_totals(DELAY_INFO& info)
{
    // Without arcs the totals are undefined, not 0: a total of 0 would read as a real budget.
    if (info.arcs.empty()) {
        info.total_minDB = DELAY_PICOS();
        info.total_maxDB = DELAY_PICOS();
        return;
    }
    DELAY_PICOS downstream_min{0};
    DELAY_PICOS downstream_max{0};
    // Walks from the sink side back, so each arc receives the sums of the arcs after it before its
    // own bounds are added. For arcs (10,50), (undef,70), (5,30) the downstream pairs are (5,100),
    // (5,30) and (0,0), and the totals are 15 and 150.
    for (auto arc = info.arcs.rbegin(); arc != info.arcs.rend(); ++arc) {
        arc->downstream_minDB = downstream_min;
        arc->downstream_maxDB = downstream_max;
        if (arc->minDB.is_defined()) downstream_min = DELAY_PICOS(downstream_min.value() + arc->minDB.value());
        // Once one maximum is undefined the running sum stays undefined for all arcs nearer the
        // source, since no upper limit is known for a path that includes that arc.
        downstream_max = (downstream_max.is_defined() && arc->maxDB.is_defined())
                             ? DELAY_PICOS(downstream_max.value() + arc->maxDB.value())
                             : DELAY_PICOS();
    }
    info.total_minDB = downstream_min;
    info.total_maxDB = downstream_max;
}

// Looks at all arcs before it raises the error, so the debug output names each bad arc and then
// lists the whole set. Undefined bounds pass, and so do equal ones and 0; only a negative bound or
// a maximum below its minimum counts as an error.
void check_delay_info(const DELAY_INFO& info)
{
    bool any_error = false;
    for (std::size_t i = 0; i < info.arcs.size(); ++i) {
        const ARC_DELAY_BUDGET& arc = info.arcs[i];
        const bool inverted = arc.minDB.is_defined() && arc.maxDB.is_defined() && arc.maxDB.value() < arc.minDB.value();
        const bool negative =
            (arc.minDB.is_defined() && arc.minDB.value() < 0) || (arc.maxDB.is_defined() && arc.maxDB.value() < 0);
        if (inverted || negative) {
            tarvon_msg_debug(DEBUG_PRINT_LEVEL, "Error in delay budgets on arc %u", static_cast<unsigned>(i));
            any_error = true;
        }
    }
    if (!any_error) return;
    tarvon_msg_debug(DEBUG_PRINT_LEVEL, "Error in delay budgets:");
    for (std::size_t i = 0; i < info.arcs.size(); ++i) {
        tarvon_msg_debug(DEBUG_PRINT_LEVEL, "  Arc %u (minDB, maxDB): %s, %s", static_cast<unsigned>(i),
                         to_string(info.arcs[i].minDB).c_str(), to_string(info.arcs[i].maxDB).c_str());
    }
    TARVON_INTERNAL_ERROR("Error in delay budgets.");
}

}  // namespace

void print_delay_info_compact(MESSAGE_STREAM& stream, const DELAY_INFO& info)
{
    for (const ARC_DELAY_BUDGET& arc : info.arcs) stream << "(" << arc.minDB << "," << arc.maxDB << ")";
}

DELAY_BUDGET_MANAGER::DELAY_BUDGET_MANAGER(ROUTER_SERVICES* message_manager) : m_message_manager(message_manager)
{
    // The member initialisers in the class already hold the defaults, so the object can be used
    // after this early return.
    if (m_message_manager == nullptr) return;
    // The options are copied into members once; budgets and criticalities set later use these
    // values.
    const DELAY_BUDGET_OPTIONS options = DELAY_BUDGET_OPTIONS::read(m_message_manager->config_manager());
    m_treat_undef_maxdb_as_zero = options.treat_undef_maxdb_as_zero;
    m_default_criticality = options.default_criticality;
    m_maxdb_scaling_factor = options.maxdb_scaling_factor;
    m_mindb_limit = options.mindb_limit;
}

// Turns one host budget into a stored arc; the steps depend on their order. A negative minimum or
// a maximum of 0 or less becomes undefined, and an inverted pair such as (300,200) loses both
// bounds. Only then may an undefined maximum become 0, so with that option the same pair ends as
// (undef,0). The downstream fields stay undefined until compute_totals fills them.
ARC_DELAY_BUDGET DELAY_BUDGET_MANAGER::normalise(const DELAY_BUDGET& budget) const
{
    std::int32_t min_db = budget.minDB < 0 ? U32 : budget.minDB;
    std::int32_t max_db = budget.maxDB <= 0 ? U32 : budget.maxDB;
    if (min_db != U32 && max_db != U32 && min_db > max_db) min_db = max_db = U32;
    if (m_treat_undef_maxdb_as_zero && max_db == U32) max_db = 0;
    // Capping can only lower the minimum, so it cannot invert a pair that passed the check above.
    // With the default limit of 5000, (7000,9000) becomes (5000,9000).
    if (min_db != U32 && min_db > m_mindb_limit) min_db = m_mindb_limit;
    return {widen(min_db), widen(max_db), DELAY_PICOS(), DELAY_PICOS()};
}

// Keeps the stricter bound on each side: (100,400) merged with (200,300) gives (200,300). A bound
// defined on one side only is taken over as it is.
void DELAY_BUDGET_MANAGER::merge_arc(ARC_DELAY_BUDGET& stored, const ARC_DELAY_BUDGET& incoming) const
{
    stored.minDB = combine_defined(stored.minDB, incoming.minDB, [](auto a, auto b) { return std::max(a, b); });
    stored.maxDB = combine_defined(stored.maxDB, incoming.maxDB, [](auto a, auto b) { return std::min(a, b); });
    // Two sets that are each consistent can contradict each other. The minimum then wins and the
    // maximum is set to the minimum times the scaling factor: (100,150) merged with (200,300)
    // first gives (200,150), then (200,220) with the default factor 1.1. A factor below 1 would
    // leave the pair inverted, which check_delay_info reports.
    if (stored.minDB.is_defined() && stored.maxDB.is_defined() && stored.minDB.value() > stored.maxDB.value()) {
        const float scaled = static_cast<float>(stored.minDB.value()) * m_maxdb_scaling_factor;
        stored.maxDB = DELAY_PICOS(static_cast<std::int64_t>(scaled));
    }
}

// Works on a copy and leaves the manager unchanged, so a caller can try a set of budgets before
// storing it. A connection without stored arcs takes the incoming budgets as they are after
// normalise; otherwise they are merged arc by arc.
DELAY_INFO DELAY_BUDGET_MANAGER::merged_delay_info(NET_ID net, std::int32_t sink_index,
                                                   const std::vector<DELAY_BUDGET>& budgets) const
{
    const DELAY_INFO* stored = find_delay_info(net, sink_index);
    DELAY_INFO info;
    if (stored == nullptr || stored->arcs.empty()) {
        for (const DELAY_BUDGET& budget : budgets) {
            const ARC_DELAY_BUDGET arc = normalise(budget);
            // normalise has already dropped inverted pairs, so this can fail only where a defined
            // minimum meets a maximum that the option filled in as 0.
            if (!(is_undef(arc.minDB) || is_undef(arc.maxDB) || arc.minDB.value() <= arc.maxDB.value()))
                TARVON_INTERNAL_ERROR("is_undef(arc.minDB) || is_undef(arc.maxDB) || arc.minDB <= arc.maxDB");
            info.arcs.push_back(arc);
        }
    } else {
        info = *stored;
        // Nothing to merge: the copy already carries the totals computed when it was stored.
        if (budgets.empty()) return info;
        // The merge pairs budgets with arcs by position, so both sets must describe the same
        // number of arcs.
        if (budgets.size() != stored->arcs.size()) {
            const std::string text = safe_sprintf(
                "Incoming delay budgets vector has different size (%lu) than existing one (%lu)",
                static_cast<unsigned long>(budgets.size()), static_cast<unsigned long>(stored->arcs.size()));
            TARVON_INTERNAL_ERROR(text.c_str());
        }
        for (std::size_t i = 0; i < budgets.size(); ++i) merge_arc(info.arcs[i], normalise(budgets[i]));
    }
    // Needed on both paths: new arcs have no downstream sums yet, and merged arcs still carry
    // those of their old bounds.
    compute_totals(info);
    check_delay_info(info);
    return info;
}

void DELAY_BUDGET_MANAGER::set_delay_budgets(NET_ID net, std::int32_t sink_index,
                                             const std::vector<DELAY_BUDGET>& budgets)
{
    const DELAY_INFO* stored = find_delay_info(net, sink_index);
    // Taken down before the map is written, because the log text below needs to know whether arcs
    // existed earlier.
    const bool merging = stored != nullptr && !stored->arcs.empty();
    // An empty set does not erase budgets that the connection already has.
    if (merging && budgets.empty()) return;
    // Runs the consistency checks before the store at the end, so budgets that fail them are not
    // written.
    DELAY_INFO info = merged_delay_info(net, sink_index, budgets);
    if (m_message_manager != nullptr) {
        MESSAGE_STREAM stream = m_message_manager->get_stream(DELAY_BUDGETS);
        if (stream.is_enabled()) {
            stream << (merging ? "Updating delay budgets to: " : "Setting delay budgets: ");
            print_delay_info_compact(stream, info);
            stream << "\n";
        }
    }
    // An empty set for a new connection is stored as well: find_delay_info then returns an entry,
    // but has_db stays false because it has no arcs.
    m_delay_infos[{net, sink_index}] = std::move(info);
}

void DELAY_BUDGET_MANAGER::check_criticality(float criticality)
{
    if (criticality < 0.0f) return;
    // Written as a negated range test so that NaN, for which each comparison is false, ends in the
    // error as well.
    if (!(criticality >= 0.01f && criticality <= 0.99f))
        TARVON_INTERNAL_ERROR("criticality >= 0.01f && criticality <= 0.99f");
}

// A connection set more than once keeps its highest criticality: 0.5 after 0.7 leaves 0.7. A
// negative value asks for the default and does not take part in the maximum.
void DELAY_BUDGET_MANAGER::set_criticality(NET_ID net, std::int32_t sink_index, float criticality)
{
    check_criticality(criticality);
    float& stored = m_criticalities[{net, sink_index}];
    stored = criticality < 0.0f ? m_default_criticality : std::max(stored, criticality);
}

float DELAY_BUDGET_MANAGER::get_criticality(NET_ID net, std::int32_t sink_index) const
{
    const auto it = m_criticalities.find({net, sink_index});
    return it == m_criticalities.end() ? m_default_criticality : it->second;
}

// Null means that nothing was ever stored. A result that is not null may still have no arcs, so
// callers that index arcs must check for that too.
const DELAY_INFO* DELAY_BUDGET_MANAGER::find_delay_info(NET_ID net, std::int32_t sink_index) const
{
    const auto it = m_delay_infos.find({net, sink_index});
    return it == m_delay_infos.end() ? nullptr : &it->second;
}

bool DELAY_BUDGET_MANAGER::has_db(NET_ID net, std::int32_t sink_index) const
{
    const DELAY_INFO* info = find_delay_info(net, sink_index);
    return info != nullptr && !info->arcs.empty();
}

std::int32_t DELAY_BUDGET_MANAGER::get_number_arcs(NET_ID net, std::int32_t sink_index) const
{
    // A caller has to ask has_db first; the pointer below is dereferenced without another test.
    if (!has_db(net, sink_index))
        TARVON_INTERNAL_ERROR("Check that \"has_db(net,sink_index)\" is true before calling get_number_arcs");
    return static_cast<std::int32_t>(find_delay_info(net, sink_index)->arcs.size());
}

// Separates two cases for the arc getters: a connection without budgets gives null, which they
// answer with an undefined delay, while an index outside the stored arcs is a caller's mistake and
// raises an internal error.
const ARC_DELAY_BUDGET* DELAY_BUDGET_MANAGER::find_arc(NET_ID net, std::int32_t sink_index, std::int32_t arc) const
{
    const DELAY_INFO* info = find_delay_info(net, sink_index);
    if (info == nullptr || info->arcs.empty()) return nullptr;
    const DELAY_INFO& delay_info = *info;
    if (!(arc >= 0 && static_cast<std::size_t>(arc) < delay_info.arcs.size()))
        TARVON_INTERNAL_ERROR("arc < delay_info.arcs.size()");
    return &delay_info.arcs[static_cast<std::size_t>(arc)];
}

DELAY_PICOS DELAY_BUDGET_MANAGER::get_arc_min_budget(NET_ID net, std::int32_t sink_index, std::int32_t arc) const
{
    const ARC_DELAY_BUDGET* found = find_arc(net, sink_index, arc);
    return found ? found->minDB : DELAY_PICOS();
}

DELAY_PICOS DELAY_BUDGET_MANAGER::get_arc_max_budget(NET_ID net, std::int32_t sink_index, std::int32_t arc) const
{
    const ARC_DELAY_BUDGET* found = find_arc(net, sink_index, arc);
    return found ? found->maxDB : DELAY_PICOS();
}

// For the last arc this is 0, not undefined, as no arcs follow it. Later arcs without a minimum
// add nothing to the sum.
DELAY_PICOS DELAY_BUDGET_MANAGER::get_arc_downstream_min_budget(NET_ID net, std::int32_t sink_index,
                                                                std::int32_t arc) const
{
    const ARC_DELAY_BUDGET* found = find_arc(net, sink_index, arc);
    return found ? found->downstream_minDB : DELAY_PICOS();
}

// Undefined as soon as one later arc has no maximum; 0 for the last arc.
DELAY_PICOS DELAY_BUDGET_MANAGER::get_arc_downstream_max_budget(NET_ID net, std::int32_t sink_index,
                                                                std::int32_t arc) const
{
    const ARC_DELAY_BUDGET* found = find_arc(net, sink_index, arc);
    return found ? found->downstream_maxDB : DELAY_PICOS();
}

// With arcs stored the total is defined even if no arc has a minimum: it is then 0. It is
// undefined only when there are no arcs.
DELAY_PICOS DELAY_BUDGET_MANAGER::get_min_budget(NET_ID net, std::int32_t sink_index) const
{
    const DELAY_INFO* info = find_delay_info(net, sink_index);
    return info ? info->total_minDB : DELAY_PICOS();
}

// Undefined if a single arc lacks a maximum, so an undefined result does not mean that the
// connection has no budgets.
DELAY_PICOS DELAY_BUDGET_MANAGER::get_max_budget(NET_ID net, std::int32_t sink_index) const
{
    const DELAY_INFO* info = find_delay_info(net, sink_index);
    return info ? info->total_maxDB : DELAY_PICOS();
}

void DELAY_BUDGET_MANAGER::set_route_delays(NET_ID net, std::int32_t sink_index,
                                            std::span<const MINMAX_DELAY> arc_delays, const MINMAX_DELAY& a,
                                            const MINMAX_DELAY& b)
{
    CONNECTION_RESULT& result = m_connection_results[{net, sink_index}];
    // The entry may hold an earlier route of the same connection; without the clear, the new arcs
    // would be appended to the old ones.
    result.arc_delays.clear();
    for (const MINMAX_DELAY& delay : arc_delays) result.arc_delays.push_back(min_max_pair(delay));
    result.sink_cell_delay = min_max_pair(b);
    result.source_cell_delay = min_max_pair(a);
}

// Returns a copy, and a default result for a connection whose route delays were not set.
CONNECTION_RESULT DELAY_BUDGET_MANAGER::get_connection_result(NET_ID net, std::int32_t sink_index) const
{
    const auto it = m_connection_results.find({net, sink_index});
    return it == m_connection_results.end() ? CONNECTION_RESULT() : it->second;
}

void DELAY_BUDGET_MANAGER::print_db(MESSAGE_STREAM& stream, NET_ID net, std::int32_t sink_index, bool bracketed) const
{
    const DELAY_INFO* info = find_delay_info(net, sink_index);
    if (info == nullptr) {
        stream << (bracketed ? "[]" : "(NO DBs DEFINED)");
        return;
    }
    if (!bracketed) {
        print_delay_info_compact(stream, *info);
        return;
    }
    stream << "[";
    for (const ARC_DELAY_BUDGET& arc : info->arcs) stream << arc.minDB.value() << " " << arc.maxDB << " ";
    stream << "]";
}

// Sums the route's delays and, where budgets exist, measures each arc against them. Hold slack is
// the shortest delay minus the minimum budget and setup slack is the maximum budget minus the
// longest delay, so a negative slack is a violation.
DELAY_SATISFACTION DELAY_BUDGET_MANAGER::get_delay_satisfaction(NET_ID net, std::int32_t sink_index,
                                                                const std::vector<MINMAX_DELAY>& route_delays) const
{
    DELAY_SATISFACTION sat;
    for (const MINMAX_DELAY& delay : route_delays) {
        sat.m_min_delay = DELAY_PICOS(sat.m_min_delay.value() + delay.min_delay());
        sat.m_max_delay = DELAY_PICOS(sat.m_max_delay.value() + delay.max_delay());
        sat.m_arc_min_delays.push_back(DELAY_PICOS(delay.min_delay()));
        sat.m_arc_max_delays.push_back(DELAY_PICOS(delay.max_delay()));
    }
    sat.m_num_arcs = static_cast<std::int32_t>(route_delays.size());
    // An empty route has no delays to judge and is reported as not valid.
    if (route_delays.empty()) sat.m_valid = false;

    const DELAY_INFO* info = find_delay_info(net, sink_index);
    // Without budgets the result keeps the delays and stays valid for a route with arcs. The slack
    // fields keep their start values, with -1 as worst arc.
    if (info == nullptr || info->arcs.empty()) return sat;
    // Budgets and delays are paired by position; with different counts no slack would be
    // meaningful, so none is computed.
    if (info->arcs.size() != route_delays.size()) {
        sat.m_valid = false;
        return sat;
    }

    // Folds one slack into the worst / sum / TNS / WNS fields of one check (hold or setup).
    auto fold = [](std::int64_t slack, std::int32_t arc, DELAY_PICOS& worst, std::int32_t& worst_arc, DELAY_PICOS& sum,
                   DELAY_PICOS& tns, DELAY_PICOS& wns) {
        // Strictly less, so the first of several equally bad arcs is reported. Slacks 20, -5, -10
        // give worst -10 on arc 2, sum 5, TNS -15 and WNS -10.
        if (slack < worst.value()) {
            worst = DELAY_PICOS(slack);
            worst_arc = arc;
        }
        sum = DELAY_PICOS(sum.value() + slack);
        if (slack < 0) {
            tns = DELAY_PICOS(tns.value() + slack);
            wns = DELAY_PICOS(std::min(wns.value(), slack));
        }
    };
    for (std::size_t i = 0; i < route_delays.size(); ++i) {
        const auto arc = static_cast<std::int32_t>(i);
        const ARC_DELAY_BUDGET& budget = info->arcs[i];
        const std::int64_t dmin = route_delays[i].min_delay();
        const std::int64_t dmax = route_delays[i].max_delay();
        sat.m_arc_min_dbs.push_back(budget.minDB);
        sat.m_arc_max_dbs.push_back(budget.maxDB);
        if (budget.minDB.is_defined())
            fold(dmin - budget.minDB.value(), arc, sat.m_hold_worst_slack, sat.m_hold_worst_arc, sat.m_hold_slack_sum,
                 sat.m_hold_tns, sat.m_hold_wns);
        if (budget.maxDB.is_defined())
            fold(budget.maxDB.value() - dmax, arc, sat.m_setup_worst_slack, sat.m_setup_worst_arc,
                 sat.m_setup_slack_sum, sat.m_setup_tns, sat.m_setup_wns);
        if (budget.minDB.is_defined() && budget.maxDB.is_defined()) {
            // The excess is how much wider the route's delay spread is than the budget window,
            // which shifting the delay cannot cure. A budget of 100 to 300 and a delay of 150 to
            // 400 give 250 - 200 = 50; a narrower spread counts as 0.
            const std::int64_t excess =
                std::max<std::int64_t>(0, (dmax - dmin) - (budget.maxDB.value() - budget.minDB.value()));
            sat.m_max_window_excess = DELAY_PICOS(std::max(sat.m_max_window_excess.value(), excess));
            sat.m_window_excess_sum = DELAY_PICOS(sat.m_window_excess_sum.value() + excess);
        }
    }
    // TNS and WNS start at 0 and fold changes them only for negative slacks, so a positive value
    // here means that fold no longer keeps this rule.
    if (sat.m_hold_wns.value() > 0) TARVON_INTERNAL_ERROR("delay_satisfaction.m_hold_wns <= DELAY_PICOS(0)");
    if (sat.m_hold_tns.value() > 0) TARVON_INTERNAL_ERROR("delay_satisfaction.m_hold_tns <= DELAY_PICOS(0)");
    if (sat.m_setup_wns.value() > 0) TARVON_INTERNAL_ERROR("delay_satisfaction.m_setup_wns <= DELAY_PICOS(0)");
    if (sat.m_setup_tns.value() > 0) TARVON_INTERNAL_ERROR("delay_satisfaction.m_setup_tns <= DELAY_PICOS(0)");
    return sat;
}

}  // namespace TARVON
