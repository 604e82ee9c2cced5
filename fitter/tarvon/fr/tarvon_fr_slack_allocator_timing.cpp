// The slack allocator's timing stages: the parameters of the host's slack allocation, the fitter timing
// interface's slack ratios folded into one ratio per connection, and the slack allocation itself.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fitter/tarvon/fr/tarvon_fr_slack_allocator.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_profile_section.h"
#include "host/core/h/gen_cookie_buster.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/fti_sys.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_timing_model.h"
#include "host/timing/h/tdc_accessories.h"

namespace {

// Cap that fold puts on a connection with an edge in the clock network: a ratio of 0.8 comes down
// to 0.1, while 0.05 stays as it is.
constexpr float CLOCK_NETWORK_SLACK_RATIO = 0.1f;

// Here value_line is a format that takes one double, while null_line is printed as plain text. An
// empty vector prints nothing, so only a null pointer gives the null line.
void print_vector(const std::vector<float>* values, const char* value_line, const char* null_line)
{
    if (values == nullptr) {
        TARVON::tarvon_debug_print("%s", null_line);
        return;
    }
    for (const float value : *values) TARVON::tarvon_debug_print(value_line, static_cast<double>(value));
}

// Folds the four delays of every existing edge into one 64-bit value by xor and multiply, with
// unsigned wraparound. The result depends on the order of the edges, so two walks are comparable
// only because both go by ascending id. Ids themselves are not hashed, and null edges leave no
// trace.
std::uint64_t timing_netlist_cookie(const TDB_NETLIST& netlist)
{
    std::uint64_t cookie = 1469598103934665603ull;
    for (int id = 0; id < netlist.get_edge_bound(); ++id) {
        const TDB_EDGE* edge = netlist.get_edge(id);
        if (edge == nullptr) continue;
        // The cast to 32 bits keeps a negative delay from sign-extending into the upper half of
        // the cookie: -1 enters as 0xFFFFFFFF.
        for (const int delay : edge->get_4_delays())
            cookie = (cookie ^ static_cast<std::uint32_t>(delay)) * 1099511628211ull;
    }
    return cookie;
}

// Hands the flow's netlist handle back on every way out of the flow.
class FTI_NETLIST_HANDLE {
public:
    FTI_NETLIST_HANDLE() { FTI_NETLIST_INTERNAL::FTI_NETLIST_LIFETIME_MANAGER_BASE::get_inst().acquire(1); }
    ~FTI_NETLIST_HANDLE() { FTI_NETLIST_INTERNAL::FTI_NETLIST_LIFETIME_MANAGER_BASE::get_inst().release(1); }
    // A copy would release a handle it never acquired, so each acquire(1) stays paired with
    // exactly one release(1).
    FTI_NETLIST_HANDLE(const FTI_NETLIST_HANDLE&) = delete;
    FTI_NETLIST_HANDLE& operator=(const FTI_NETLIST_HANDLE&) = delete;
};

// Maps byte offsets of the parameter block to guard band setters. Every word is read as uint32
// whatever type build_tan_parameters stored there; offset 16, for example, is written as the float
// 0.045. A change of an offset or type has to be made in both functions.
void set_guard_bands(FTI_SLACK_GUARDBAND_PARAMS_SYS& params, const TDC_TAN_PARAMETERS& t)
{
    const auto v = [&t](std::size_t offset) { return t.get<std::uint32_t>(offset); };
    params.set_a(v(0), 0, false);
    params.set_a(v(4), 0, true);
    params.set_a(v(8), 1, false);
    params.set_a(v(12), 1, true);
    params.set_b(v(72), 0, true, true);
    // The words at 40 and 56 each serve both values of the last argument, whereas the calls with a
    // true third argument take separate words: 48 and 76, then 64 and 80.
    params.set_b(v(40), 1, false, false);
    params.set_b(v(40), 1, false, true);
    params.set_b(v(48), 1, true, false);
    params.set_b(v(76), 1, true, true);
    params.set_b(v(56), 2, false, false);
    params.set_b(v(56), 2, false, true);
    params.set_b(v(64), 2, true, false);
    params.set_b(v(80), 2, true, true);
    params.set_c(v(16), 0, false);
    params.set_c(v(20), 0, true);
    params.set_c(v(24), 1, false);
    params.set_c(v(28), 1, true);
    params.set_d(v(44), 1, false);
    params.set_d(v(52), 1, true);
    params.set_d(v(60), 2, false);
    params.set_d(v(68), 2, true);
}

}  // namespace

// Translates the parameter block into flow options. The low bit of type picks the hold variant and
// type / 2 the corner group, so 3 means hold in group 1 and 0 means no hold in group 0.
void build_fti_flow_options(FTI_SYS::FLOW_OPTIONS& options, const TDC_ACCESSORIES& accessories, int type,
                            const TDC_TAN_PARAMETERS& t, bool flag, bool compute_crit)
{
    const TARVON::PROFILE_SECTION profile("build_fti_flow_options");
    options.reserved_7 = false;
    options.reserved_8 = false;
    options.reserved_52 = false;
    options.guardband_params = FTI_SLACK_GUARDBAND_PARAMS_SYS::make_instance();
    // The range check comes before the arithmetic because a negative type would give a wrong
    // remainder and wrap in the cast to uint8.
    if (type < 0 || type > 5) SLACK_ALLOCATOR_INTERNAL_ERROR("Dead End");
    options.hold_variant = type % 2 == 1;
    options.corner_group = static_cast<std::uint8_t>(type / 2);
    // Acts as a master switch: the options built from 106, 101 and the flag argument are all false
    // when this one is.
    const bool t99 = t.get<bool>(99);
    options.tan_104 = t.get<bool>(104);
    options.tan_99_and_106 = t99 && t.get<bool>(106);
    options.flag = flag;
    options.tan_99_and_flag = t99 && flag;
    options.tan_99_and_101 = t99 && t.get<bool>(101);
    options.tan_105 = t.get<bool>(105);
    options.compute_criticality = compute_crit;
    options.tan_100 = t.get<bool>(100);
    options.tan_98 = t.get<bool>(98);
    options.compute_criticality_again = compute_crit;
    // Copies the block byte for byte, so racad[i] mirrors parameter offset 144 + i.
    for (std::size_t i = 0; i < options.racad.size(); ++i) options.racad[i] = t.get<std::byte>(144 + i);
    TDC_RTM_UTILITY* utility = accessories.get_rtm_utility();
    if (utility == nullptr) {
        TARVON::tarvon_debug_print("%s", "no rtm_utility in build_fti_flow_options");
        // Index 128 - 56 = 72 mirrors parameter offset 144 + 72 = 216, the word that enables the
        // override below. Clearing it keeps the copied block consistent with the override being
        // skipped when there is no utility.
        std::memset(options.racad.data() + (128 - 56), 0, sizeof(std::int32_t));
    }
    std::unique_ptr<FTI_SLACK_GUARDBAND_PARAMS_SYS> params = FTI_SLACK_GUARDBAND_PARAMS_SYS::make_instance();
    // build_tan_parameters sets 216 to 1, so with its parameters the override depends only on
    // whether the utility exists.
    if (utility != nullptr && t.get<std::int32_t>(216) != 0)
        params->set_racad_override(FTI_RACAD_GB_OVERRIDE_SYS::make_instance(t.get<bool>(220), utility));
    params->set_e(t.get<std::uint32_t>(36));
    // A true value at 103 leaves the guard bands as make_instance created them;
    // build_tan_parameters stores false, so its parameters do set them.
    if (!t.get<bool>(103)) set_guard_bands(*params, t);
    options.guardband_params = std::move(params);
    options.fom_baseline_domain_slacks = t.get<const std::vector<float>*>(112);
    options.fom_baseline_domain_foms = t.get<const std::vector<float>*>(120);
    options.tan_128 = t.get<std::uint8_t>(128);
    options.tan_132 = t.get<std::uint32_t>(132);
    options.tan_136 = t.get<std::uint8_t>(136);
}

// Starts from the host's defaults and overwrites selected byte offsets, so offsets not written
// here, such as 101, 105 and 106, keep their default. The type given to each set must have the
// width that the readers of that offset expect.
TDC_TAN_PARAMETERS TARVON_FR_SLACK_ALLOCATOR::build_tan_parameters() const
{
    TDC_TAN_PARAMETERS t = m_tdc_accessories->get_default_tan_parameters();
    t.set<std::int32_t>(0, 100);
    t.set<std::int32_t>(4, 500);
    t.set<std::int32_t>(8, 0);
    t.set<std::int32_t>(12, 0);
    t.set<float>(16, 0.045f);
    t.set<float>(20, 0.045f);
    t.set<std::uint32_t>(24, 0);
    t.set<std::uint32_t>(28, 0);
    t.set<std::int32_t>(32, 150);
    t.set<std::uint32_t>(36, 0);
    t.set<float>(40, 1.0f);
    t.set<float>(44, 1.0f);
    t.set<std::uint32_t>(48, 0);
    t.set<std::uint32_t>(52, 0);
    t.set<float>(56, 1.0f);
    t.set<float>(60, 1.0f);
    t.set<std::uint32_t>(64, 0);
    t.set<std::uint32_t>(68, 0);
    t.set<float>(72, 1.0f);
    t.set<std::uint32_t>(76, 0);
    t.set<std::uint32_t>(80, 0);
    t.set<bool>(96, false);
    t.set<bool>(98, true);
    t.set<bool>(99, true);
    t.set<bool>(100, true);
    t.set<bool>(102, true);
    t.set<bool>(103, false);
    t.set<bool>(104, true);
    const RACAD_ROUTER_SETTINGS& racad = m_options.racad;
    t.set<float>(TDC_TAN_RACAD_SCALING_FACTOR_OFFSET, racad.scaling_factor);
    t.set<bool>(148, false);
    // The sense is inverted: the router option says not to model these edges, the parameter says
    // to model them.
    t.set<bool>(149, !racad.dont_model_sp_edges);
    t.set<std::int32_t>(156, racad.relax_kelo_sp_wt);
    t.set<float>(160, 2.0f);
    t.set<float>(TDC_TAN_RACAD_MIN_TIMING_RATIO_OFFSET, racad.min_timing_ratio);
    t.set<bool>(208, racad.skew_opt_based_racad_mode);
    t.set<std::int32_t>(212, 1);
    t.set<std::int32_t>(216, 1);
    t.set<bool>(220, true);
    // Everything below only logs, so the parameters are already final here.
    if (!TARVON::tarvon_debug_on()) return t;
    const auto i = [&t](std::size_t offset) { return t.get<std::int32_t>(offset); };
    // Words stored as a uint32 zero, such as 24 and 48, also print correctly through this, since
    // all zero bits read as 0.0f.
    const auto f = [&t](std::size_t offset) { return static_cast<double>(t.get<float>(offset)); };
    const auto b = [&t](std::size_t offset) { return t.get<bool>(offset) ? 1 : 0; };
    const char* name = t.get<const char*>(TDC_TAN_NAME_OFFSET);
    TARVON::tarvon_debug_print(
        "TAN Parameters: %d %d, %g %g, %d %d, %g %g, %g %g %g %g, %g %g %g %g, %g %g %g, %d, %g, %d, %d, %d, %d, %d, "
        "%d, %d, %s\n",
        i(0), i(4), f(16), f(20), i(8), i(12), f(24), f(28), f(40), f(44), f(48), f(52), f(56), f(60), f(64), f(68),
        f(72), f(76), f(80), i(32), f(36), b(100), b(96), b(98), b(99), b(102), b(103), b(104),
        name != nullptr ? name : "None");
    print_vector(t.get<const std::vector<float>*>(TDC_TAN_FOM_BASELINE_SLACKS_OFFSET),
                 "fom_baseline_domain_slacks value: %g", "fom_baseline_domain_slacks == nullptr");
    print_vector(t.get<const std::vector<float>*>(TDC_TAN_FOM_BASELINE_FOMS_OFFSET),
                 "fom_baseline_domain_foms value: %g", "fom_baseline_domain_foms == nullptr");
    return t;
}

// Runs the flow for type 0 and, if criticality is wanted, writes its ratios twice: onto the
// netlist's edges, then as one minimum per connection into m_slack_ratios. Without compute_crit
// both stay untouched.
void TARVON_FR_SLACK_ALLOCATOR::run_fti(const TDC_TAN_PARAMETERS& parameters)
{
    TARVON::tarvon_debug_print("%s", "TARVON_FR_SLACK_ALLOCATOR::run_fti");
    // Declared before the options and the result so that it is destroyed after them, which keeps
    // the handle held while the result's netlist is read.
    const FTI_NETLIST_HANDLE handle;
    FTI_SYS::FLOW_OPTIONS options;
    build_fti_flow_options(options, *m_tdc_accessories, 0, parameters, false, m_options.compute_crit);
    const FTI_SYS::FLOW_RESULT fti_result = FTI_SYS::run_flow(options);
    if (!m_options.compute_crit) return;
    TARVON::tarvon_debug_print("%s", "TARVON_FR_SLACK_ALLOCATOR::compute_slack_ratio_and_annotate_on_tdb_netlist");
    if (fti_result.m_slack_ratio_vec.empty()) SLACK_ALLOCATOR_INTERNAL_ERROR("!fti_result.m_slack_ratio_vec.empty()");
    if (!fti_result.m_edge_is_in_clk_network) SLACK_ALLOCATOR_INTERNAL_ERROR("fti_result.m_edge_is_in_clk_network");
    if (fti_result.m_edge_is_in_clk_network->empty())
        SLACK_ALLOCATOR_INTERNAL_ERROR("!fti_result.m_edge_is_in_clk_network->empty()");
    TDB_NETLIST* netlist = fti_result.m_tdb_netlist;
    if (netlist == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("m_tdb_netlist");
    const std::vector<float>& ratios = fti_result.m_slack_ratio_vec;
    // Indexed by the same edge id as the ratios, and fold checks the id against the ratios' size
    // alone, so this vector must be at least as long.
    const std::vector<bool>& in_clock_network = *fti_result.m_edge_is_in_clk_network;
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        // NaN marks an edge without a ratio: it keeps whatever ratio it had, and its slot may have
        // no edge. A real ratio requires one.
        if (std::isnan(ratios[i])) continue;
        TDB_EDGE* edge = netlist->get_edge(static_cast<int>(i));
        if (edge == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("edge");
        edge->set_slack_ratio(ratios[i]);
    }
    // Only ever lowers value. From 1.0, a ratio of 0.6 gives 0.6, and an edge in the clock network
    // then gives 0.1; with a NaN ratio the clock cap still applies.
    const auto fold = [&](float& value, const TDB_EDGE* edge) {
        const auto index = static_cast<std::size_t>(edge->get_id());
        if (index >= ratios.size()) return;
        if (!std::isnan(ratios[index])) value = std::min(value, ratios[index]);
        if (in_clock_network[index]) value = std::min(value, CLOCK_NETWORK_SLACK_RATIO);
    };
    // The ratios are indexed by edge ids of the flow's netlist but looked up with edges from this
    // one, so the ids of the two have to agree.
    const TDB_NETLIST* timing = tdb_netlist();
    for (const FIT_ROUTER::CONN_INFO& connection : m_connections) {
        const CDB_ATOM_ITERM* iterm = sink_iterm(connection.sink);
        // A connection without a sink terminal or timing edge is passed over before the reset, so
        // its previous ratio survives.
        if (iterm == nullptr) continue;
        const TDB_EDGE* edge = timing->get_ic_edge_to_iterm(iterm);
        if (edge == nullptr) continue;
        float& value = m_slack_ratios[logical_port_of(connection.sink)];
        // Resetting drops the previous run's minimum, and it also bounds the outcome: a ratio of
        // 1.3 is stored as 1.0.
        value = 1.0f;
        fold(value, edge);
        // Walks upstream through unplaced kelo drivers, moving iterm to each one's data input, so
        // the connection takes the tightest ratio of the chain: 0.7 at the sink and 0.4 at the
        // kelo input give 0.4.
        for (const CDB_ATOM_NODE* kelo = unplaced_kelo_driver(iterm); kelo != nullptr;
             kelo = unplaced_kelo_driver(iterm)) {
            iterm = kelo->get_input_term_by_type(DB_IPORT_DATA_IN, 0);
            if (iterm == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("kelo_cdb_iterm");
            // A missing edge here skips just this step, and the walk goes on from the new
            // terminal.
            if (const TDB_EDGE* kelo_edge = timing->get_ic_edge_to_iterm(iterm)) fold(value, kelo_edge);
        }
    }
}

// Builds the setup and hold model lists and hands them to the host's allocator. With dumping on,
// the call is bracketed by a netlist dump and a cookie on each side, so differing cookies show
// that edge delays changed.
void TARVON_FR_SLACK_ALLOCATOR::perform_slack_allocation(const TDC_TAN_PARAMETERS& parameters)
{
    TARVON::tarvon_debug_print("%s", "TARVON_FR_SLACK_ALLOCATOR::perform_slack_allocation");
    const FITCC_ENV* environment = FITAPI_FITCC::get_ptr_to_fitcc_env();
    const CMP_FACADE* cmp = environment != nullptr ? environment->get_cmp() : nullptr;
    using MODEL = std::shared_ptr<const TDB_TIMING_MODEL>;
    const std::vector<MODEL> setup_models{TDB_TIMING_MODEL::create_default_timing_model(cmp, 0, false)};
    std::vector<MODEL> hold_models;
    // The hold list stays empty when hold is off, and multi-corner has an effect only with hold
    // on. The first hold model is the very object used for setup, shared rather than created
    // again.
    if (m_options.enable_hold) {
        hold_models.push_back(setup_models.front());
        if (m_options.enable_multi_corner)
            hold_models.push_back(TDB_TIMING_MODEL::create_default_timing_model(cmp, 1, false));
    }
    const bool dump = m_options.enable_debug_msg || m_options.tdb_netlist_dump;
    if (dump) {
        m_tdc_accessories->dump_tdb_netlist("ascii_tdb_netlist_dump_before_SA", true, true);
        GEN::COOKIE_BUSTER::log("SA", "before_perform_slack_allocation", "TDB_COOKIE before perform_slack_allocation",
                                timing_netlist_cookie(*tdb_netlist()));
    }
    m_tdc_accessories->allocate_slack(parameters, setup_models, hold_models, 0.35f);
    if (dump) {
        GEN::COOKIE_BUSTER::log("SA", "after_perform_slack_allocation", "TDB_COOKIE after perform_slack_allocation",
                                timing_netlist_cookie(*tdb_netlist()));
        m_tdc_accessories->dump_tdb_netlist("ascii_tdb_netlist_dump_after_SA", true, true);
    }
}
