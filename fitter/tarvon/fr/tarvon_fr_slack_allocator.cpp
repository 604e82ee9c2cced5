/*
 * Turns the host's timing results into a delay budget and a criticality for each fit-router
 * connection. A run first gathers interconnect delays and fills the delay calculator's data, then
 * runs the timing flow and slack allocation, and last folds the per-edge records into
 * m_delay_budgets, keyed by logical port. Delays are summed as float seconds and become integer
 * picoseconds at the end, with INT_MAX standing for no budget. The calculator's arrays exist just
 * during the run, while the budgets stay readable until the allocator is destroyed.
 */
#include "fitter/tarvon/fr/tarvon_fr_slack_allocator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "fitter/tarvon/h/tarvon_fit_router_shell.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "host/core/h/fio.h"
#include "host/core/h/gen_profile.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcore/h/fit_ki.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdc_accessories.h"

namespace {

// The cap is also the value the slack ratio is subtracted from, so changing it shifts the uncapped
// criticalities too.
constexpr float CRITICALITY_CAP = 0.99f;
constexpr float CRITICALITY_FLOOR = 0.1f;
constexpr float CLOCK_CRITICALITY_FLOOR = 0.79f;
constexpr float TIGHTENING_CRITICALITY = 0.85f;
constexpr float LARGEST_BUDGET_SECONDS = 0.0021474836f;

// Null when there is no current device, when the device has no die info, or when the die has no
// route info.
DYGR_ROUTE_INFO* current_route_info()
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    DYGR_DIE_INFO* die = device != nullptr ? device->get_dygr_die_info() : nullptr;
    return die != nullptr ? die->get_route_info() : nullptr;
}

}  // namespace

std::int32_t slack_seconds_to_budget_ps(float seconds)
{
    // Larger values leave before the cast, because converting a float beyond the 32-bit range is
    // undefined. Below the limit the fraction is dropped: 1500.7 ps becomes 1500.
    if (seconds > LARGEST_BUDGET_SECONDS) return INT_MAX;
    // At the limit itself the float product rounds up to 2^31, which no 32-bit integer holds.
    const float picoseconds = seconds * 1e12f;
    return picoseconds >= 2147483647.0f ? INT_MAX : static_cast<std::int32_t>(picoseconds);
}

std::int32_t slack_seconds_to_tdc_ps(float seconds)
{
    // Half a unit is added away from zero before the cast truncates: 1499.6 becomes 1500 and -2.5
    // becomes -3. Nothing is clamped, so the caller must pass a delay that fits 32 bits.
    const float picoseconds = seconds * 1.0e12f;
    return static_cast<std::int32_t>(picoseconds < 0 ? picoseconds - 0.5f : picoseconds + 0.5f);
}

float criticality_of_slack_ratio(float slack_ratio, bool clock_sink)
{
    // The inner maximum keeps the base of the power from going negative, and the exponent of 1
    // leaves the value as it is. A ratio of 0.3 gives 0.69, which a clock sink raises to 0.79; a
    // ratio of 0.95 gives 0.04, raised to 0.1 for other sinks; a ratio of -0.2 gives 1.19, capped
    // at 0.99.
    const float base = std::min(CRITICALITY_CAP, std::pow(std::max(0.0f, CRITICALITY_CAP - slack_ratio), 1.0f));
    return std::max(clock_sink ? CLOCK_CRITICALITY_FLOOR : CRITICALITY_FLOOR, base);
}

std::pair<std::int32_t, std::int32_t> connection_budgets_ps(float min_seconds, float max_seconds, bool global)
{
    // Crossed budgets meet in the middle: a minimum of 3 ns and a maximum of 1 ns both become 2
    // ns.
    if (min_seconds > max_seconds) min_seconds = max_seconds = (min_seconds + max_seconds) * 0.5f;
    if (global) return {INT_MAX, INT_MAX};
    return {slack_seconds_to_budget_ps(min_seconds), slack_seconds_to_budget_ps(max_seconds)};
}

std::int32_t tightened_max_db(std::int32_t max_db, float criticality, const BUDGET_TIGHTENING& tightening)
{
    // INT_MAX must pass through unscaled, or a connection without a budget would get a finite one.
    if (!tightening.tighten_max_db || max_db == INT_MAX) return max_db;
    if (tightening.with_crit && !(criticality > TIGHTENING_CRITICALITY)) return max_db;
    // The product is truncated: 1001 ps at a ratio of 0.5 gives 500 ps.
    return static_cast<std::int32_t>(static_cast<float>(max_db) * tightening.ratio);
}

// The routing, graph and shell pointers are borrowed: they are not deleted here and must stay
// valid while the allocator uses them. The route info may be null, as current_route_info allows.
TARVON_FR_SLACK_ALLOCATOR::TARVON_FR_SLACK_ALLOCATOR(const CDB_RE_ROUTING* routing, TARVON::DEVICE_GRAPH* rr_graph,
                                                     const FIT_ROUTER_SHELL* shell)
    : m_routing(routing), m_route_info(current_route_info()), m_rr_graph(rr_graph),
      m_tdc_accessories(tdc_get_accessories()), m_fit_router_shell(shell), m_options(SLACK_ALLOCATOR_OPTIONS::read()),
      m_a2c_interface(A2C_INTERFACE::get_or_create_instance())
{
}

// Checks that release_tdc_data has handed everything back; it frees nothing itself.
TARVON_FR_SLACK_ALLOCATOR::~TARVON_FR_SLACK_ALLOCATOR()
{
    if (m_extra_edge_optimization_data != nullptr)
        SLACK_ALLOCATOR_INTERNAL_ERROR("m_extra_edge_optimization_data == nullptr");
    if (m_edge_delay_data != nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("m_edge_delay_data == nullptr");
    if (m_delay_scaling_templates != nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("m_delay_scaling_templates == nullptr");
}

void TARVON_FR_SLACK_ALLOCATOR::run(FIT_ROUTER::FIT_ROUTER_INPUTS& inputs)
{
    const GEN_PROFILER profiler("TARVON", "FIT router slack allocator", 0);
    // The delay calculator's data lives from its creation to the end of the run, also when a stage fails.
    struct RELEASE_TDC_DATA {
        // Declared ahead of the stages, so its destructor runs on a normal return and when an
        // exception leaves a stage.
        TARVON_FR_SLACK_ALLOCATOR& allocator;
        ~RELEASE_TDC_DATA() { allocator.release_tdc_data(); }
    } release{*this};
    load_fixed_ic_delay();
    compute_slow_ic_delays(inputs);
    create_fdi_delay_scaling_templates();
    setup_leader_edge();
    init_extra_edge_optimization_data();
    construct_tdc_delay_data();
    populate_tdc_delay_data();
    tdc_delay_module_annotate_delays_on_tdb_netlist(tdb_netlist(), 0);
    // Built once and given to both the timing flow and the allocation, so that the two work from
    // the same values.
    const TDC_TAN_PARAMETERS parameters = build_tan_parameters();
    run_fti(parameters);
    perform_slack_allocation(parameters);
    // Has to finish before the guard releases the data, because it reads the per-edge optimization
    // records.
    organize_slack_allocation_result();
}

// A second call does nothing, since each pointer is null after its release.
void TARVON_FR_SLACK_ALLOCATOR::release_tdc_data()
{
    if (m_extra_edge_optimization_data != nullptr)
        m_tdc_accessories->release_extra_edge_optimization_data(&m_extra_edge_optimization_data);
    m_extra_edge_optimization_data = nullptr;
    // One call gives back both the edge delays and the scaling templates, so either pointer being
    // set is enough to need it.
    if (m_edge_delay_data != nullptr || m_delay_scaling_templates != nullptr)
        m_tdc_accessories->release_edge_delay_data();
    m_edge_delay_data = nullptr;
    m_delay_scaling_templates = nullptr;
}

bool TARVON_FR_SLACK_ALLOCATOR::has_delay_budget(const FIT_ROUTER::LOGICAL_PORT_KEY& logical_port) const
{
    return m_delay_budgets.contains(logical_port);
}

TARVON_FR_DELAY_BUDGET TARVON_FR_SLACK_ALLOCATOR::get_delay_budget(
    const FIT_ROUTER::LOGICAL_PORT_KEY& logical_port) const
{
    const auto it = m_delay_budgets.find(logical_port);
    if (it == m_delay_budgets.end()) SLACK_ALLOCATOR_INTERNAL_ERROR("has_delay_budget(logical_port)");
    return it->second;
}

TDB_NETLIST* TARVON_FR_SLACK_ALLOCATOR::tdb_netlist() const
{
    TDB_NETLIST* netlist = m_tdc_accessories->get_tdb_netlist();
    if (netlist == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("m_tdb_netlist");
    return netlist;
}

const CDB_ATOM_NETLIST* TARVON_FR_SLACK_ALLOCATOR::atom_netlist() const
{
    const FITCC_ENV* environment = FITCC_ENV::get_env();
    const CDB_ATOM_NETLIST* netlist = environment != nullptr ? environment->get_atom_netlist() : nullptr;
    if (netlist == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("atom_netlist");
    return netlist;
}

// The result may be null; organize_slack_allocation_result skips such a connection.
const CDB_ATOM_ITERM* TARVON_FR_SLACK_ALLOCATOR::sink_iterm(const FIT::ITERM& sink) const
{
    return FIT::KI::to_cdb(atom_netlist(), m_fit_router_shell->get_arch(), sink);
}

// Budgets are stored and slack ratios looked up under this key, so a change to its parts must be
// made wherever either table is filled or asked.
FIT_ROUTER::LOGICAL_PORT_KEY TARVON_FR_SLACK_ALLOCATOR::logical_port_of(const FIT::ITERM& sink) const
{
    return {sink.node.value, FIT::KI::to_ksym(m_fit_router_shell->get_arch(), sink.port.id).get_id(), sink.port.index};
}

const CDB_ATOM_NODE* unplaced_kelo_driver(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_OTERM* source = iterm->get_source();
    if (source == nullptr) return nullptr;
    const CDB_ATOM_NODE* driver = source->get_my_node();
    // A negative location index means the register is not placed. A placed register counts as an
    // ordinary source and ends the walk in organize_slack_allocation_result.
    return CUT_ATOM_UTIL::is_kelo_marked_reg(driver) && driver->get_location_index() < 0 ? driver : nullptr;
}

void TARVON_FR_SLACK_ALLOCATOR::organize_slack_allocation_result()
{
    TARVON::tarvon_debug_print("%s", "TARVON_FR_SLACK_ALLOCATOR::organize_slack_allocation_result");
    const BUDGET_TIGHTENING& tightening = m_options.tightening;
    if (TARVON::tarvon_debug_on())
        TARVON::tarvon_debug_format("tighten maxDB={}, tighten_max_db_ratio={}, tighten_max_db_with_crit={}",
                                    tightening.tighten_max_db, tightening.ratio, tightening.with_crit);
    const TDB_NETLIST* netlist = tdb_netlist();
    for (const FIT_ROUTER::CONN_INFO& connection : m_connections) {
        const CDB_ATOM_ITERM* sink = sink_iterm(connection.sink);
        // A connection without a netlist terminal, or without an interconnect edge below, gets no
        // entry, so callers should ask has_delay_budget before get_delay_budget.
        if (sink == nullptr) continue;
        bool global = sink->is_global();
        const TDB_EDGE* edge = netlist->get_ic_edge_to_iterm(sink);
        if (edge == nullptr) continue;
        const TDC_EXTRA_EDGE_OPTIMIZATION_DATA& record = m_extra_edge_optimization_data[edge->get_id()];
        // The minimum comes from true_minDB, not from the record's minDB, which is used here just
        // for the dump.
        float min = record.true_minDB;
        float max = record.maxDB;
        bool add_sink = true;
        // Walks back through a chain of unplaced registers, adding the budgets of the edge into
        // each one, since the routed connection spans them all. If the sink's edge allows 1.0 ns
        // and the edge into one such register 0.5 ns, the connection's maximum is 1.5 ns. The walk
        // stops at the first driver that is not an unplaced kelo register.
        for (const CDB_ATOM_ITERM* at = sink; const CDB_ATOM_NODE* kelo = unplaced_kelo_driver(at);) {
            const CDB_ATOM_ITERM* kelo_input = kelo->get_input_term_by_type(DB_IPORT_DATA_IN, 0);
            if (kelo_input == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("kelo_cdb_iterm");
            add_sink = false;
            // One global input anywhere in the chain leaves the whole connection without budgets.
            if (kelo_input->is_global()) global = true;
            const TDB_EDGE* kelo_edge = netlist->get_ic_edge_to_iterm(kelo_input);
            if (kelo_edge == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("kelo_edge");
            min += m_extra_edge_optimization_data[kelo_edge->get_id()].true_minDB;
            max += m_extra_edge_optimization_data[kelo_edge->get_id()].maxDB;
            at = kelo_input;
        }
        const FIT_ROUTER::LOGICAL_PORT_KEY key = logical_port_of(connection.sink);
        // The virtual delays are in picoseconds and are scaled to the seconds of the sums: 300 ps
        // adds 3e-10.
        min += static_cast<float>(connection.virtual_source_min_delay) / 1e12f;
        max += static_cast<float>(connection.virtual_source_max_delay) / 1e12f;
        // The virtual sink's delays count just when the walk found no unplaced register; the
        // virtual source's count in both cases.
        if (add_sink) {
            min += static_cast<float>(connection.virtual_sink_min_delay) / 1e12f;
            max += static_cast<float>(connection.virtual_sink_max_delay) / 1e12f;
        }
        auto [min_db, max_db] = connection_budgets_ps(min, max, global);
        if (global && m_options.enable_debug_msg)
            TARVON::tarvon_debug_print("dest_edge_id: %d, is_global_iterm, set DB to undefined", edge->get_id());
        // The default stays when criticalities are not computed or when the port has no slack
        // ratio.
        float criticality = FIT_ROUTER::DEFAULT_CRITICALITY;
        if (m_options.compute_crit) {
            if (const auto ratio = m_slack_ratios.find(key); ratio != m_slack_ratios.end()) {
                criticality = criticality_of_slack_ratio(ratio->second, CUT_ATOM_UTIL::is_iterm_clock(sink));
                // The formula yields 0.1 to 0.99, so this guards against later changes to its
                // constants.
                if (!(criticality >= 0.01f && criticality <= 0.99f))
                    SLACK_ALLOCATOR_INTERNAL_ERROR("crit >= 0.01f && crit <= 0.99f");
            }
        }
        // Runs once the criticality is settled, because tightening may depend on it being above
        // 0.85.
        max_db = tightened_max_db(max_db, criticality, tightening);
        // With hold off, the stored minimum is INT_MAX, meaning none. A later connection with the
        // same key replaces the entry.
        m_delay_budgets[key] = TARVON_FR_DELAY_BUDGET{criticality, max_db, m_options.enable_hold ? min_db : INT_MAX};
        if (m_options.enable_debug_msg || m_options.enable_final_delay_budget_debug_msg)
            TARVON::tarvon_debug_print("final DB, conn=(%d,%d,%d), dest_edge_id=%d, minDB=%d, maxDB=%d, crit=%g",
                                       static_cast<int>(std::get<0>(key)), static_cast<int>(std::get<1>(key)),
                                       static_cast<int>(std::get<2>(key)), edge->get_id(), min_db, max_db,
                                       static_cast<double>(criticality));
    }
    if (m_options.enable_debug_msg || m_options.extra_edge_optimization_data_dump) dump_extra_edge_optimization_data();
}

void TARVON_FR_SLACK_ALLOCATOR::dump_extra_edge_optimization_data() const
{
    // Mode "w" replaces the dump of an earlier run.
    std::FILE* fp = FIO_FILE_SYSTEM::fopen("extra_edge_optimization_data_dump.txt", "w");
    if (fp == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("fp != nullptr");
    const TDB_NETLIST* netlist = tdb_netlist();
    for (int id = 0; id < netlist->get_edge_bound(); ++id) {
        const TDB_EDGE* edge = netlist->get_edge(id);
        // Ids may have gaps, and edges other than interconnect are left out. The id indexes both
        // the netlist and the record array, so the loop must not renumber.
        if (edge == nullptr || !edge->is_ic()) continue;
        const TDC_EXTRA_EDGE_OPTIMIZATION_DATA& r = m_extra_edge_optimization_data[id];
        std::fprintf(fp,
                     "tdb_edge_id=%d, lower_delay_limit=%g, upper_delay_limit=%g, setup_slack_weight=%g, "
                     "leader_edge_id_of_associated_group=%d, minDB=%g, true_minDB=%g, maxDB=%g\n",
                     id, static_cast<double>(r.lower_delay_limit), static_cast<double>(r.upper_delay_limit),
                     static_cast<double>(r.setup_slack_weight), r.leader_edge_id_of_associated_group,
                     static_cast<double>(r.minDB), static_cast<double>(r.true_minDB), static_cast<double>(r.maxDB));
    }
    std::fclose(fp);
}
