// The slack allocator's delay data for the host's delay calculator: the fixed part of every interconnect edge,
// the scaling templates from the device's timing models, and the slow and fast delays and delay limits of every
// interconnect edge.

#include <algorithm>
#include <climits>
#include <cmath>

#include "fitter/tarvon/fr/tarvon_fr_slack_allocator.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "host/device/h/dev_device.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/timing/h/fdi_timing_model.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdb_re_hop.h"
#include "host/timing/h/tdb_re_hop_delays.h"
#include "host/timing/h/tdb_re_hop_manager.h"
#include "host/timing/h/tdb_timing_model.h"
#include "host/timing/h/tdc_accessories.h"

namespace {

// Marks a delay without a value. round_fixed_delay compares it for exact equality, so it must be
// passed on unchanged.
constexpr float UNDEFINED_DELAY = -3.0e38f;
// In seconds: 100 ns, the upper limit of an edge whose delay may still grow.
constexpr float UNPINNED_UPPER_DELAY_LIMIT = 1.0e-7f;
// What a non-global clock input's interconnect is thought to add to its slow maximum delay.
constexpr float NON_GLOBAL_CLOCK_DELAY = 6.77204e-11f;

// Used both for the scaling class and for the global test, so an atom of these types gets class 1
// and counts as global whatever its terminal says.
bool is_clock_network_atom(int basic_type) { return basic_type == 4 || basic_type == 6 || basic_type == 7; }

// The left operand is a copy, so adding to an entry of a delay map leaves the map as it was.
TARVON_FR_IC_DELAY operator+(TARVON_FR_IC_DELAY a, const TARVON_FR_IC_DELAY& b)
{
    a.max_rise += b.max_rise;
    a.max_fall += b.max_fall;
    a.min_rise += b.min_rise;
    a.min_fall += b.min_fall;
    return a;
}

// The maps hold seconds and the calculator's records picoseconds. Converting at this last step
// lets the routed and fixed parts be added before they are rounded.
void store_ps(TDC_CORNER_IC_DELAY& record, const TARVON_FR_IC_DELAY& delay)
{
    record.min_rise = slack_seconds_to_tdc_ps(delay.min_rise);
    record.max_rise = slack_seconds_to_tdc_ps(delay.max_rise);
    record.min_fall = slack_seconds_to_tdc_ps(delay.min_fall);
    record.max_fall = slack_seconds_to_tdc_ps(delay.max_fall);
}

void print_ic_delay(const char* what, int edge_id, const TARVON_FR_IC_DELAY& d)
{
    TARVON::tarvon_debug_print("%s for edge: %d, max_rise: %g, max_fall: %g, min_rise: %g, min_fall: %g", what, edge_id,
                               static_cast<double>(d.max_rise), static_cast<double>(d.max_fall),
                               static_cast<double>(d.min_rise), static_cast<double>(d.min_fall));
}

// The register mode of an atom as the delay calculator names it: "LAB" on an ALM register site, "KELO" on a kelo
// site, none otherwise.
enum class REGISTER_MODE { NONE, LAB, KELO };

// The kelo test comes first, so an atom that passes both tests counts as KELO.
REGISTER_MODE register_mode(const CDB_ATOM_NODE* atom)
{
    if (CUT_ATOM_UTIL::is_kelo_marked_reg(atom)) return REGISTER_MODE::KELO;
    if (CUT_ATOM_UTIL::is_lab_marked_reg(atom)) return REGISTER_MODE::LAB;
    return REGISTER_MODE::NONE;
}

}  // namespace

// Builds "path:port[index]", such as "a|b:datain[3]". An atom without a parent netlist is not
// asked for its path and gets a fixed text, so the name can still be used in messages.
std::string slack_allocator_iterm_name(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    const std::string path = atom->get_parent_netlist() != nullptr ? atom->get_string_hpath() : "(deleted atom)";
    return path + ":" + iterm->get_wysiwyg_port_name() + "[" + std::to_string(iterm->get_port_index()) + "]";
}

// Brings a fixed delay to whole picoseconds, the unit of the calculator's records, and back to
// seconds. The undefined mark is handled apart, because -3.0e38 seconds is far outside a 32-bit
// count of picoseconds; it becomes about -2.1 milliseconds.
float round_fixed_delay(float seconds)
{
    const std::int32_t picoseconds = seconds == UNDEFINED_DELAY ? -2147483647 : slack_seconds_to_tdc_ps(seconds);
    return static_cast<float>(picoseconds) * 1.0e-12f;
}

// Returns the index into m_fdi_scaling_templates. The atom type is tested first and can settle the
// class as 1. Otherwise global types 0 and 3 give class 0, while 4, 9 and values outside 0 to 12
// are refused. The rest, for example 1 or 12, give class 1.
int scaling_template_class(int basic_type, int global_type)
{
    if (is_clock_network_atom(basic_type)) return 1;
    if (global_type == 0 || global_type == 3) return 0;
    if (global_type == 4 || global_type == 9 || global_type < 0 || global_type > 12) {
        TARVON::tarvon_debug_print("%s", "Error: Unexpected global type.\n");
        SLACK_ALLOCATOR_INTERNAL_ERROR("0");
    }
    return 1;
}

// Reads the part of an interconnect delay that the timing netlist already knows, as the partial
// sum of the hop that belongs to the edge's terminal. Edges that are not interconnect and
// terminals without a hop give an empty record, which load_fixed_ic_delay does not store.
TARVON_FR_IC_DELAY TARVON_FR_SLACK_ALLOCATOR::get_fixed_ic_delay(const TDB_EDGE* edge, int corner) const
{
    if (edge == nullptr || !edge->is_ic()) return {};
    TDB_NETLIST* netlist = tdb_netlist();
    const int unateness = edge->get_unateness();
    if (unateness != TDB_POS_UNATE && unateness != TDB_NEG_UNATE)
        SLACK_ALLOCATOR_INTERNAL_ERROR("unateness == TDB_POS_UNATE || unateness == TDB_NEG_UNATE");
    const int hop = netlist->get_re_hop_manager()->get_re_hop_for_iterm(edge->get_iterm());
    if (hop == -1) return {};
    const TDB_RE_HOP sum = netlist->get_re_hop_delays(corner)->get_partial_sum(*netlist->get_re_hop_manager(), hop);
    // The order follows the record: max_rise, max_fall, min_rise, min_fall. The a values serve as
    // rise and the b values as fall, for both kinds of unateness.
    return {round_fixed_delay(sum.max_a), round_fixed_delay(sum.max_b), round_fixed_delay(sum.min_a),
            round_fixed_delay(sum.min_b)};
}

// Collects the fixed delays at the slow and, if wanted, the fast corner. An edge with all-zero
// delays gets no entry, so readers must take a missing id as no fixed part. The slow table must be
// ready before the minimum-delay route is booked and both before populate_tdc_delay_data.
void TARVON_FR_SLACK_ALLOCATOR::load_fixed_ic_delay()
{
    TARVON::tarvon_debug_print("%s", "TARVON_FR_SLACK_ALLOCATOR::load_fixed_ic_delay");
    const FITCC_ENV* environment = FITAPI_FITCC::get_ptr_to_fitcc_env();
    // The model is created just to learn its corner number; the delays themselves come from the
    // netlist.
    const auto fast_model = TDB_TIMING_MODEL::create_default_timing_model(
        environment != nullptr ? environment->get_cmp() : nullptr, 1, false);
    TDB_NETLIST* netlist = tdb_netlist();
    const int slow_corner = netlist->get_current_internal_corner();
    const int fast_model_number = fast_model->get_corner();
    // The netlist may not have been built with the fast corner. -1 then skips the fast table, and
    // the fast delays later consist of the scaled part alone.
    const int fast_corner = netlist->get_corner_manager().has_corner(fast_model_number)
                                ? netlist->get_corner_manager().get_internal_corner(fast_model_number)
                                : -1;
    const bool ic_debug = m_options.enable_debug_msg || m_options.enable_ic_delay_debug_msg;
    for (int id = 0; id < netlist->get_edge_bound(); ++id) {
        const TDB_EDGE* edge = netlist->get_edge(id);
        if (edge == nullptr || !edge->is_ic() || (edge->get_flags() & TDB_EDGE_ADDED_BY_TDB) != 0) continue;
        const TARVON_FR_IC_DELAY slow = get_fixed_ic_delay(edge, slow_corner);
        if (!slow.is_all_zero()) {
            if (ic_debug) print_ic_delay("get fixed slow delay", id, slow);
            m_fixed_slow_ic_delays[id] = slow;
        }
        if (!m_options.enable_multi_corner || fast_corner == -1) continue;
        const TARVON_FR_IC_DELAY fast = get_fixed_ic_delay(edge, fast_corner);
        if (fast.is_all_zero()) continue;
        if (ic_debug) print_ic_delay("get fixed fast delay", id, fast);
        m_fixed_fast_ic_delays[id] = fast;
    }
}

// Fills one scaling template for each of the two classes, with the ratios between the slow model
// and the model of each corner. populate_tdc_delay_data uses them to derive fast delays from slow
// ones and hands them to the delay calculator.
void TARVON_FR_SLACK_ALLOCATOR::create_fdi_delay_scaling_templates()
{
    TARVON::tarvon_debug_print("%s", "TARVON_FR_SLACK_ALLOCATOR::create_fdi_delay_scaling_templates");
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("device != nullptr");
    if (device->get_basic_info() == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("device->get_basic_info() != nullptr");
    const DEV_DEVICE_ENUM device_enum = device->get_basic_info()->get_device_enum();
    const FITCC_ENV* environment = FITAPI_FITCC::get_ptr_to_fitcc_env();
    const auto slow_timing_model = TDB_TIMING_MODEL::create_default_timing_model(
        environment != nullptr ? environment->get_cmp() : nullptr, 0, false);
    const DEV_TIMING_MODEL_ENUM slow_corner = slow_timing_model->get_corner();
    if (slow_corner == DEV_TIMING_MODEL_INVALID)
        SLACK_ALLOCATOR_INTERNAL_ERROR("dev_timing_model_enum != DEV_TIMING_MODEL_INVALID");
    bool slow_model_is_real_model = false;
    bool slow_model_is_fully_sampled = false;
    const auto slow_model = FDI_TIMING_MODEL::get_timing_model(device_enum, 0, slow_corner, &slow_model_is_real_model,
                                                               &slow_model_is_fully_sampled);
    TARVON::tarvon_debug_print("Loaded slow corner FDI ddb: IS_REAL_MODEL=%s; IS_FULLY_SAMPLED=%s",
                               slow_model_is_real_model ? "TRUE" : "FALSE",
                               slow_model_is_fully_sampled ? "TRUE" : "FALSE");
    m_fdi_scaling_templates = {};
    int fast_model_number = 0;
    // Without multi-corner the number stays 0, so the model called fast is then loaded under the
    // same number as the slow one.
    if (m_options.enable_multi_corner) {
        TARVON::tarvon_debug_print("%s", "[l_create_fdi_delay_scaling_templates] Optimizing to DAT_FAST_MODEL");
        fast_model_number = 1;
    }
    const DEV_TIMING_MODEL_ENUM fast_corner = DMGR_UTILITY::get_loaded_timing_model_enum(fast_model_number);
    if (fast_corner == DEV_TIMING_MODEL_INVALID)
        SLACK_ALLOCATOR_INTERNAL_ERROR("dev_timing_model_enum != DEV_TIMING_MODEL_INVALID");
    TARVON::tarvon_debug_print("[l_create_fdi_delay_scaling_templates] Fast model is %s",
                               fast_corner == 0 ? "SLOW" : "FAST");
    bool fast_model_is_real_model = false;
    const auto fast_model =
        FDI_TIMING_MODEL::get_timing_model(device_enum, fast_model_number, fast_corner, &fast_model_is_real_model);
    TARVON::tarvon_debug_print("Loaded fast corner FDI ddb: IS_REAL_MODEL=%s",
                               fast_model_is_real_model ? "TRUE" : "FALSE");
    // The ratios compare the two models with each other, so both have to be real models or
    // neither.
    if (slow_model_is_real_model != fast_model_is_real_model)
        SLACK_ALLOCATOR_INTERNAL_ERROR("slow_model_is_real_model == fast_model_is_real_model");
    for (int template_class = 0; template_class < 2; ++template_class) {
        TDC_DELAY_SCALING_TEMPLATE& scaling = m_fdi_scaling_templates[static_cast<std::size_t>(template_class)];
        // Corner 0 is scaled against the slow model and corner 1 against the fast one. Corner 2
        // has no model, so the branch below gives it neutral factors of 1.
        for (int corner = 0; corner < 3; ++corner) {
            const FDI_TIMING_MODEL* model = nullptr;
            if (corner == 0) {
                TARVON::tarvon_debug_print("%s",
                                           "Scaling against the TDC_ACCESSORIES_DELAY_MAX_CORNER (slow_timing_model)");
                model = slow_model.get();
            } else if (corner == 1) {
                TARVON::tarvon_debug_print(
                    "%s", "Scaling against the TDC_ACCESSORIES_DELAY_MIN_CORNER (fast corner FDI ddb)");
                model = fast_model.get();
            }
            if (model == nullptr || slow_model == nullptr) {
                for (int quantity = 0; quantity < 4; ++quantity) scaling.factor(quantity, corner) = 1.0f;
                continue;
            }
            TARVON::tarvon_debug_print("itype: %d, icorner: %d", template_class, corner);
            const std::array<float, 4> e = slow_model->get_scaling_ratios(*model, 2, template_class, 0);
            // The model's order differs from the template's. populate_tdc_delay_data reads factor
            // 0 as minimum rise, 1 as maximum rise, 2 as minimum fall and 3 as maximum fall, so
            // the middle two ratios have to change places. Storing them straight through would
            // scale maximum rise by the ratio for minimum fall.
            scaling.factor(0, corner) = e[0];
            scaling.factor(2, corner) = e[1];
            scaling.factor(1, corner) = e[2];
            scaling.factor(3, corner) = e[3];
        }
    }
}

// Has the calculator create the edge and template tables. ic_edge_record and ic_delays_at_corner
// read m_edge_delay_data, so they can be used only after this.
void TARVON_FR_SLACK_ALLOCATOR::construct_tdc_delay_data()
{
    TARVON::tarvon_debug_print("%s", "TARVON_FR_SLACK_ALLOCATOR::construct_tdc_delay_data");
    m_tdc_accessories->create_edge_delay_data(&m_edge_delay_data, &m_delay_scaling_templates);
    // A template with all factors 1 is added before those of the edges; it changes no delay.
    TDC_DELAY_SCALING_TEMPLATE neutral;
    neutral.scale.fill(1.0f);
    const std::int32_t index = m_tdc_accessories->add_delay_scaling_template(neutral);
    TARVON::tarvon_debug_print("default template index: %d", index);
    if (index < 0) SLACK_ALLOCATOR_INTERNAL_ERROR("index >= 0");
}

// Finds the calculator's record of an edge through the table from edge ids to record indices. An
// id out of range, an index of -1 or an index past the records gives null, which the caller has to
// handle. An index below -1 has no meaning and raises an internal error.
TDC_IC_EDGE_DELAY_DATA* TARVON_FR_SLACK_ALLOCATOR::ic_edge_record(int edge_id) const
{
    if (m_edge_delay_data->edge_id_to_index == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("edge_id_to_index != NULL");
    if (m_edge_delay_data->ic_edges == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("ic_edges != NULL");
    if (edge_id < 0 || edge_id >= m_edge_delay_data->num_edges) return nullptr;
    const std::int32_t index = m_edge_delay_data->edge_id_to_index[edge_id];
    if (index < -1) SLACK_ALLOCATOR_INTERNAL_ERROR("0 <= index");
    if (index == -1 || index >= m_edge_delay_data->num_ic_edges) return nullptr;
    return &m_edge_delay_data->ic_edges[index];
}

// Returns the delay array of a corner and creates it on first use. The array is indexed by record
// index and not by edge id.
TDC_CORNER_IC_DELAY* TARVON_FR_SLACK_ALLOCATOR::ic_delays_at_corner(int corner) const
{
    TDC_CORNER_IC_DELAY* array = m_edge_delay_data->ic_delays_at_corner[static_cast<std::size_t>(corner)];
    if (array == nullptr) array = m_tdc_accessories->create_ic_delays_at_corner(corner);
    if (array == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("ic_delays_at_corner != nullptr");
    return array;
}

// Global types 0 and 3 count as not global, as in scaling_template_class, but here no other value
// is refused. With debug printing on, each negative answer leaves a line.
bool TARVON_FR_SLACK_ALLOCATOR::is_global_iterm(const CDB_ATOM_ITERM* iterm) const
{
    if (iterm == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("iterm != nullptr");
    if (is_clock_network_atom(iterm->get_my_node()->get_basic_type())) return true;
    if (iterm->get_global() != 0 && iterm->get_global() != 3) return true;
    TARVON::tarvon_debug_print("CDB_ATOM_ITERM_GLOBAL_TYPE_OFF || CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE: iterm %s",
                               slack_allocator_iterm_name(iterm).c_str());
    return false;
}

// Writes the slow and fast delays, the delay limits and the calculator's record of each
// interconnect edge it does not skip. It brings the earlier steps together and needs them done:
// fixed delays, slow delays, kelo edges, scaling templates, the calculator's tables and the
// extra-edge records. A last pass over the nodes copies clock delays between registers.
void TARVON_FR_SLACK_ALLOCATOR::populate_tdc_delay_data()
{
    TARVON::tarvon_debug_print("%s", "TARVON_FR_SLACK_ALLOCATOR::populate_tdc_delay_data");
    TDC_CORNER_IC_DELAY* slow_array = ic_delays_at_corner(TDC_ACCESSORIES_DELAY_MAX_CORNER);
    // Null when multi-corner is off: the fast delays are still worked out below but not stored.
    TDC_CORNER_IC_DELAY* fast_array =
        m_options.enable_multi_corner ? ic_delays_at_corner(TDC_ACCESSORIES_DELAY_MIN_CORNER) : nullptr;
    const std::uint8_t* edge_flags = m_tdc_accessories->get_edge_flags();
    // Built once for all edges, since finding the edges in front of buried cells means walking the
    // netlist.
    const std::unordered_map<const TDB_EDGE*, const TDB_EDGE*> edge_mapping_lookup = build_edge_mapping_lookup();
    const bool ic_debug = m_options.enable_debug_msg || m_options.enable_ic_delay_debug_msg;
    const TDB_NETLIST* netlist = tdb_netlist();
    for (int id = 0; id < netlist->get_edge_bound(); ++id) {
        const TDB_EDGE* edge = netlist->get_edge(id);
        if (edge == nullptr || !edge->is_ic()) continue;
        if ((edge->get_flags() & TDB_EDGE_ADDED_BY_TDB) != 0) {
            TARVON::tarvon_debug_print("skip TDB added edges edge:%d", id);
            continue;
        }
        // This terminal picks the scaling class. For an edge in front of buried cells it is the
        // terminal behind them, as the edge has none of its own.
        const CDB_ATOM_ITERM* class_iterm = nullptr;
        if (const auto mapped = edge_mapping_lookup.find(edge); mapped != edge_mapping_lookup.end()) {
            class_iterm = mapped->second->get_iterm();
            if (class_iterm == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("iterm");
            // Edges that lead to a hierarchical atom are skipped, so their limits stay as
            // init_extra_edge_optimization_data set them.
            if (cdb_is_hierarchical(class_iterm->get_my_node())) continue;
        } else {
            if (m_options.enable_debug_msg) TARVON::tarvon_debug_print("not found in edge_mapping_lookup edge: %d", id);
            // An edge missing from the lookup is kept only if it is marked for the delay
            // calculator, and it must then have a terminal to take the class from.
            if (!edge->is_for_tdc()) {
                TARVON::tarvon_debug_print("skip edge: %d", id);
                continue;
            }
            class_iterm = edge->get_iterm();
            if (class_iterm == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("orig_iterm != nullptr");
        }
        const TDC_DELAY_SCALING_TEMPLATE scaling = m_fdi_scaling_templates[static_cast<std::size_t>(
            scaling_template_class(class_iterm->get_my_node()->get_basic_type(), class_iterm->get_global()))];
        // The null test also vouches for the index read next: a record is returned only for an
        // index from 0 up to the number of interconnect records, so the corner arrays can be
        // indexed with it.
        TDC_IC_EDGE_DELAY_DATA* record = ic_edge_record(id);
        if (record == nullptr) SLACK_ALLOCATOR_INTERNAL_ERROR("ic_edge_delay_data");
        const std::int32_t index = m_edge_delay_data->edge_id_to_index[id];

        TARVON_FR_IC_DELAY base;
        // An edge without a routed delay keeps the default record and may still receive a fixed
        // part below.
        if (const auto found = m_slow_ic_delays.find(id); found != m_slow_ic_delays.end()) base = found->second;
        if (ic_debug) print_ic_delay("get slow ic without fixed delay", id, base);
        TARVON_FR_IC_DELAY slow = base;
        if (const auto fixed = m_fixed_slow_ic_delays.find(id); fixed != m_fixed_slow_ic_delays.end())
            slow = slow + fixed->second;
        store_ps(slow_array[index], slow);
        // Scales the routed part alone from slow to fast by the ratio of the corner factors. With
        // a maximum rise of 200 ps and factors of 0.6 for corner 1 and 1.0 for corner 0, the
        // result is 120 ps. The fixed part is left out here because load_fixed_ic_delay read it at
        // the fast corner itself; adding 50 ps of it gives 170.
        TARVON_FR_IC_DELAY fast{base.max_rise * scaling.factor(1, 1) / scaling.factor(1, 0),
                                base.max_fall * scaling.factor(3, 1) / scaling.factor(3, 0),
                                base.min_rise * scaling.factor(0, 1) / scaling.factor(0, 0),
                                base.min_fall * scaling.factor(2, 1) / scaling.factor(2, 0)};
        if (ic_debug) print_ic_delay("get fast ic without fixed delay", id, fast);
        if (const auto fixed = m_fixed_fast_ic_delays.find(id); fixed != m_fixed_fast_ic_delays.end())
            fast = fast + fixed->second;
        if (fast_array != nullptr) store_ps(fast_array[index], fast);

        const CDB_ATOM_ITERM* own_iterm = edge->get_iterm();
        // Applies to a driven, non-global terminal whose edge has the lowest flag bit set. The
        // slow array was written above, so the extra 67.7 ps reach just the limits and the
        // calculator's record: a stored 200 ps then goes with a lower limit of about 267.7 ps.
        if (own_iterm != nullptr && own_iterm->get_source() != nullptr && !is_global_iterm(own_iterm) &&
            (edge_flags[id] & 1u) != 0) {
            slow.max_rise += NON_GLOBAL_CLOCK_DELAY;
            slow.max_fall += NON_GLOBAL_CLOCK_DELAY;
            if (m_options.enable_debug_msg)
                TARVON::tarvon_debug_print("iterm == nullptr: %d ,may be non_global_clock edge: %d", 0, id);
        }
        const float max_delay = std::max(slow.max_rise, slow.max_fall);
        if (m_options.enable_debug_msg)
            TARVON::tarvon_debug_print("max ic delay for edge: %d, max_rise %g, max_fall %g, max_delay %g", id,
                                       static_cast<double>(slow.max_rise), static_cast<double>(slow.max_fall),
                                       static_cast<double>(max_delay));
        TDC_EXTRA_EDGE_OPTIMIZATION_DATA& limits = m_extra_edge_optimization_data[id];
        // The slow maximum delay is the best that can be reached, so no budget should fall below
        // it. The limits are kept in seconds, unlike the records.
        limits.lower_delay_limit = max_delay;
        limits.upper_delay_limit = UNPINNED_UPPER_DELAY_LIMIT;
        // Equal limits pin the edge, so that no slack is spent on it. This holds for global
        // terminals, for connections that are routed already and, in the next branch, for edges
        // after a kelo. Other edges may grow up to 100 ns.
        if (own_iterm != nullptr && (is_global_iterm(own_iterm) || is_routed_already(own_iterm, m_routing)))
            limits.upper_delay_limit = max_delay;
        else if (m_edges_after_kelo.contains(id))
            limits.upper_delay_limit = max_delay;
        // The record takes the worse of rise and fall in picoseconds, with the clock addition
        // included, and both of its delay fields get the same value.
        const std::int32_t delay_ps =
            std::max(slack_seconds_to_tdc_ps(slow.max_rise), slack_seconds_to_tdc_ps(slow.max_fall));
        record->delay = delay_ps;
        record->second_delay = delay_ps;
        record->template_index = m_tdc_accessories->add_delay_scaling_template(scaling);
        if (m_options.enable_debug_msg)
            TARVON::tarvon_debug_print("edge: %d, template_index: %d", id, record->template_index);
    }
    if (m_edge_delay_data == nullptr || m_edge_delay_data->num_edges < 1)
        SLACK_ALLOCATOR_INTERNAL_ERROR("m_edge_delay_data != nullptr && m_edge_delay_data->num_edges > 0");
    // Has to follow the loop above, because it copies finished records, delays and limits from one
    // edge to another.
    for (int id = 0; id < netlist->get_node_bound(); ++id) copy_ic_edge_delay_data_and_ic_delays(netlist->get_node(id));
}

// Makes the clock edges of kelo registers equal to that of a LAB register driven by the same node.
// Nothing happens unless the node drives the clock input of at least one register of each kind.
void TARVON_FR_SLACK_ALLOCATOR::copy_ic_edge_delay_data_and_ic_delays(const TDB_NODE* node)
{
    if (node == nullptr) return;
    const TDB_EDGE* source_edge = nullptr;
    std::vector<std::pair<const TDB_EDGE*, const CDB_ATOM_ITERM*>> destinations;
    for (const TDB_EDGE* edge : node->get_fanout_edges()) {
        const TDB_NODE* destination = edge->get_dst_node();
        const CDB_ATOM_ITERM* iterm = destination != nullptr ? destination->get_iterm() : nullptr;
        if (iterm == nullptr) continue;
        const CDB_ATOM_NODE* atom = iterm->get_my_node();
        // Only clock inputs of flip-flops take part; other fan-out of the node keeps its own
        // delays.
        if (atom->get_basic_type() != CDB_ATOM_FF || !iterm->is_used_as(DB_IPORT_CLK)) continue;
        switch (register_mode(atom)) {
        // If the node drives several LAB registers, the last one in fan-out order becomes the
        // source, while all kelo edges are collected.
        case REGISTER_MODE::LAB: source_edge = edge; break;
        case REGISTER_MODE::KELO: destinations.emplace_back(edge, iterm); break;
        case REGISTER_MODE::NONE: break;
        }
    }
    if (source_edge == nullptr || destinations.empty()) return;
    for (const auto& [edge, iterm] : destinations) {
        // A clock input that has routing of its own keeps the delays computed for it.
        if (m_routing != nullptr && m_routing->find_iterm_routing(iterm) != -1) continue;
        if (m_options.enable_debug_msg)
            TARVON::tarvon_debug_print("copy_ic_edge_delay_data_and_ic_delays from %d to %d", source_edge->get_id(),
                                       edge->get_id());
        const TDC_IC_EDGE_DELAY_DATA* from = ic_edge_record(source_edge->get_id());
        TDC_IC_EDGE_DELAY_DATA* to = ic_edge_record(edge->get_id());
        // Copies the whole record, including the template index, so the kelo edge is scaled like
        // the source edge.
        if (from != nullptr && to != nullptr) *to = *from;
        if (m_edge_delay_data->edge_id_to_index == nullptr)
            SLACK_ALLOCATOR_INTERNAL_ERROR("edge_id_to_index != nullptr");
        const std::int32_t from_index = m_edge_delay_data->edge_id_to_index[source_edge->get_id()];
        const std::int32_t to_index = m_edge_delay_data->edge_id_to_index[edge->get_id()];
        // The corner arrays are separate from the record and have to be copied as well; corners
        // that were not created are null and are passed over.
        for (TDC_CORNER_IC_DELAY* array : m_edge_delay_data->ic_delays_at_corner)
            if (array != nullptr && from_index >= 0 && to_index >= 0) array[to_index] = array[from_index];
        // Only the two limits are copied. The leader id stays, so the kelo edge remains in its own
        // group.
        m_extra_edge_optimization_data[edge->get_id()].lower_delay_limit =
            m_extra_edge_optimization_data[source_edge->get_id()].lower_delay_limit;
        m_extra_edge_optimization_data[edge->get_id()].upper_delay_limit =
            m_extra_edge_optimization_data[source_edge->get_id()].upper_delay_limit;
    }
}
