#pragma once
// The slack allocator: gives every connection of the fit router's netlist a minimum and a maximum delay budget
// and a criticality before the fit router routes it. It learns the best reachable interconnect delay of every
// connection from a minimum-delay route, hands those delays to the host's delay calculator, runs the host's
// timing flow and slack allocation on them, and turns the per-edge budgets and slack ratios into one budget
// per connection. Built on the caller's stack, run once, asked for budgets, destroyed.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "fitter/tarvon/fr/tarvon_fr_slack_allocator_options.h"
#include "fitter/tarvon/h/tarvon_fit_router_budgets.h"
#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "host/timing/h/tdc_slack_allocation.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_dense_hash_set.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_RE_ROUTING;
class DYGR_ROUTE_INFO;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;
class TDC_ACCESSORIES;
class A2C_INTERFACE;
class FIT_ROUTER_SHELL;

namespace TARVON {
class DEVICE_GRAPH;
}

#define SLACK_ALLOCATOR_INTERNAL_ERROR(text) \
    ::TARVON::report_internal_error((text), "fitter/tarvon/fr/tarvon_fr_slack_allocator", __LINE__)

// Four delays in seconds.
struct TARVON_FR_IC_DELAY {
    float max_rise = 0;
    float max_fall = 0;
    float min_rise = 0;
    float min_fall = 0;

    bool is_all_zero() const { return max_rise == 0 && max_fall == 0 && min_rise == 0 && min_fall == 0; }
    // Stored in this order in the slow-delay file of outside timing tools.
    auto tie() const { return std::tie(max_rise, max_fall, min_rise, min_fall); }
    auto tie() { return std::tie(max_rise, max_fall, min_rise, min_fall); }
    friend bool operator==(const TARVON_FR_IC_DELAY&, const TARVON_FR_IC_DELAY&) = default;
};

// One connection's budgets in picoseconds (INT_MAX: none) and its criticality.
struct TARVON_FR_DELAY_BUDGET {
    float criticality = 0;
    std::int32_t max_db = 0;
    std::int32_t min_db = 0;
};

// Seconds to budget picoseconds: INT_MAX above 0.0021474836 s (and for the limit itself, whose float product
// with 1e12 is 2^31), else the float product with 1e12 truncated.
std::int32_t slack_seconds_to_budget_ps(float seconds);
// Seconds to delay-calculator picoseconds: the float product with 1.0e12 rounded half away from zero.
std::int32_t slack_seconds_to_tdc_ps(float seconds);
// The criticality of a slack ratio: 0.99 - ratio clamped to [0, 0.99], at least 0.79 for a clock sink and 0.1
// otherwise.
float criticality_of_slack_ratio(float slack_ratio, bool clock_sink);
// The budgets of a connection from its summed minimum and maximum in seconds: averaged when the minimum exceeds
// the maximum, then converted; a global sink has none. Criticality and tightening are applied by the caller.
std::pair<std::int32_t, std::int32_t> connection_budgets_ps(float min_seconds, float max_seconds, bool global);
// The tightened maximum budget: unchanged for INT_MAX, when tightening is off, or when it applies to critical
// connections only and this one's criticality is 0.85 or less.
std::int32_t tightened_max_db(std::int32_t max_db, float criticality, const BUDGET_TIGHTENING& tightening);
// The fixed delay in seconds as the delay calculator rounds it: whole picoseconds; the undefined marker -3.0e38
// becomes -2147483647 ps.
float round_fixed_delay(float seconds);
// The template class of a terminal's interconnect: 1 for atoms of basic type 4, 6 or 7 and for global types 1,
// 2, 5 to 8 and 10 to 12; 0 for global types 0 and 3; any other global type is an internal error.
int scaling_template_class(int basic_type, int global_type);
// Whether the terminal has real routing: walking up from its sink element's parent, a port record (the
// source) comes before a free element (-1); routing elements are passed through.
bool is_routed_already(const CDB_ATOM_ITERM* iterm, const CDB_RE_ROUTING* routing);
// The minimum-delay dump: "[" count ";", entries "(node, port id, index): seconds" sorted by key, on one line
// while 1 + 6 x count is below 50, else one per line indented by two spaces; "]" and a newline.
std::string format_mindelay_dump(const std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, float>& table);
// A terminal as the allocator's messages name it: "<atom path>:<port>[<index>]", "(deleted atom)" for the path of
// an atom outside any netlist.
std::string slack_allocator_iterm_name(const CDB_ATOM_ITERM* iterm);
// The unplaced kelo register that drives the terminal (a kelo-marked register without location), else null.
const CDB_ATOM_NODE* unplaced_kelo_driver(const CDB_ATOM_ITERM* iterm);

namespace FTI_SYS {
struct FLOW_OPTIONS;
}

// Fills the options of the fitter timing interface's flow from the parameter record: `type` 0 to 5 picks the
// analysis variant (above 5 is an internal error), `flag` and `compute_crit` are passed through, and the slack
// guard bands are built from the record's values.
void build_fti_flow_options(FTI_SYS::FLOW_OPTIONS& options, const TDC_ACCESSORIES& accessories, int type,
                            const TDC_TAN_PARAMETERS& t, bool flag, bool compute_crit);

class TARVON_FR_SLACK_ALLOCATOR {
public:
    TARVON_FR_SLACK_ALLOCATOR(const CDB_RE_ROUTING* routing, TARVON::DEVICE_GRAPH* rr_graph,
                              const FIT_ROUTER_SHELL* shell);
    ~TARVON_FR_SLACK_ALLOCATOR();
    TARVON_FR_SLACK_ALLOCATOR(const TARVON_FR_SLACK_ALLOCATOR&) = delete;
    TARVON_FR_SLACK_ALLOCATOR& operator=(const TARVON_FR_SLACK_ALLOCATOR&) = delete;

    // The whole allocation on a copy of the fit router's inputs.
    void run(FIT_ROUTER::FIT_ROUTER_INPUTS& inputs);

    bool has_delay_budget(const FIT_ROUTER::LOGICAL_PORT_KEY& logical_port) const;
    // A port without a budget is an internal error.
    TARVON_FR_DELAY_BUDGET get_delay_budget(const FIT_ROUTER::LOGICAL_PORT_KEY& logical_port) const;

    const SLACK_ALLOCATOR_OPTIONS& options() const { return m_options; }

private:
    // Minimum-delay pass.
    void compute_slow_ic_delays(const FIT_ROUTER::FIT_ROUTER_INPUTS& inputs);
    void compute_slow_ic_delays_by_routing(const FIT_ROUTER::FIT_ROUTER_INPUTS& inputs);
    // Fixed delays and the delay calculator's data.
    void load_fixed_ic_delay();
    TARVON_FR_IC_DELAY get_fixed_ic_delay(const TDB_EDGE* edge, int corner) const;
    void create_fdi_delay_scaling_templates();
    void construct_tdc_delay_data();
    void populate_tdc_delay_data();
    bool is_global_iterm(const CDB_ATOM_ITERM* iterm) const;
    void copy_ic_edge_delay_data_and_ic_delays(const TDB_NODE* node);
    TDC_IC_EDGE_DELAY_DATA* ic_edge_record(int edge_id) const;
    TDC_CORNER_IC_DELAY* ic_delays_at_corner(int corner) const;
    // Per-edge bookkeeping.
    void setup_leader_edge();
    void init_extra_edge_optimization_data();
    const TDB_EDGE* get_IC_edge_from_buried_CELL(const TDB_EDGE* edge) const;
    std::unordered_map<const TDB_EDGE*, const TDB_EDGE*> build_edge_mapping_lookup() const;
    // Timing flow and allocation.
    TDC_TAN_PARAMETERS build_tan_parameters() const;
    void run_fti(const TDC_TAN_PARAMETERS& parameters);
    void perform_slack_allocation(const TDC_TAN_PARAMETERS& parameters);
    void organize_slack_allocation_result();
    void dump_extra_edge_optimization_data() const;
    // Hands the delay calculator's data back; what was never created is left alone.
    void release_tdc_data();

    TDB_NETLIST* tdb_netlist() const;
    const CDB_ATOM_NETLIST* atom_netlist() const;
    const CDB_ATOM_ITERM* sink_iterm(const FIT::ITERM& sink) const;
    FIT_ROUTER::LOGICAL_PORT_KEY logical_port_of(const FIT::ITERM& sink) const;

    const CDB_RE_ROUTING* m_routing;
    DYGR_ROUTE_INFO* m_route_info = nullptr;
    TARVON::DEVICE_GRAPH* m_rr_graph;
    TDC_ACCESSORIES* m_tdc_accessories;
    const FIT_ROUTER_SHELL* m_fit_router_shell;
    SLACK_ALLOCATOR_OPTIONS m_options;
    KTL::DENSE_HASH<FIT_ROUTER::LOGICAL_PORT_KEY, TARVON_FR_DELAY_BUDGET> m_delay_budgets;
    std::array<TDC_DELAY_SCALING_TEMPLATE, 2> m_fdi_scaling_templates{};
    KTL::DENSE_HASH<int, TARVON_FR_IC_DELAY> m_slow_ic_delays;
    KTL::DENSE_HASH<int, TARVON_FR_IC_DELAY> m_fixed_slow_ic_delays;
    KTL::DENSE_HASH<int, TARVON_FR_IC_DELAY> m_fixed_fast_ic_delays;
    TDC_EXTRA_EDGE_OPTIMIZATION_DATA* m_extra_edge_optimization_data = nullptr;
    TDC_EDGE_DELAY_DATA* m_edge_delay_data = nullptr;
    TDC_DELAY_SCALING_TEMPLATES* m_delay_scaling_templates = nullptr;
    std::unordered_map<int, int> m_leader_edge_ids;
    std::vector<FIT_ROUTER::CONN_INFO> m_connections;
    KTL::DENSE_HASH<FIT_ROUTER::LOGICAL_PORT_KEY, float> m_slack_ratios;
    A2C_INTERFACE* m_a2c_interface;
    KTL::DENSE_HASH_SET<int> m_edges_after_kelo;
};
