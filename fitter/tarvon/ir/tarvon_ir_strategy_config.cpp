#include "fitter/tarvon/ir/tarvon_ir_strategy_config.h"

#include <array>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"

namespace TARVON {

namespace {

constexpr std::array<const char*, END_STRATEGY + 1> STRATEGY_NAMES = {
    "BEGIN_STRATEGY",      "ROUTABILITY_DEFAULT", "ROUTABILITY_AGGRESSIVE",
    "FAST_PRUNING",        "TIMING_DEFAULT",      "TIMING_HIGHER_ASTAR",
    "TIMING_LOWER_ASTAR",  "LOWER_CONG_COST",     "AUTO_RIPUP_MAXDB_VIOLATION",
    "AUTO_RIPUP_NO_ROUTE", "HIGHER_CRIT",         "END_STRATEGY"};

DEV_FAMILY_ENUM current_base_family()
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device != nullptr ? device->get_basic_info()->get_base_family_enum() : DEV_FAMILY_INVALID;
}

}  // namespace

const char* strategy_name(IR_ROUTING_STRATEGY strategy)
{
    if (strategy < BEGIN_STRATEGY || strategy > END_STRATEGY) return "INVALID";
    return STRATEGY_NAMES[static_cast<std::size_t>(strategy)];
}

IR_STRATEGY_CONFIG::IR_STRATEGY_CONFIG(MESSAGE_MANAGER* message_manager) : m_message_manager(message_manager)
{
    MESSAGE_MANAGER& mm = *m_message_manager;
    m_routing_strategies = mm.get_bool_value("tarvon_routing_strategies", true);
    m_reroute_for_debug_deprecated = mm.get_bool_value("tarvon_reroute_for_debug_deprecated", false);
    m_enable_lower_astar_strategy_for_hold_failures =
        mm.get_bool_value("tarvon_enable_lower_astar_strategy_for_hold_failures", false);
    m_enable_lower_astar_strategy_for_setup_failures =
        mm.get_bool_value("tarvon_enable_lower_astar_strategy_for_setup_failures", true);
    m_enable_higher_astar_strategy_for_no_routes =
        mm.get_bool_value("tarvon_enable_higher_astar_strategy_for_no_routes", true);
    m_enable_higher_crit_strategy_for_no_routes =
        mm.get_bool_value("tarvon_enable_higher_crit_strategy_for_no_routes", false);
    m_sticky_strategy = mm.get_bool_value("tarvon_sticky_strategy", false);
    m_base_parameters = make_base_parameters();
    m_default_strategy_parameters = make_default_strategy_parameters();
    current_strategy_parameters = m_default_strategy_parameters;
}

IR_STRATEGY_PARAMETERS IR_STRATEGY_CONFIG::make_base_parameters() const
{
    MESSAGE_MANAGER& mm = *m_message_manager;
    IR_STRATEGY_PARAMETERS p;
    p.rcv_cost_params = RCV_COST_PARAMS(mm);
    if (current_base_family() == DEV_FAMILY_JW) {
        p.rcv_cost_params.m_mindb_quantization = mm.get_int_value("tarvon_rcv_mindb_quantization", 150);
        p.rcv_cost_params.m_short_path_quad_coef =
            mm.config_manager().get_cost_factor("tarvon_rcv_short_path_quad_coef", 0.01f);
    }
    p.max_heap_ops = mm.get_int_value("tarvon_default_max_heap_ops", 100000);
    p.forward_pruning_min_number_of_sinks = mm.get_int_value("tarvon_forward_pruning_min_number_of_sinks", 100);
    p.fast_pruning = false;
    // Read for the option log only: the accurate delays are switched by the policy state.
    mm.get_bool_value("tarvon_use_accurate_delays", false);
    p.cong_cost_factor = mm.config_manager().get_cost_factor("tarvon_cong_cost_factor", 1.0f);
    p.wire_map_enabled = m_wire_map_enabled;
    p.use_gr_bounds = false;
    p.give_up_on_overspread = mm.get_bool_value("tarvon_give_up_on_overspread", true);
    p.budget_reduction_factor = mm.get_int_value("tarvon_budget_reduction_factor", 10);
    p.auto_ripup = false;
    p.record_adopted = true;
    p.higher_crit_max = 0.98f;
    return p;
}

IR_STRATEGY_PARAMETERS IR_STRATEGY_CONFIG::make_strategy_parameters(IR_ROUTING_STRATEGY strategy) const
{
    if (!is_valid(strategy)) TARVON_INTERNAL_ERROR("is_valid(strategy)");
    MESSAGE_MANAGER& mm = *m_message_manager;
    IR_STRATEGY_PARAMETERS p = m_base_parameters;
    float& astar_fac = p.rcv_cost_params.m_astar_fac;
    const auto read_search = [&](const char* heap_ops_key, int heap_ops, const char* astar_key, float astar) {
        p.max_heap_ops = mm.get_int_value(heap_ops_key, heap_ops);
        astar_fac = mm.config_manager().get_cost_factor(astar_key, astar);
    };
    switch (strategy) {
    case ROUTABILITY_DEFAULT:
        read_search("tarvon_routability_default_max_heap_ops", 10000, "tarvon_routability_default_astar_fac", 0.3f);
        break;
    case ROUTABILITY_AGGRESSIVE:
        read_search("tarvon_routability_aggressive_max_heap_ops", 100000, "tarvon_routability_aggressive_astar_fac",
                    5.0f);
        p.use_gr_bounds = true;
        break;
    case FAST_PRUNING:
        read_search("tarvon_fast_pruning_max_heap_ops", 5000, "tarvon_fast_pruning_astar_fac", 0.3f);
        p.fast_pruning = true;
        break;
    case TIMING_DEFAULT:
        read_search("tarvon_timing_default_max_heap_ops", 100000, "tarvon_timing_default_astar_fac", 0.3f);
        break;
    case TIMING_HIGHER_ASTAR:
        read_search("tarvon_timing_higher_astar_fac_max_heap_ops", 200000, "tarvon_timing_higher_astar_fac_astar_fac",
                    0.5f);
        p.forward_pruning_min_number_of_sinks =
            mm.get_int_value("tarvon_timing_higher_astar_fac_forward_pruning_min_number_of_sinks", 100000);
        p.use_gr_bounds = true;
        break;
    case TIMING_LOWER_ASTAR:
        read_search("tarvon_timing_lower_astar_fac_max_heap_ops", 200000, "tarvon_timing_lower_astar_fac_astar_fac",
                    0.1f);
        break;
    case LOWER_CONG_COST:
        p.cong_cost_factor = mm.config_manager().get_cost_factor("tarvon_lower_cong_cost_factor", 0.001f);
        p.forward_pruning_min_number_of_sinks =
            mm.get_int_value("tarvon_lower_cong_cost_forward_pruning_min_number_of_sinks", 100000);
        break;
    case AUTO_RIPUP_MAXDB_VIOLATION:
    case AUTO_RIPUP_NO_ROUTE:
        read_search("tarvon_auto_ripup_max_heap_ops", 200000, "tarvon_auto_ripup_astar_fac", 0.1f);
        p.auto_ripup = true;
        p.record_adopted = false;
        break;
    case HIGHER_CRIT:
        p.max_heap_ops = mm.get_int_value("tarvon_higher_crit_max_heap_ops", 200000);
        p.higher_crit_max = mm.get_float_value("tarvon_higher_crit_max", 0.98f);
        break;
    default: break;
    }
    // A value given for these two keys applies to every strategy.
    p.max_heap_ops = mm.get_int_value("tarvon_max_heap_ops", p.max_heap_ops);
    astar_fac = mm.config_manager().get_cost_factor("tarvon_astar_fac", astar_fac);
    return p;
}

STRATEGY_PARAMETER_MAP IR_STRATEGY_CONFIG::make_default_strategy_parameters() const
{
    STRATEGY_PARAMETER_MAP parameters;
    for (std::int32_t s = ROUTABILITY_DEFAULT; s <= HIGHER_CRIT; ++s) {
        const auto strategy = static_cast<IR_ROUTING_STRATEGY>(s);
        parameters.emplace(strategy, make_strategy_parameters(strategy));
    }
    return parameters;
}

void IR_STRATEGY_CONFIG::set_wire_map_enabled(bool enabled)
{
    m_wire_map_enabled = enabled;
    m_base_parameters = make_base_parameters();
    m_default_strategy_parameters = make_default_strategy_parameters();
    current_strategy_parameters = m_default_strategy_parameters;
}

void IR_STRATEGY_CONFIG::reset_for_connection()
{
    m_current_strategy = BEGIN_STRATEGY;
    m_adopted_strategy = BEGIN_STRATEGY;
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
    const bool strategies = m_routing_strategies;
    const bool routability = m_prefer_routability;
    switch (m_current_strategy) {
    case BEGIN_STRATEGY: {
        if (m_sticky_strategy) {
            const auto it = m_sticky_strategies.find(connection);
            if (it != m_sticky_strategies.end()) return it->second;
        }
        if (strategies && run.fast_pruning) return FAST_PRUNING;
        return routability ? ROUTABILITY_DEFAULT : TIMING_DEFAULT;
    }
    case ROUTABILITY_DEFAULT: return !outcome.found && strategies ? ROUTABILITY_AGGRESSIVE : END_STRATEGY;
    case FAST_PRUNING:
        if (outcome.met) return END_STRATEGY;
        return routability ? ROUTABILITY_DEFAULT : TIMING_DEFAULT;
    case TIMING_DEFAULT:
        if (outcome.met || !strategies) return END_STRATEGY;
        if (run.autonomous_ripup && !outcome.found && m_enable_higher_crit_strategy_for_no_routes) return HIGHER_CRIT;
        if (run.autonomous_ripup && outcome.deep) return AUTO_RIPUP_MAXDB_VIOLATION;
        if (!outcome.found && m_enable_higher_astar_strategy_for_no_routes) return TIMING_HIGHER_ASTAR;
        if (outcome.found && outcome.overspread && run.give_up_on_overspread) return END_STRATEGY;
        if (!outcome.setup_ok && m_enable_lower_astar_strategy_for_setup_failures) return TIMING_LOWER_ASTAR;
        if (!outcome.hold_ok && m_enable_lower_astar_strategy_for_hold_failures) return TIMING_LOWER_ASTAR;
        return END_STRATEGY;
    case TIMING_HIGHER_ASTAR: return !outcome.found && run.lower_cong_cost ? LOWER_CONG_COST : END_STRATEGY;
    case HIGHER_CRIT: return outcome.found ? END_STRATEGY : AUTO_RIPUP_NO_ROUTE;
    case ROUTABILITY_AGGRESSIVE:
    case TIMING_LOWER_ASTAR:
    case LOWER_CONG_COST:
    case AUTO_RIPUP_MAXDB_VIOLATION:
    case AUTO_RIPUP_NO_ROUTE: return END_STRATEGY;
    case END_STRATEGY: break;
    }
    TARVON_INTERNAL_ERROR("false");
    return END_STRATEGY;
}

void IR_STRATEGY_CONFIG::mark_adopted(const STRATEGY_CONNECTION& connection)
{
    if (!is_valid(m_current_strategy)) TARVON_INTERNAL_ERROR("is_valid(current_strategy)");
    m_adopted_strategy = m_current_strategy;
    if (m_sticky_strategy && current_parameters(m_current_strategy).record_adopted)
        m_sticky_strategies[connection] = m_current_strategy;
}

}  // namespace TARVON
