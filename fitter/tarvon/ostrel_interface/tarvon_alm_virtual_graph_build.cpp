// Construction of the ALM virtual graph: host objects, options, the node-type edges of the base
// family, the MLAB map and the LAB and MLAB delay tables; and the per-connection mask preparation.

#include <algorithm>
#include <stack>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_load_time_settings.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "fitter/tarvon/ostrel_interface/tarvon_cell_delay_reader.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_util.h"
#include "fitter/tarvon/ostrel_interface/tarvon_graph_options.h"
#include "host/dygr/h/dygr_place.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/place/h/place_db.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/timing/h/fdi_timing_model.h"
#include "host/timing/h/tdb_timing_model.h"

namespace TARVON {

namespace {

using V = VNT;

// Cell-delay ids of the LUT input delay of LEIM A, B, C0, C1, D0, D1, E, F.
constexpr std::array<int, 8> LEIM_LUT_DELAY_IDS = {42, 43, 120, 121, 122, 123, 124, 125};
// Runs parallel to LEIM_LUT_DELAY_IDS: position i in both arrays belongs to the same LEIM, so the
// two must be reordered together. The defaults make A the slowest way in (240) and F the fastest
// (40).
constexpr std::array<int, 8> LEIM_LUT_DELAY_DEFAULTS = {240, 200, 160, 160, 120, 120, 80, 40};

// Named delays of the cell-delay table, with their defaults (ps) when no timing model is read.
struct CELL_DELAYS {
    // Has no initializer, unlike the other fields: fill_delay_table writes the defaults first and
    // overwrites them when a timing model is read. It is indexed by the LEIM node type itself.
    std::array<MINMAX_DELAY, 8> leim_to_lut;
    MINMAX_DELAY wirelut_to_ff{0};
    // Delay of entering a register from LEIM A or B without the wirelut, counted net of the
    // register's own data-in delay.
    MINMAX_DELAY bypass_a{0};
    MINMAX_DELAY bypass_b{0};
    // The suffix is the position within one half of the ALM: leout0 serves LABOUT0 and LABOUT2,
    // leout1 serves LABOUT1 and LABOUT3.
    MINMAX_DELAY combout_to_leout0{80};
    MINMAX_DELAY combout_to_leout1{80};
    MINMAX_DELAY sumout_to_leout0{80};
    MINMAX_DELAY sumout_to_leout1{80};
    MINMAX_DELAY combout_to_lut6out{25};
    MINMAX_DELAY combout_to_lut5out{25};
    MINMAX_DELAY ff_to_leout0{20};
    MINMAX_DELAY ff_to_leout1{20};
};

// Clamps each of the four fields on its own, so a delay with minimum -5 and maximum 30 becomes 0
// and 30. The negative check at the end of fill_delay_table differs: it replaces the whole delay.
MINMAX_DELAY raise_negative_to_zero(MINMAX_DELAY delay)
{
    for (std::int64_t* field : {&delay.min_rise, &delay.min_fall, &delay.max_rise, &delay.max_fall})
        *field = std::max<std::int64_t>(*field, 0);
    return delay;
}

// The closure ranks paths by this single number, the worse of rise and fall.
std::int64_t larger_max(const MINMAX_DELAY& d) { return std::max(d.max_rise, d.max_fall); }
std::int64_t smaller_min(const MINMAX_DELAY& d) { return std::min(d.min_rise, d.min_fall); }

}  // namespace

// The order of steps matters: the family values come first because the options and the edges
// depend on the base family, and the delays come last because their checks and closure walk the
// edge lists.
ALM_VIRTUAL_GRAPH::ALM_VIRTUAL_GRAPH(const DYGR_UTIL* util, ROUTER_SERVICES* message_manager)
    : m_delays(std::make_unique<std::array<DELAY_TABLE, 2>>()), m_message_manager(message_manager), m_util(util)
{
    // With a null util the member defaults stay: base family 29, device 0 and 10 ALMs per LAB.
    // Device 0 in turn makes fill_delay_table use its built-in delays.
    if (util != nullptr) {
        m_family = util->get_family_enum();
        m_base_family = util->get_base_family_enum();
        m_device = util->get_device_enum();
        m_num_alm_input_lab_res = util->get_num_alm_input_lab_res();
        m_last_lab_re_index = util->get_last_lab_re_index();
        m_num_alms_per_lab = util->get_num_alms_per_lab();
    }
    // With a fitter environment every host object is mandatory, and a null one is an internal
    // error. Without it the MLAB map stays empty with zero dimensions.
    if (FITCC_ENV::get_env() != nullptr) {
        m_u2b2_timing_util = U2B2_TIMING_UTIL::create_util();
        if (!m_u2b2_timing_util) TARVON_INTERNAL_ERROR("m_u2b2_timing_util");
        if (util == nullptr) TARVON_INTERNAL_ERROR("dygr_util");
        m_place_info = util->get_place_info();
        if (m_place_info == nullptr) TARVON_INTERNAL_ERROR("m_place_info");
        m_place_db = PLACE_DB::get();
        if (m_place_db == nullptr) TARVON_INTERNAL_ERROR("m_place_db");
        if (A2C_INTERFACE::get_instance() == nullptr) TARVON_INTERNAL_ERROR("m_top_a2c");
        // Needs m_place_info, which was checked just above.
        build_mlab_map();
    }
    read_options();
    MESSAGE_STREAM stream = virtual_graph_stream(0);
    stream << "Virtual nodes: " << m_enable_virtual_nodes << "\n"
           << "enable_input_rotation_for_ff: " << m_enable_input_rotation_for_ff << "\n"
           << "enable_input_rotation_for_lut: " << m_enable_input_rotation_for_lut << "\n"
           << "enable_output_rotation_for_ff: " << m_enable_output_rotation_for_ff << "\n"
           << "enable_output_rotation_for_lut: " << m_enable_output_rotation_for_lut << "\n";
    // Runs even with virtual nodes off, so edge ids and edge counts exist either way. The delay
    // tables then keep their default-constructed entries.
    build_edges();
    if (m_enable_virtual_nodes) set_delays();
}

// Defined here rather than in the header, where U2B2_TIMING_UTIL is only forward-declared:
// destroying the unique_ptr needs the complete type.
ALM_VIRTUAL_GRAPH::~ALM_VIRTUAL_GRAPH() = default;

MESSAGE_STREAM ALM_VIRTUAL_GRAPH::virtual_graph_stream(std::int64_t condition) const
{
    return m_message_manager->get_stream(TARVON_VIRTUAL_GRAPH, condition);
}

void ALM_VIRTUAL_GRAPH::read_options()
{
    // The options are copied into members, so a later change in the configuration has no effect on
    // this graph until they are read again.
    const ALM_VIRTUAL_GRAPH_OPTIONS o =
        ALM_VIRTUAL_GRAPH_OPTIONS::read(m_message_manager->config_manager(), m_base_family);
    m_enable_virtual_nodes = o.enable_virtual_nodes;
    m_use_mask_db = o.use_mask_db;
    m_check_tdb = o.check_tdb;
    m_check_a2c_constraints = o.check_a2c_constraints;
    m_use_lblk = o.use_lblk;
    m_enable_input_rotation = o.input_rotation;
    m_enable_input_rotation_for_ff = o.input_rotation_for_ff;
    m_enable_input_rotation_for_lut = o.input_rotation_for_lut;
    m_enable_output_rotation = o.output_rotation;
    m_enable_output_rotation_for_ff = o.output_rotation_for_ff;
    m_enable_output_rotation_for_lut = o.output_rotation_for_lut;
    m_sink_alm_optimization = o.sink_alm_optimization;
}

// ---- node-type edges ----

void ALM_VIRTUAL_GRAPH::add_edge(int from, int to)
{
    // Ids are dense and follow the order of the add calls, so the same pair of types can have
    // different ids in different base families. All 71 x 71 pairs would give 5041 ids, well within
    // 16 bits.
    const auto id = static_cast<std::int16_t>(m_num_edges);
    // Both directions store the same id, so one mask entry covers an edge whether it is walked by
    // fanout or by fanin.
    m_adjacent_nodes[static_cast<std::size_t>(from)].push_back({to, id});
    m_inv_adjacent_nodes[static_cast<std::size_t>(to)].push_back({from, id});
    // A pair added twice keeps its first id, the one the source's list names first.
    std::int16_t& pair_id = m_edge_ids[static_cast<std::size_t>(from * NUM_TYPES + to)];
    if (pair_id == -1) pair_id = id;
    // The count rises for a repeated pair too: that pair would have two list entries with
    // different ids, of which the pair table knows just the first.
    ++m_num_edges;
}

// Adds the full cross product. For example {LEIM_C0, LEIM_D0} with {LUT8_C, LUT8_D} adds four
// edges: C0 to C, C0 to D, D0 to C and D0 to D.
void ALM_VIRTUAL_GRAPH::add_edges(std::initializer_list<int> sources, std::initializer_list<int> targets)
{
    for (const int from : sources)
        for (const int to : targets) add_edge(from, to);
}

// Starts from empty lists, then adds the input side, which differs by base family, and the output
// side, which is mostly shared. Inserting a call in the middle shifts the ids of all edges added
// after it.
void ALM_VIRTUAL_GRAPH::build_edges()
{
    m_num_edges = 0;
    m_adjacent_nodes.assign(NUM_TYPES, {});
    m_inv_adjacent_nodes.assign(NUM_TYPES, {});
    // The value -1 is what edge_is_possible tests for, so the table has to be filled before the
    // first add_edge.
    m_edge_ids.assign(static_cast<std::size_t>(NUM_TYPES * NUM_TYPES), -1);
    // Base family 43 gets no edges, but its lists are already sized, so walking any type finds an
    // empty list rather than an index out of range.
    if (m_base_family == 43) return;
    if (m_base_family != 29 && m_base_family != 44 && m_base_family != 52) TARVON_INTERNAL_ERROR("false");

    const std::initializer_list<int> top_arith = {V::TOP_ARITH_A, V::TOP_ARITH_B, V::TOP_ARITH_C, V::TOP_ARITH_D};
    const std::initializer_list<int> bot_arith = {V::BOT_ARITH_A, V::BOT_ARITH_B, V::BOT_ARITH_C, V::BOT_ARITH_D};
    const std::initializer_list<int> top_frac = {V::TOP_FRAC_A, V::TOP_FRAC_B, V::TOP_FRAC_C, V::TOP_FRAC_D,
                                                 V::TOP_FRAC_E};
    const std::initializer_list<int> bot_frac = {V::BOT_FRAC_A, V::BOT_FRAC_B, V::BOT_FRAC_C, V::BOT_FRAC_D,
                                                 V::BOT_FRAC_E};
    const std::initializer_list<int> lut6 = {V::LUT6_A, V::LUT6_B, V::LUT6_C, V::LUT6_D, V::LUT6_E, V::LUT6_F};

    // In this family the C and D signals of the top half pass through a switch node that either
    // LEIM of the pair can feed, so C0 reaches TOP_ARITH_A in two steps. The bottom half takes C1
    // and D1 directly.
    if (m_base_family == 44) {
        add_edges({V::LEIM_C0, V::LEIM_C1}, {V::C_SWITCH});
        add_edges({V::LEIM_D0, V::LEIM_D1}, {V::D_SWITCH});
        add_edges({V::LEIM_A, V::LEIM_B, V::C_SWITCH, V::D_SWITCH}, top_arith);
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_C1, V::LEIM_D1}, bot_arith);
        add_edges({V::LEIM_A, V::LEIM_B, V::C_SWITCH, V::D_SWITCH, V::LEIM_E}, top_frac);
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_C1, V::LEIM_D1, V::LEIM_F}, bot_frac);
        add_edges({V::LEIM_A, V::LEIM_B, V::C_SWITCH, V::D_SWITCH, V::LEIM_E}, {V::TOP_WIRELUT});
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_C1, V::LEIM_D1, V::LEIM_F}, {V::BOT_WIRELUT});
        add_edges({V::TOP_WIRELUT}, {V::FF1_D, V::FF2_D});
        add_edges({V::BOT_WIRELUT}, {V::FF4_D, V::FF5_D});
        // The six-input LUT takes C1 and D1 here, while the other families take C0 and D0.
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_C1, V::LEIM_D1, V::LEIM_E, V::LEIM_F}, lut6);
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_E}, {V::LUT8_A, V::LUT8_B, V::LUT8_E});
        add_edges({V::LEIM_C0, V::LEIM_D0}, {V::LUT8_C, V::LUT8_D});
        add_edges({V::LEIM_C1, V::LEIM_D1}, {V::LUT8_F, V::LUT8_G});
        add_edge(V::LEIM_F, V::LUT8_H);
        // The direct register inputs are C0 for the top pair and D0 for the bottom pair, not A and
        // B. fill_delay_table has no named delay for these edges, so they end up at zero through
        // its non-strict branch.
        add_edges({V::LEIM_C0}, {V::FF1_D, V::FF2_D});
        add_edges({V::LEIM_D0}, {V::FF4_D, V::FF5_D});
    } else {
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_C0, V::LEIM_D0}, top_arith);
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_C1, V::LEIM_D1}, bot_arith);
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_C0, V::LEIM_D0, V::LEIM_E}, top_frac);
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_C1, V::LEIM_D1, V::LEIM_F}, bot_frac);
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_C0, V::LEIM_D0, V::LEIM_E, V::LEIM_F}, lut6);
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_E}, {V::LUT8_A, V::LUT8_B, V::LUT8_E});
        add_edges({V::LEIM_C0, V::LEIM_D0}, {V::LUT8_C, V::LUT8_D});
        add_edges({V::LEIM_C1, V::LEIM_D1}, {V::LUT8_F, V::LUT8_G});
        add_edge(V::LEIM_F, V::LUT8_H);
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_C0, V::LEIM_D0, V::LEIM_E}, {V::TOP_WIRELUT});
        add_edges({V::LEIM_A, V::LEIM_B, V::LEIM_C1, V::LEIM_D1, V::LEIM_F}, {V::BOT_WIRELUT});
        // In family 29 both registers of a half can be reached from the wirelut and from the
        // direct LEIM. In family 52 each register has one way in: FF1 and FF4 from LEIM A and B,
        // FF2 and FF5 from the wireluts.
        if (m_base_family == 29) {
            add_edges({V::TOP_WIRELUT}, {V::FF1_D, V::FF2_D});
            add_edges({V::BOT_WIRELUT}, {V::FF4_D, V::FF5_D});
            add_edges({V::LEIM_A}, {V::FF1_D, V::FF2_D});
            add_edges({V::LEIM_B}, {V::FF4_D, V::FF5_D});
        } else {
            add_edge(V::TOP_WIRELUT, V::FF2_D);
            add_edge(V::BOT_WIRELUT, V::FF5_D);
            add_edge(V::LEIM_A, V::FF1_D);
            add_edge(V::LEIM_B, V::FF4_D);
        }
    }
    // Top-half sources drive LABOUT0 and LABOUT1, bottom-half sources LABOUT2 and LABOUT3. The
    // delay assignments in fill_delay_table follow the same split.
    add_edges({V::FF1_OUT, V::FF2_OUT}, {V::LABOUT0, V::LABOUT1});
    add_edges({V::FF4_OUT, V::FF5_OUT}, {V::LABOUT2, V::LABOUT3});
    add_edges({V::TOP_FRAC_OUT}, {V::LABOUT0, V::LABOUT1});
    add_edges({V::BOT_FRAC_OUT}, {V::LABOUT2, V::LABOUT3});
    add_edges({V::TOP_ARITH_OUT}, {V::LABOUT0, V::LABOUT1});
    add_edges({V::BOT_ARITH_OUT}, {V::LABOUT2, V::LABOUT3});
    // Family 52 ends here: its LUT6_OUT and LUT8_OUT have no fanout, and nothing drives LUT6LABOUT
    // or LUT5LABOUT.
    if (m_base_family == 52) return;
    if (m_base_family == 29) {
        // A LUT that spans the whole ALM can leave through the outputs of either half, unlike the
        // fractured outputs above.
        add_edges({V::LUT6_OUT, V::LUT8_OUT}, {V::LABOUT0, V::LABOUT1, V::LABOUT2, V::LABOUT3, V::LUT6LABOUT});
        add_edge(V::BOT_FRAC_OUT, V::LUT5LABOUT);
    } else {
        add_edges({V::LUT6_OUT, V::LUT8_OUT}, {V::LABOUT0, V::LABOUT1, V::LABOUT2, V::LABOUT3, V::LUT6LABOUT});
    }
}

// ---- MLAB map ----

void ALM_VIRTUAL_GRAPH::build_mlab_map()
{
    // Here `rows` is the number of x positions and `columns` the number of y positions, whatever
    // the names suggest. The map index is x * columns + y, so with 50 y positions the location (3,
    // 7) is entry 157.
    const int rows = m_place_info->get_num_columns();
    const int columns = m_place_info->get_num_rows();
    if (!(rows >= 0 && columns >= 0)) TARVON_INTERNAL_ERROR("num_rows >= 0 && num_cols >= 0");
    m_mlab_rows = rows;
    m_mlab_columns = columns;
    m_is_mlab.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), false);
    int mlab_columns = 0;
    for (int x = 0; x < rows; ++x) {
        bool column_has_mlab = false;
        for (int y = 0; y < columns; ++y) {
            for (const DYGR_PLACE_BLOCK& block : m_place_info->get_place_blocks_at(x, y)) {
                if (block.get_physical_implementation() != DEV_ELEMENT_MLAB_PHYS_IMPL) continue;
                m_is_mlab[static_cast<std::size_t>(x) * static_cast<std::size_t>(columns) +
                          static_cast<std::size_t>(y)] = true;
                column_has_mlab = true;
                // One MLAB block is enough to mark the location.
                break;
            }
        }
        // Counted per x position for the message alone; the map itself is per location.
        mlab_columns += column_has_mlab ? 1 : 0;
    }
    virtual_graph_stream(0) << "Found mlabs in " << mlab_columns << " different columns\n";
}

// ---- delays ----

void ALM_VIRTUAL_GRAPH::set_delays()
{
    virtual_graph_stream(0) << "ALM virtual graph: set_delays\n";
    // The slot numbers are a contract with table_at, which picks 1 for MLAB locations and 0 for
    // the rest.
    fill_delay_table((*m_delays)[0], FDI_CELL_KIND_LAB);
    fill_delay_table((*m_delays)[1], FDI_CELL_KIND_MLAB);
}

// Works in four passes: collect the named delays, write them for pairs of types, make sure each
// existing edge has one, then add the delays of multi-step paths and check signs. The later passes
// rely on the earlier ones having finished.
void ALM_VIRTUAL_GRAPH::fill_delay_table(DELAY_TABLE& table, int kind)
{
    MESSAGE_STREAM stream = virtual_graph_stream(0);
    // Undefined is not the same as zero: the checks below use is_defined() to tell a pair without
    // a delay from a free one.
    for (auto& row : table) row.fill(MINMAX_DELAY());
    // Strict mode, for families 29 and 52, turns a missing or negative delay into an internal
    // error. It is dropped below when no timing model is read.
    bool strict = m_base_family != 43 && m_base_family != 44;

    CELL_DELAYS d;
    for (std::size_t i = 0; i < 8; ++i) d.leim_to_lut[i] = MINMAX_DELAY(LEIM_LUT_DELAY_DEFAULTS[i]);
    if (FITAPI_FITCC::get_ptr_to_fitcc_env() == nullptr || m_device == 0 || m_base_family == 43) {
        strict = false;
    } else {
        const auto timing_model = TDB_TIMING_MODEL::create_default_timing_model(nullptr, 0, false);
        const auto model = FDI_TIMING_MODEL::get_timing_model(m_device, 0, timing_model->get_corner(), nullptr, nullptr,
                                                              false, false, false);
        // Binds the cell kind, so the same ids yield LAB or MLAB values depending on which table
        // is being filled.
        const auto cell = [&](int id) { return read_cell_delay(*model->get_cell_delay(id, kind), 0); };
        for (std::size_t i = 0; i < 8; ++i) d.leim_to_lut[i] = cell(LEIM_LUT_DELAY_IDS[i]);
        d.wirelut_to_ff = cell(98);
        const MINMAX_DELAY datain = cell(FDI_CELL_DELAY__DATAIN__FF__TOP);
        stream << "FDI_CELL_DELAY__LEIMA__LUT_BYPASS " << cell(FDI_CELL_DELAY__LEIMA__LUT_BYPASS) << "\n"
               << "FDI_CELL_DELAY__LEIMB__LUT_BYPASS " << cell(FDI_CELL_DELAY__LEIMB__LUT_BYPASS) << "\n"
               << "FDI_CELL_DELAY__DATAIN__FF__TOP " << datain << "\n";
        // The difference can be negative when the data-in delay is the larger one. In a strict
        // family that stops the build at the sign check unless the zero-bypass option below
        // replaces it.
        d.bypass_a = cell(FDI_CELL_DELAY__LEIMA__LUT_BYPASS) - datain;
        d.bypass_b = cell(FDI_CELL_DELAY__LEIMB__LUT_BYPASS) - datain;
        if (read_use_zero_bypass_delay(m_message_manager->config_manager())) {
            stream << "Overriding bypass delay. Set to 0.\n";
            d.bypass_a = MINMAX_DELAY::zero();
            d.bypass_b = MINMAX_DELAY::zero();
        }
        d.combout_to_leout0 = cell(103);
        d.combout_to_leout1 = cell(104);
        d.sumout_to_leout0 = cell(106);
        d.sumout_to_leout1 = cell(107);
        // These two delays are clamped here; the others reach the sign check as read, where a
        // negative value stops a strict family.
        d.combout_to_lut6out = raise_negative_to_zero(cell(225));
        d.combout_to_lut5out = raise_negative_to_zero(cell(226));
        d.ff_to_leout0 = cell(100);
        d.ff_to_leout1 = cell(101);
        stream << "leima_bypass_delay : " << d.bypass_a << "\n"
               << "leimb_bypass_delay : " << d.bypass_b << "\n"
               << "combout_to_leout0/1: " << d.combout_to_leout0 << "/" << d.combout_to_leout1 << "\n"
               << "sumout_to_leout0/1: " << d.sumout_to_leout0 << "/" << d.sumout_to_leout1 << "\n"
               << "combout_to_lut5out/lut6out: " << d.combout_to_lut5out << "/" << d.combout_to_lut6out << "\n"
               << "ff_to_leout0/1: " << d.ff_to_leout0 << "/" << d.ff_to_leout1 << "\n";
    }

    // Writes without asking whether the edge exists, so a defined entry does not prove an edge.
    // Use edge_is_possible for that question.
    const auto set = [&table](std::int64_t from, std::int64_t to, const MINMAX_DELAY& delay) {
        table[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)] = delay;
    };
    // The node type doubles as the index into leim_to_lut, which requires the LEIM types to be
    // numbered 0 to 7 in the order A, B, C0, C1, D0, D1, E, F. The delay depends on the LEIM
    // alone, not on the LUT pin it enters.
    for (const std::int64_t leim : s_leim_node_types) {
        const MINMAX_DELAY& delay = d.leim_to_lut[static_cast<std::size_t>(leim)];
        for (const std::int64_t input : s_lut_input_node_types) set(leim, input, delay);
        for (const std::int64_t wirelut : s_wirelut_node_types) set(leim, wirelut, delay);
    }
    // Covers every wirelut and register pair, including pairs from opposite halves that have no
    // edge.
    for (const std::int64_t wirelut : s_wirelut_node_types)
        for (const std::int64_t ff : s_ff_data_node_types) set(wirelut, ff, d.wirelut_to_ff);
    for (const std::int64_t ff : s_ff_data_node_types) {
        set(V::LEIM_A, ff, d.bypass_a);
        set(V::LEIM_B, ff, d.bypass_b);
    }
    set(V::TOP_FRAC_OUT, V::LABOUT0, d.combout_to_leout0);
    set(V::TOP_FRAC_OUT, V::LABOUT1, d.combout_to_leout1);
    set(V::BOT_FRAC_OUT, V::LABOUT2, d.combout_to_leout0);
    set(V::BOT_FRAC_OUT, V::LABOUT3, d.combout_to_leout1);
    // Whole-ALM LUT outputs reuse the combout delays by position within the half, so LABOUT0 and
    // LABOUT2 cost the same.
    for (const int out : {V::LUT6_OUT, V::LUT8_OUT}) {
        set(out, V::LABOUT0, d.combout_to_leout0);
        set(out, V::LABOUT2, d.combout_to_leout0);
        set(out, V::LABOUT1, d.combout_to_leout1);
        set(out, V::LABOUT3, d.combout_to_leout1);
        set(out, V::LUT6LABOUT, d.combout_to_lut6out);
    }
    set(V::TOP_ARITH_OUT, V::LABOUT0, d.sumout_to_leout0);
    set(V::TOP_ARITH_OUT, V::LABOUT1, d.sumout_to_leout1);
    set(V::BOT_ARITH_OUT, V::LABOUT2, d.sumout_to_leout0);
    set(V::BOT_ARITH_OUT, V::LABOUT3, d.sumout_to_leout1);
    set(V::BOT_FRAC_OUT, V::LUT5LABOUT, d.combout_to_lut5out);
    for (const int ff : {V::FF1_OUT, V::FF2_OUT}) {
        set(ff, V::LABOUT0, d.ff_to_leout0);
        set(ff, V::LABOUT1, d.ff_to_leout1);
    }
    for (const int ff : {V::FF4_OUT, V::FF5_OUT}) {
        set(ff, V::LABOUT2, d.ff_to_leout0);
        set(ff, V::LABOUT3, d.ff_to_leout1);
    }

    // Every existing edge needs a delay: strict families stop, the others take zero.
    bool has_undefined = false;
    const auto name = [](int type) { return std::string(to_string(static_cast<VNT>(type))); };
    for (int from = 0; from < NUM_TYPES; ++from) {
        for (const EDGE& edge : m_adjacent_nodes[static_cast<std::size_t>(from)]) {
            MINMAX_DELAY& delay = table[static_cast<std::size_t>(from)][static_cast<std::size_t>(edge.type)];
            if (delay.is_defined()) {
                stream << "ALM DELAY  " << name(from) << " -> " << name(static_cast<int>(edge.type)) << " : " << delay
                       << "\n";
                continue;
            }
            tarvon_debug_print("Undef delay for existing edge %s --> %s", name(from),
                               name(static_cast<int>(edge.type)));
            // Records the failure instead of stopping, so that the debug output lists every edge
            // without a delay before the internal error is raised.
            if (strict) {
                has_undefined = true;
            } else {
                delay = MINMAX_DELAY::zero();
            }
        }
    }
    if (has_undefined) TARVON_INTERNAL_ERROR("!alm_virtual_graph_has_some_undef_delays");

    // Closure: the fastest path (by maximum delay) between every two types joined inside the ALM.
    for (int source = 0; source < NUM_TYPES; ++source) {
        // Depth-first walk over all paths from the source, carrying the summed delay. With the
        // default delays in family 29, LEIM_C0 to TOP_WIRELUT (160) to FF1_D (0) registers 160 for
        // LEIM_C0 to FF1_D, a pair with no edge of its own.
        std::stack<std::pair<int, MINMAX_DELAY>> pending;
        pending.push({source, MINMAX_DELAY::zero()});
        while (!pending.empty()) {
            const auto [current, path_delay] = pending.top();
            pending.pop();
            for (const EDGE& edge : m_adjacent_nodes[static_cast<std::size_t>(current)]) {
                const int child = static_cast<int>(edge.type);
                // Reads the table that this loop also writes. That works because entries of real
                // edges are not replaced, so a step is still the plain edge delay whichever
                // sources were handled before.
                const MINMAX_DELAY& step = table[static_cast<std::size_t>(current)][static_cast<std::size_t>(child)];
                if (!step.is_defined()) TARVON_INTERNAL_ERROR("delays[curr][child].is_defined()");
                const MINMAX_DELAY candidate = path_delay + step;
                MINMAX_DELAY& entry = table[static_cast<std::size_t>(source)][static_cast<std::size_t>(child)];
                // A tie keeps the earlier entry. The minimum values come along with the path that
                // wins on maximum; they are not minimised separately.
                if (!entry.is_defined() || larger_max(candidate) < larger_max(entry)) {
                    // A path of several steps must not beat a direct edge. In family 29 with
                    // default delays, LEIM_A to FF1_D is 0 directly and 240 through the wirelut,
                    // so the direct entry stays.
                    if (edge_is_possible(source, child)) TARVON_INTERNAL_ERROR("!edge_is_possible(src,child)");
                    entry = candidate;
                    stream << "Register additional ALM delay: " << name(source) << " -> " << name(child) << " "
                           << candidate << "\n";
                }
                // Pushed even when the entry did not improve, so every path is followed to its
                // end. The walk therefore ends only while the type edges form no cycle; keep this
                // in mind when adding edges.
                pending.push({child, candidate});
            }
        }
    }

    // The sign check comes after the closure so that it also covers summed paths.
    for (int from = 0; from < NUM_TYPES; ++from) {
        for (int to = 0; to < NUM_TYPES; ++to) {
            MINMAX_DELAY& delay = table[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)];
            if (!delay.is_defined() || smaller_min(delay) >= 0) continue;
            if (strict) {
                const std::string message =
                    safe_sprintf("ALM GRAPH has negative delays from %s to %s", name(from), name(to));
                TARVON_INTERNAL_ERROR(message.c_str());
            }
            // Drops the entire delay, maximum values included, not just the negative field.
            delay = MINMAX_DELAY::zero();
        }
        // No type may have a delay to itself.
        if (table[static_cast<std::size_t>(from)][static_cast<std::size_t>(from)].is_defined())
            TARVON_INTERNAL_ERROR("!delay.is_defined()");
    }
}

// Each index is range-checked by at(), which throws on a bad one. The result refers into the
// graph's own table and is undefined for types that are not joined, so callers need to test
// is_defined() where that can happen.
const MINMAX_DELAY& ALM_VIRTUAL_GRAPH::get_delay(int table, int from, int to) const
{
    return (*m_delays)
        .at(static_cast<std::size_t>(table))
        .at(static_cast<std::size_t>(from))
        .at(static_cast<std::size_t>(to));
}

// ---- per connection ----

void ALM_VIRTUAL_GRAPH::prepare_connection(ALM_VIRTUAL_ID source, ALM_VIRTUAL_ID sink,
                                           const ROUTED_INPUTS* routed_inputs, const LEIM_UNROUTED_TEST& leim_unrouted)
{
    // The parameter is a pointer, but null is not accepted: it raises an internal error before any
    // mask is touched.
    if (routed_inputs == nullptr) TARVON_INTERNAL_ERROR("netlist");
    // Starts from a fresh mask, so no restriction from the previous connection carries over.
    EDGE_MASK mask;
    // Takes the mask as const and runs before the sink rules, so the report shows it before they
    // narrow it.
    report_source_alm(source, mask, routed_inputs);
    update_sink_alm_mask(sink, mask, routed_inputs, leim_unrouted);
    // Replaces the default mask in one step once the sink rules are complete. Searches read this
    // member, so the call belongs between searches, not during one.
    m_default_mask = mask;
}

}  // namespace TARVON
