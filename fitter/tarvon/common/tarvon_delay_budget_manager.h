#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_connection_result.h"
#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "kcore/h/ktl_dense_hash.h"

namespace TARVON {

class ROUTER_SERVICES;
class MESSAGE_STREAM;

struct ARC_DELAY_BUDGET {
    DELAY_PICOS minDB;
    DELAY_PICOS maxDB;
    // Sums over the arcs after this one.
    DELAY_PICOS downstream_minDB;
    DELAY_PICOS downstream_maxDB;
};

struct DELAY_INFO {
    DELAY_PICOS total_minDB;
    DELAY_PICOS total_maxDB;
    std::vector<ARC_DELAY_BUDGET> arcs;
};

// How well a route's per-arc delays meet the connection's budgets.
struct DELAY_SATISFACTION {
    DELAY_PICOS m_min_delay{0};
    DELAY_PICOS m_max_delay{0};
    bool m_valid = true;
    DELAY_PICOS m_hold_worst_slack{1000000000};
    DELAY_PICOS m_hold_slack_sum{0};
    DELAY_PICOS m_hold_tns{0};
    DELAY_PICOS m_hold_wns{0};
    std::int32_t m_hold_worst_arc = -1;
    DELAY_PICOS m_setup_worst_slack{1000000000};
    DELAY_PICOS m_setup_slack_sum{0};
    DELAY_PICOS m_setup_tns{0};
    DELAY_PICOS m_setup_wns{0};
    std::int32_t m_setup_worst_arc = -1;
    DELAY_PICOS m_max_window_excess{0};
    DELAY_PICOS m_window_excess_sum{0};
    std::vector<DELAY_PICOS> m_arc_min_dbs;
    std::vector<DELAY_PICOS> m_arc_max_dbs;
    std::vector<DELAY_PICOS> m_arc_min_delays;
    std::vector<DELAY_PICOS> m_arc_max_delays;
    std::int32_t m_num_arcs = 0;
};

// Per connection of a batch: the delay budgets of its arcs as the host gave them (normalised, and
// merged into the stricter of two sets when a connection is added again), its criticality and the
// delays of the route found. Budgets only become stricter and criticalities only higher within a batch.
class DELAY_BUDGET_MANAGER {
public:
    using CONNECTION = CONNECTION_ID;

    // Reads its four options; with a null manager it prints nothing and uses the defaults.
    explicit DELAY_BUDGET_MANAGER(ROUTER_SERVICES* message_manager);

    // The budgets the connection holds after set_delay_budgets(connection, budgets). Inconsistent
    // budgets end here in their internal errors, before anything is stored.
    DELAY_INFO merged_delay_info(NET_ID net, std::int32_t sink_index, const std::vector<DELAY_BUDGET>& budgets) const;
    void set_delay_budgets(NET_ID net, std::int32_t sink_index, const std::vector<DELAY_BUDGET>& budgets);

    // Internal error unless the value is negative (the default) or within [0.01, 0.99].
    static void check_criticality(float criticality);
    void set_criticality(NET_ID net, std::int32_t sink_index, float criticality);
    float get_criticality(NET_ID net, std::int32_t sink_index) const;

    bool has_db(NET_ID net, std::int32_t sink_index) const;
    std::int32_t get_number_arcs(NET_ID net, std::int32_t sink_index) const;
    DELAY_PICOS get_arc_min_budget(NET_ID net, std::int32_t sink_index, std::int32_t arc) const;
    DELAY_PICOS get_arc_max_budget(NET_ID net, std::int32_t sink_index, std::int32_t arc) const;
    DELAY_PICOS get_arc_downstream_min_budget(NET_ID net, std::int32_t sink_index, std::int32_t arc) const;
    DELAY_PICOS get_arc_downstream_max_budget(NET_ID net, std::int32_t sink_index, std::int32_t arc) const;
    DELAY_PICOS get_min_budget(NET_ID net, std::int32_t sink_index) const;
    DELAY_PICOS get_max_budget(NET_ID net, std::int32_t sink_index) const;

    // Stores the route's per-arc delays and the source-side (a) and sink-side (b) delays inside the ALMs.
    void set_route_delays(NET_ID net, std::int32_t sink_index, std::span<const MINMAX_DELAY> arc_delays,
                          const MINMAX_DELAY& a, const MINMAX_DELAY& b);
    // Starts loading the connection's stored route delays, for a set_route_delays a search later.
    void prefetch_route_delays(NET_ID net, std::int32_t sink_index) const
    {
        m_connection_results.prefetch({net, sink_index});
    }
    CONNECTION_RESULT get_connection_result(NET_ID net, std::int32_t sink_index) const;

    // Bracketed: "[" then "minDB maxDB " per arc, then "]"; otherwise the compact "(minDB,maxDB)" per arc.
    void print_db(MESSAGE_STREAM& stream, NET_ID net, std::int32_t sink_index, bool bracketed) const;
    DELAY_SATISFACTION get_delay_satisfaction(NET_ID net, std::int32_t sink_index,
                                              const std::vector<MINMAX_DELAY>& route_delays) const;

    bool treats_undef_maxdb_as_zero() const { return m_treat_undef_maxdb_as_zero; }
    float default_criticality() const { return m_default_criticality; }
    float maxdb_scaling_factor() const { return m_maxdb_scaling_factor; }
    std::int32_t mindb_limit() const { return m_mindb_limit; }

private:
    const DELAY_INFO* find_delay_info(NET_ID net, std::int32_t sink_index) const;
    const ARC_DELAY_BUDGET* find_arc(NET_ID net, std::int32_t sink_index, std::int32_t arc) const;
    ARC_DELAY_BUDGET normalise(const DELAY_BUDGET& budget) const;
    void merge_arc(ARC_DELAY_BUDGET& stored, const ARC_DELAY_BUDGET& incoming) const;

    ROUTER_SERVICES* m_message_manager;
    KTL::DENSE_HASH<CONNECTION, DELAY_INFO> m_delay_infos;
    KTL::DENSE_HASH<CONNECTION, CONNECTION_RESULT> m_connection_results;
    KTL::DENSE_HASH<CONNECTION, float> m_criticalities;
    bool m_treat_undef_maxdb_as_zero = false;
    float m_default_criticality = 0.6f;
    float m_maxdb_scaling_factor = 1.1f;
    std::int32_t m_mindb_limit = 5000;
};

// Compact form: "(minDB,maxDB)" per arc, undefined values as "undef".
void print_delay_info_compact(MESSAGE_STREAM& stream, const DELAY_INFO& info);

}  // namespace TARVON
