#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fitter/h/tarvon_edge_types_export.h"
#include "fitter/tarvon/h/tarvon_alm_virtual_nodes.h"
#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_node_types.h"
#include "host/netlist/h/a2c_interface.h"
#include "kcore/h/ktl_dense_hash.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class DYGR_PLACE_INFO;
class PLACE_DB;
class U2B2_TIMING_UTIL;

namespace TARVON {

class DYGR_UTIL;
class ROUTER_SERVICES;
class MESSAGE_STREAM;

// The cell pin a terminal stands for and its delay from (or to) the LAB_RE the route reaches; type
// UNDEFINED with zero delay when the terminal keeps its LAB_RE.
struct VIRTUAL_TERMINAL {
    std::int64_t type = VNT::UNDEFINED;
    MINMAX_DELAY delay = MINMAX_DELAY::zero();
};

// The six atoms of an ALM by fragment: 0 top LUT, 1 FF1, 2 FF2, 3 bottom LUT, 4 FF4, 5 FF5; null
// where empty.
using ALM_ATOMS = std::array<const CDB_ATOM_NODE*, 6>;
using ALM_MASK_DB = KTL::DENSE_HASH<std::tuple<int, int, int>, EDGE_MASK>;

// A LUT data input (DATAA to DATA_IN), the inputs the ALM's masks and sink rules are about.
bool is_alm_data_input(const CDB_ATOM_ITERM* iterm);

// The pins inside every ALM of the device as one small graph over node types, the same for every ALM
// of a base family, plus edge masks that switch type edges off for one ALM. A node is a packed 32-bit
// id (x, y, ALM index, type), so the whole device's nodes cost no memory.
//
// Built once per owning graph on one thread. Afterwards every query only reads, except
// prepare_connection (the default mask) and the mask db, which the owner changes between searches.
class ALM_VIRTUAL_GRAPH final : public ALM_VIRTUAL_NODES {
public:
    static constexpr int NUM_TYPES = VIRTUAL_NODE_TYPE::size();
    static constexpr int NUM_FRAGMENTS = 6;
    struct EDGE {
        std::int64_t type;
        std::int16_t id;
    };
    using DELAY_TABLE = std::array<std::array<MINMAX_DELAY, NUM_TYPES>, NUM_TYPES>;

    // `util` may be null only where no device is loaded; `message_manager` is kept, not owned.
    ALM_VIRTUAL_GRAPH(const DYGR_UTIL* util, ROUTER_SERVICES* message_manager);
    ~ALM_VIRTUAL_GRAPH() override;
    ALM_VIRTUAL_GRAPH(const ALM_VIRTUAL_GRAPH&) = delete;
    ALM_VIRTUAL_GRAPH& operator=(const ALM_VIRTUAL_GRAPH&) = delete;

    // ---- ids and types ----
    static ALM_VIRTUAL_ID get_virtual_node_id(int x, int y, int alm_id, int type);
    static int get_node_type(ALM_VIRTUAL_ID id);
    static bool is_cell_input(ALM_VIRTUAL_ID id);
    static bool is_cell_output(ALM_VIRTUAL_ID id);
    static bool is_lut6_virtual_sink(ALM_VIRTUAL_ID id);
    int get_node_type_of_lab_index(int lab_index) const;
    static int get_leim_type_of_port(KSYM port);
    bool is_ff_bypass_leim(int leim_type) const;
    bool is_mlab(int x, int y) const;
    bool is_mlab_node(ALM_VIRTUAL_ID id) const;
    int get_base_family() const { return m_base_family; }
    bool virtual_nodes_on() const { return m_enable_virtual_nodes; }

    // ---- edges and masks ----
    std::size_t get_num_edges() const { return m_num_edges; }
    std::int16_t get_edge_id(int a, int b) const;
    bool edge_is_possible(int a, int b) const { return get_edge_id(a, b) != -1; }
    bool is_edge_enabled(const EDGE_MASK& mask, int a, int b) const;
    EDGE_MASK get_mask(ALM_VIRTUAL_ID id) const;
    const EDGE_MASK& get_default_mask() const { return m_default_mask; }
    void set_mask_db(ALM_MASK_DB mask_db) { m_mask_db = std::move(mask_db); }
    void get_adjacent_nodes(const EDGE_MASK& mask, int type, std::vector<int>& result) const;
    void get_inv_adjacent_nodes(const EDGE_MASK& mask, int type, std::vector<int>& result) const;
    int get_num_adjacent_nodes(const EDGE_MASK& mask, int type) const;
    int get_num_inv_adjacent_nodes(const EDGE_MASK& mask, int type) const;

    // Mask rules: a missing type edge is skipped.
    void disable_edge(EDGE_MASK& mask, int from, int to) const;
    void disable_edges(EDGE_MASK& mask, std::span<const std::int64_t> from, std::span<const std::int64_t> to) const;
    void disable_node(EDGE_MASK& mask, int type) const;
    void disable_nodes(EDGE_MASK& mask, std::span<const std::int64_t> types) const;
    void disable_fanins_except(EDGE_MASK& mask, int node, int kept_source) const;
    void disable_partner_switch_edge(EDGE_MASK& mask, int leim) const;
    // Pins the listed LEIMs to the LUT inputs they feed now: signals may swap among them only.
    void restrict_leim_rotations(const ALM_ATOMS& atoms, std::vector<KSYM> leims, KSYM mode, EDGE_MASK& mask) const;
    // The inputs of this ALM must keep the LEIMs they use now.
    bool is_input_rotation_restricted(int x, int y, int alm) const;
    bool is_wirelut_enabled(const CDB_ATOM_NODE* atom) const;
    void report_source_alm(ALM_VIRTUAL_ID source, const EDGE_MASK& mask, const ROUTED_INPUTS* routed_inputs) const;
    void print_mask_edges(const EDGE_MASK& mask, MESSAGE_STREAM& stream) const;
    void update_sink_alm_mask(ALM_VIRTUAL_ID sink, EDGE_MASK& mask, const ROUTED_INPUTS* routed_inputs,
                              const LEIM_UNROUTED_TEST& leim_unrouted) const;

    // ---- the fit router's masks ----
    // LAB index of the LAB routing element the port map assigns to an input, -1 when none.
    using PORTMAP_LAB_INDEX = std::function<int(const CDB_ATOM_ITERM*)>;
    // Per ALM key (a virtual id whose type bits are ignored), in the given order, a mask narrowed from all
    // edges by compute_sink_alm_mask. `routed_inputs` are the inputs the fit router routes.
    ALM_MASK_DB compute_sink_alm_masks(const std::vector<ALM_VIRTUAL_ID>& alm_keys, const ROUTED_INPUTS& routed_inputs,
                                       const LEIM_UNROUTED_TEST& leim_unrouted,
                                       const PORTMAP_LAB_INDEX& portmap_lab_index) const;
    // Narrows the mask of one sink ALM for a whole-netlist route; consumes the "DEDICATED_DISABLE" marks of
    // the ALM's atoms.
    void compute_sink_alm_mask(ALM_VIRTUAL_ID alm_id, EDGE_MASK& mask, const ROUTED_INPUTS& routed_inputs,
                               const LEIM_UNROUTED_TEST& leim_unrouted,
                               const PORTMAP_LAB_INDEX& portmap_lab_index) const;

    // ---- atoms ----
    ALM_ATOMS get_alm_atoms(int x, int y, int alm) const;
    // The LUT mode symbol of the ALM's LUTs (the bottom LUT's answer wins), null without LUTs.
    KSYM get_alm_mode(const ALM_ATOMS& atoms) const;
    const CDB_ATOM_ITERM* find_iterm_by_cell_port(const CDB_ATOM_NODE* atom, KSYM port) const;
    // Whether the register's DATA_IN needs a route into the ALM: it has no source, its source is not one of
    // the ALM's two LUTs, or it is fed by one of them and is among the routed inputs. False for a null atom,
    // a non-register or a register without DATA_IN.
    static bool ff_needs_routing(const CDB_ATOM_NODE* ff, const ALM_ATOMS& atoms, const ROUTED_INPUTS& routed_inputs);
    int get_iterm_node_type(int subloc, const CDB_ATOM_ITERM* iterm, KSYM mode) const;
    int get_oterm_node_type(int subloc, const CDB_ATOM_OTERM* oterm, KSYM mode) const;

    // ---- delays and terminals ----
    // Delay of the type edge (or fastest two-step path) from -> to; table 0 LAB, 1 MLAB.
    const MINMAX_DELAY& get_delay(int table, int from, int to) const;
    VIRTUAL_TERMINAL get_virtual_sink(const CDB_ATOM_ITERM* iterm, int lab_index, const std::string& tlp_name) const;
    VIRTUAL_TERMINAL get_virtual_source(const CDB_ATOM_OTERM* oterm, int lab_index, const std::string& tlp_name) const;
    MINMAX_DELAY get_iterm_delay(const CDB_ATOM_ITERM* iterm, bool through_wirelut, int lab_index) const;
    MINMAX_DELAY get_oterm_delay(const CDB_ATOM_OTERM* oterm, int lab_index) const;
    MINMAX_DELAY get_delay_to_lab_re(ALM_VIRTUAL_ID id, int lab_index) const;
    MINMAX_DELAY get_edge_delay(ALM_VIRTUAL_ID curr, ALM_VIRTUAL_ID child, bool through_wirelut) const;

    // ---- ALM_VIRTUAL_NODES ----
    bool is_virtual(ALM_VIRTUAL_ID id) const override { return ALM_ID::is_virtual(id); }
    ALM_NODE_KIND get_node_kind(ALM_VIRTUAL_ID id) const override;
    void get_fanouts(ALM_VIRTUAL_ID id, std::vector<ALM_VIRTUAL_ID>& result) const override;
    void get_fanins(ALM_VIRTUAL_ID id, std::vector<ALM_VIRTUAL_ID>& result) const override;
    std::string get_node_name(ALM_VIRTUAL_ID id) const override;
    std::pair<int, int> get_xy(ALM_VIRTUAL_ID id) const override
    {
        return {ALM_ID::get_xlow(id), ALM_ID::get_ylow(id)};
    }
    int get_location_index(ALM_VIRTUAL_ID id) const override;
    bool is_wirelut_node(ALM_VIRTUAL_ID id) const override;
    bool is_lab_re_node(ALM_VIRTUAL_ID id) const override;
    ALM_VIRTUAL_ID get_lab_re_node_id(int x, int y, int alm_id, int lab_index) const override;
    KSYM get_port_name(int lab_index) const override;
    // Cell port of a LAB_RE's node type: a LEIM input or a LAB output of the ALM.
    static KSYM port_name_of_type(int base_family, int type);
    MINMAX_DELAY get_edge_delay(ALM_VIRTUAL_ID from, ALM_VIRTUAL_ID to) const override
    {
        return get_edge_delay(from, to, false);
    }
    ALM_VIRTUAL_ID get_twin_lut6_virtual_sink(ALM_VIRTUAL_ID sink) const override;
    std::optional<ALM_TERMINAL> get_virtual_sink(const CDB_ATOM_ITERM* iterm, int x, int y, int lab_index,
                                                 const std::string& tlp_name) const override;
    std::optional<ALM_TERMINAL> get_virtual_source(const CDB_ATOM_OTERM* oterm, int x, int y, int lab_index,
                                                   const std::string& tlp_name) const override;
    bool enters_register_directly(const CDB_ATOM_ITERM* iterm, int lab_index) const override;
    void prepare_connection(ALM_VIRTUAL_ID source, ALM_VIRTUAL_ID sink, const ROUTED_INPUTS* routed_inputs,
                            const LEIM_UNROUTED_TEST& leim_unrouted) override;

private:
    // One sink ALM as its rules see it.
    struct SINK_ALM_CONTEXT {
        int x;
        int y;
        int alm;
        const ALM_ATOMS& atoms;
        KSYM mode;
        const LEIM_UNROUTED_TEST& leim_unrouted;
        MESSAGE_STREAM& stream;
    };
    // Sink rules shared by the incremental and the fit router: LUT mode; occupancy (the rows for absent
    // atoms only with `with_absent_rows`); one input that keeps its routing (`fit_router`: quick feedback
    // needs base family 52 and a constant input is handled before, through the port map).
    void apply_sink_mode_rules(EDGE_MASK& mask, KSYM mode) const;
    void apply_sink_occupancy_rules(EDGE_MASK& mask, const ALM_ATOMS& atoms, bool with_absent_rows) const;
    void apply_preserved_input_rules(EDGE_MASK& mask, const SINK_ALM_CONTEXT& alm, int fragment,
                                     const CDB_ATOM_ITERM* iterm, const A2C_MAPPING& mapping, bool fit_router) const;
    // The fit router's own rules.
    void disable_constant_input(EDGE_MASK& mask, const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm,
                                const PORTMAP_LAB_INDEX& portmap_lab_index, MESSAGE_STREAM& stream) const;
    void apply_leim_sharing_rules(EDGE_MASK& mask, const SINK_ALM_CONTEXT& alm) const;
    void apply_alm_optimization_rules(EDGE_MASK& mask, const SINK_ALM_CONTEXT& alm,
                                      const ROUTED_INPUTS& routed_inputs) const;
    void clear_dedicated_disable_marks(const ALM_ATOMS& atoms) const;

    void read_options();
    void build_edges();
    void add_edges(std::initializer_list<int> sources, std::initializer_list<int> targets);
    void add_edge(int from, int to);
    void set_delays();
    void fill_delay_table(DELAY_TABLE& table, int kind);
    void build_mlab_map();
    bool is_optimisable(const CDB_ATOM_NODE* atom) const;
    const DELAY_TABLE& table_at(int x, int y) const { return (*m_delays)[is_mlab(x, y) ? 1 : 0]; }
    void list_edges(const std::vector<EDGE>& edges, const EDGE_MASK& mask, std::vector<int>& result) const;
    MESSAGE_STREAM virtual_graph_stream(std::int64_t condition) const;
    // "<side> ALM Atoms ( ... )" and per fragment its name, the LUT mode and `terminals` of its atom.
    void report_alm_atoms(MESSAGE_STREAM& stream, std::string_view side, const ALM_ATOMS& atoms, KSYM mode,
                          const std::function<void(const CDB_ATOM_NODE*)>& terminals) const;

    std::vector<std::vector<EDGE>> m_inv_adjacent_nodes;
    std::vector<std::vector<EDGE>> m_adjacent_nodes;
    // The id of the edge between two types (-1: none), by source type * NUM_TYPES + target type: the masks of a
    // whole design ask for millions of them, each a scan of the source's list before.
    std::vector<std::int16_t> m_edge_ids;
    std::uint64_t m_num_edges = 0;
    EDGE_MASK m_default_mask;
    ALM_MASK_DB m_mask_db;
    // [0] LAB locations, [1] MLAB locations; on the heap: 2 x 71 x 71 delays.
    std::unique_ptr<std::array<DELAY_TABLE, 2>> m_delays;
    std::vector<bool> m_is_mlab;
    int m_mlab_rows = 0;
    int m_mlab_columns = 0;
    ROUTER_SERVICES* m_message_manager;
    const DYGR_UTIL* m_util;
    int m_family = 29;
    int m_base_family = 29;
    int m_device = 0;
    std::unique_ptr<U2B2_TIMING_UTIL> m_u2b2_timing_util;
    const DYGR_PLACE_INFO* m_place_info = nullptr;
    const PLACE_DB* m_place_db = nullptr;
    bool m_enable_virtual_nodes = false;
    bool m_use_mask_db = false;
    bool m_check_tdb = true;
    bool m_check_a2c_constraints = true;
    bool m_use_lblk = true;
    bool m_enable_input_rotation = false;
    bool m_enable_input_rotation_for_ff = false;
    bool m_enable_input_rotation_for_lut = false;
    bool m_enable_output_rotation = false;
    bool m_enable_output_rotation_for_ff = false;
    bool m_enable_output_rotation_for_lut = false;
    bool m_sink_alm_optimization = false;
    int m_num_alm_input_lab_res = 0;
    int m_last_lab_re_index = 0;
    int m_num_alms_per_lab = 10;
};

}  // namespace TARVON
