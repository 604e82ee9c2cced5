/*
 * Turns the strategy options into search parameters and decides which strategy a connection tries
 * next. Each strategy starts from a copy of the base parameters and overrides its own fields; the
 * resulting default map is copied into the working map that current_parameters() reads.
 * next_strategy() only answers: the caller has to store the answer in m_current_strategy before it
 * asks again or calls mark_adopted(). reset_for_connection() belongs before a connection's first
 * question, since the answer depends on m_current_strategy. Strategies adopted earlier survive
 * that reset in m_sticky_strategies.
 */
#include "fitter/tarvon/ir/tarvon_ir_strategy_config.h"

#include <array>

#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

namespace {

// Indexed by the enum's value, so the names must keep the enum's order. A name left out would not
// fail to compile; it would leave a null pointer at the end.
constexpr std::array<const char*, END_STRATEGY + 1> STRATEGY_NAMES = {
    "BEGIN_STRATEGY",      "ROUTABILITY_DEFAULT", "ROUTABILITY_AGGRESSIVE",
    "FAST_PRUNING",        "TIMING_DEFAULT",      "TIMING_HIGHER_ASTAR",
    "TIMING_LOWER_ASTAR",  "LOWER_CONG_COST",     "AUTO_RIPUP_MAXDB_VIOLATION",
    "AUTO_RIPUP_NO_ROUTE", "HIGHER_CRIT",         "END_STRATEGY"};

}  // namespace

const char* strategy_name(IR_ROUTING_STRATEGY strategy)
{
    // Both markers have names and pass here, although is_valid() rejects them. A value such as -1
    // or 12 would index outside the table.
    if (strategy < BEGIN_STRATEGY || strategy > END_STRATEGY) return "INVALID";
    return STRATEGY_NAMES[static_cast<std::size_t>(strategy)];
}

IR_STRATEGY_CONFIG::IR_STRATEGY_CONFIG(const IR_STRATEGY_OPTIONS& options, std::int32_t base_max_heap_ops)
    : m_options(options), m_base_max_heap_ops(base_max_heap_ops)
{
    // The order matters: the strategy map is built from copies of m_base_parameters.
    m_base_parameters = make_base_parameters();
    m_default_strategy_parameters = make_default_strategy_parameters();
    current_strategy_parameters = m_default_strategy_parameters;
}

IR_STRATEGY_PARAMETERS IR_STRATEGY_CONFIG::make_base_parameters() const
{
    IR_STRATEGY_PARAMETERS p;
    p.rcv_cost_params = m_options.rcv_cost;
    p.max_heap_ops = m_base_max_heap_ops;
    p.forward_pruning_min_number_of_sinks = m_options.forward_pruning_min_number_of_sinks;
    // The flags set to false here are switched on by single strategies in
    // make_strategy_parameters().
    p.fast_pruning = false;
    p.cong_cost_factor = m_options.cong_cost_factor;
    p.wire_map_enabled = m_wire_map_enabled;
    p.use_gr_bounds = false;
    p.give_up_on_overspread = m_options.give_up_on_overspread;
    p.budget_reduction_factor = m_options.budget_reduction_factor;
    p.auto_ripup = false;
    p.record_adopted = true;
    p.higher_crit_max = 0.98f;
    return p;
}

IR_STRATEGY_PARAMETERS IR_STRATEGY_CONFIG::make_strategy_parameters(IR_ROUTING_STRATEGY strategy) const
{
    if (!is_valid(strategy)) TARVON_INTERNAL_ERROR("is_valid(strategy)");
    const IR_STRATEGY_OPTIONS& o = m_options;
    IR_STRATEGY_PARAMETERS p = m_base_parameters;
    // Replaces the base heap limit and A* factor; the other cost parameters stay as the options
    // gave them.
    const auto search = [&p](const IR_SEARCH_LIMITS& limits) {
        p.max_heap_ops = limits.max_heap_ops;
        p.rcv_cost_params.m_astar_fac = limits.astar_fac;
    };
    switch (strategy) {
    case ROUTABILITY_DEFAULT: search(o.routability_default); break;
    case ROUTABILITY_AGGRESSIVE:
        search(o.routability_aggressive);
        p.use_gr_bounds = true;
        break;
    case FAST_PRUNING:
        search(o.fast_pruning);
        p.fast_pruning = true;
        break;
    case TIMING_DEFAULT: search(o.timing_default); break;
    case TIMING_HIGHER_ASTAR:
        search(o.timing_higher_astar);
        p.forward_pruning_min_number_of_sinks = o.timing_higher_astar_forward_pruning_min_number_of_sinks;
        p.use_gr_bounds = true;
        break;
    case TIMING_LOWER_ASTAR: search(o.timing_lower_astar); break;
    case LOWER_CONG_COST:
        search(o.lower_cong_cost);
        p.cong_cost_factor = o.lower_cong_cost_factor;
        p.forward_pruning_min_number_of_sinks = o.lower_cong_cost_forward_pruning_min_number_of_sinks;
        break;
    // Both rip-up strategies search alike and differ only in when they are chosen. With
    // record_adopted off, mark_adopted() does not remember them, so a later iteration does not
    // start with rip-up.
    case AUTO_RIPUP_MAXDB_VIOLATION:
    case AUTO_RIPUP_NO_ROUTE:
        search(o.auto_ripup);
        p.auto_ripup = true;
        p.record_adopted = false;
        break;
    case HIGHER_CRIT:
        search(o.higher_crit);
        p.higher_crit_max = o.higher_crit_max;
        break;
    // Each strategy that is_valid() accepts has a case above. One added to the enum without a case
    // would run on plain base parameters.
    default: break;
    }
    return p;
}

STRATEGY_PARAMETER_MAP IR_STRATEGY_CONFIG::make_default_strategy_parameters() const
{
    STRATEGY_PARAMETER_MAP parameters;
    // Relies on the enum values being contiguous from 1 to 10; the two markers get no entry.
    for (std::int32_t s = ROUTABILITY_DEFAULT; s <= HIGHER_CRIT; ++s) {
        const auto strategy = static_cast<IR_ROUTING_STRATEGY>(s);
        parameters.emplace(strategy, make_strategy_parameters(strategy));
    }
    return parameters;
}

void IR_STRATEGY_CONFIG::set_wire_map_enabled(bool enabled)
{
    // The flag has to be stored first, because make_base_parameters() reads it. Replacing the
    // working map also drops changes made to it for the current connection.
    m_wire_map_enabled = enabled;
    m_base_parameters = make_base_parameters();
    m_default_strategy_parameters = make_default_strategy_parameters();
    current_strategy_parameters = m_default_strategy_parameters;
}

void IR_STRATEGY_CONFIG::reset_for_connection()
{
    m_current_strategy = BEGIN_STRATEGY;
    m_adopted_strategy = BEGIN_STRATEGY;
    // A fresh copy of the defaults undoes what the last connection changed in the working map.
    current_strategy_parameters = m_default_strategy_parameters;
}

const IR_STRATEGY_PARAMETERS& IR_STRATEGY_CONFIG::current_parameters(IR_ROUTING_STRATEGY strategy) const
{
    if (!is_valid(strategy)) TARVON_INTERNAL_ERROR("is_valid(strat)");
    const auto it = current_strategy_parameters.find(strategy);
    if (it == current_strategy_parameters.end()) TARVON_INTERNAL_ERROR("it!=current_strategy_parameters.end()");
    return it->second;
}

IR_ROUTING_STRATEGY IR_STRATEGY_CONFIG::next_strategy(const STRATEGY_SEARCH_OUTCOME& outcome,
                                                      const STRATEGY_RUN_CONDITIONS& run,
                                                      const STRATEGY_CONNECTION& connection) const
{
    const bool strategies = m_options.routing_strategies;
    const bool routability = m_prefer_routability;
    switch (m_current_strategy) {
    case BEGIN_STRATEGY: {
        // A remembered strategy takes precedence over both fast pruning and the routability
        // preference.
        if (m_options.sticky_strategy) {
            const auto it = m_sticky_strategies.find(connection);
            if (it != m_sticky_strategies.end()) return it->second;
        }
        if (strategies && run.fast_pruning) return FAST_PRUNING;
        return routability ? ROUTABILITY_DEFAULT : TIMING_DEFAULT;
    }
    case ROUTABILITY_DEFAULT: return !outcome.found && strategies ? ROUTABILITY_AGGRESSIVE : END_STRATEGY;
    // A pruned search that misses timing is followed by the normal first search, even if it found
    // a route.
    case FAST_PRUNING:
        if (outcome.met) return END_STRATEGY;
        return routability ? ROUTABILITY_DEFAULT : TIMING_DEFAULT;
    case TIMING_DEFAULT:
        if (outcome.met || !strategies) return END_STRATEGY;
        // Tested before the deep-miss rule because an outcome without a route has deep set by
        // default and would otherwise go straight to rip-up.
        if (run.autonomous_ripup && !outcome.found && m_options.higher_crit_for_no_routes) return HIGHER_CRIT;
        if (run.autonomous_ripup && outcome.deep) return AUTO_RIPUP_MAXDB_VIOLATION;
        if (!outcome.found && m_options.higher_astar_for_no_routes) return TIMING_HIGHER_ASTAR;
        // Has to precede the lower A* rules: an overspread route misses setup, so it would
        // otherwise go on to TIMING_LOWER_ASTAR.
        if (outcome.found && outcome.overspread && run.give_up_on_overspread) return END_STRATEGY;
        // A search without a route also gets here when the higher A* option is off, since setup_ok
        // is then false.
        if (!outcome.setup_ok && m_options.lower_astar_for_setup_failures) return TIMING_LOWER_ASTAR;
        if (!outcome.hold_ok && m_options.lower_astar_for_hold_failures) return TIMING_LOWER_ASTAR;
        return END_STRATEGY;
    case TIMING_HIGHER_ASTAR: return !outcome.found && run.lower_cong_cost ? LOWER_CONG_COST : END_STRATEGY;
    case HIGHER_CRIT: return outcome.found ? END_STRATEGY : AUTO_RIPUP_NO_ROUTE;
    case ROUTABILITY_AGGRESSIVE:
    case TIMING_LOWER_ASTAR:
    case LOWER_CONG_COST:
    case AUTO_RIPUP_MAXDB_VIOLATION:
    case AUTO_RIPUP_NO_ROUTE: return END_STRATEGY;
    // Asking for a successor after the end is a caller's error.
    case END_STRATEGY: break;
    }
    TARVON_INTERNAL_ERROR("false");
    return END_STRATEGY;
}

void IR_STRATEGY_CONFIG::mark_adopted(const STRATEGY_CONNECTION& connection)
{
    if (!is_valid(m_current_strategy)) TARVON_INTERNAL_ERROR("is_valid(current_strategy)");
    m_adopted_strategy = m_current_strategy;
    // A later adoption for the same connection overwrites the remembered strategy.
    if (m_options.sticky_strategy && current_parameters(m_current_strategy).record_adopted)
        m_sticky_strategies[connection] = m_current_strategy;
}

}  // namespace TARVON
