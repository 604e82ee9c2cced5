#pragma once
// The optimiser's model of the design for one optimiser call: the host contexts every algorithm needs,
// the call's strategy and options, the timing facade, a few switches read once, and the design-wide
// tables built at construction (I/O pin locations, placer kelo registers, dont-touch atoms, unmodifiable
// LABs). Reached through FENRO_DESIGN::Get(); created by fenro_create_design, removed by
// fenro_delete_design. Used on the thread of the call only; parallel loops only read it.

#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_float_bbox.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/device/h/dev_constants.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/timing/h/tdc_clock_util.h"
#include "kcore/h/ktl_enum_type.h"
#include "kcore/h/ktl_hash_set_lite_sys.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_ITERM;
class CDB_ATOM_LOGICAL_PORT;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class DYGR_DIE_INFO;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_INFO;
class FITCC_DESIGN;
class FITCC_ENV;
class TDB_EDGE;
class TDB_NODE;
class FMAIN_LAB_MANAGER;
class FMAIN_VPR_FACADE;
class HDB_INSTANCE_NAME;
class LBLK_LAB;
class LBLK_TX_ON_ATOMS;
struct FMAIN_XACTO_BOX;
namespace KELO
{
class UTIL;
}

// Host numbers the queries compare against.
constexpr int FENRO_FF_PARAM_FLAG5 = 5;            // register boolean parameter 5
constexpr int FENRO_FF_PARAM_PULSE_WIDTH = 73;     // register enumerated parameter 73
constexpr int FENRO_TIMING_DONT_TOUCH_LENIENT = 4; // timing dont-touch reason that only strict queries count

// Internal families whose ALEs pair each LUT with its registers (28, 29, 44, 52 and 67).
constexpr bool fenro_is_alm_family(DEV_FAMILY_ENUM family)
{
    return family == 28 || family == 29 || family == 44 || family == 52 || family == 67;
}

// Where a kelo-marked register sits (get_kelo_reg_kind).
enum FENRO_KELO_REG_KIND : int
{
    FENRO_KELO_NONE = 0,
    FENRO_KELO_LAB_LEIM = 1,
    FENRO_KELO_WB_LEIM = 2,
    FENRO_KELO_IO_LEIM = 3,
    FENRO_KELO_LAB_KELO = 4,
    FENRO_KELO_WIRE = 5,
};

class FENRO_DESIGN
{
public:
    FENRO_DESIGN(FENRO_STRATEGY_TYPE strategy, FENRO_OPTIONS options);
    ~FENRO_DESIGN();
    FENRO_DESIGN(const FENRO_DESIGN&) = delete;
    FENRO_DESIGN& operator=(const FENRO_DESIGN&) = delete;

    // The design of the running call; null outside one.
    static FENRO_DESIGN* Get();

    // ---- modifiability ----
    bool is_dont_touch(const CDB_ATOM_NODE* atom, const FENRO_DONT_TOUCH_QUERY& query, const char** reason,
                       std::uint64_t* tolerated_flags) const;
    bool is_atom_modifiable(const CDB_ATOM_NODE* atom, bool check_a2c, bool check_kelo, bool check_flag5) const;
    bool is_atom_lab_modifiable(const CDB_ATOM_NODE* atom) const;
    bool is_unmodifiable_lab(int lab_key) const { return m_unmodifiable_labs.contains(lab_key); }
    // ---- LAB legality ----
    // The host checker on the transaction; a legal placement of a LAB (not -1) must also be accepted by the
    // LAB manager.
    bool apply_lab(LBLK_LAB& checked, const LBLK_TX_ON_ATOMS& transaction, int lab) const;
    // Whether the LAB's atoms are legal where they are. Not-modifiable LABs, LABs holding a LUT RAM and a
    // design without a LAB model are legal. Dump mode 0 is silent; 2 reports and, for an illegal LAB, prints
    // its slots and checker result and writes lab<N>.json (N counted across the process); 3 does that
    // always; other values only report.
    bool is_lab_legal(int lab, int dump_mode) const;
    // Every LAB of the LAB model checked with dump mode 2, all of them even after a failure; true without a
    // LAB model.
    bool all_labs_legal() const;

    // ---- post-route preparations (the LAB model is the placer's cluster view) ----
    // The registers of valid LABs left by the router as duplicates (a path of more than 9 characters ending
    // in "DUPLICATE"), in LAB and position order.
    std::vector<CDB_ATOM_NODE*> collect_router_duplicates() const;
    // Locks every atom fed by a global signal (input kind neither 0 nor 3) into the box of the located LABs
    // that signal's source feeds (constraint source 15).
    void infer_clock_region_constraints() const;
    // x * 65536 + y of the atom's placement location; the atom must be placed.
    int get_lab_location_key(const CDB_ATOM_NODE* atom) const;

    // Same-clock domains unlikely to meet their constraint (the per-domain algorithms leave them out).
    void GetTimingOptSkipDomains(std::set<TDC_INCR_WNS_DOMAIN>& out) const;

    // ---- kelo registers ----
    bool is_kelo_reg(const CDB_ATOM_NODE* atom) const;
    bool is_placer_kelo_ff(const CDB_ATOM_NODE* atom) const;
    bool is_alm_ff(const CDB_ATOM_NODE* atom) const;
    // A kelo site: a flagged routing gid or a LAB kelo placement gid.
    bool is_kelo_gid(int gid) const;
    bool is_lab_kelo_location(int location) const;
    int get_kelo_reg_kind(const CDB_ATOM_NODE* atom) const;
    // The atom's clock-skew cell kind (a FENRO_CELL_MODE value; first match wins): LUT RAM, RAM, MAC and
    // floating-point MAC blocks; bypassed registers; registers that are not kelo registers; then the kelo
    // register's site kind (INVALID_FENRO_CELL_MODE for an unknown site and for other atoms).
    std::uint8_t ComputeCellMode(const CDB_ATOM_NODE* atom) const;
    // The terminals behind `iterm` past routing pipeline registers (breadth first, through their Q fanouts);
    // false when more than `limit` are met or a terminal is reached twice (`out` holds what was found).
    bool collect_real_sinks(CDB_ATOM_ITERM* iterm, std::vector<CDB_ATOM_ITERM*>& out, unsigned limit) const;
    // The registers launching the paths into `node`: a depth-first trace back over fanin edges that stops at
    // nodes already in `visited`, at keepers and at the nodes of a register that is not a bypass register
    // (appended to `registers`); every other atom it passes is added to `crossed`.
    void CollectFaninRegisters(const TDB_NODE* node, std::vector<const CDB_ATOM_NODE*>& registers,
                               KTL_HASH_SET_LITE<int>& visited, KTL_HASH_SET_LITE<const CDB_ATOM_NODE*>& crossed) const;

    // ---- packing and positions ----
    // ALE positions of the registers that can take the output of the LUT at ALE position 0 or 3.
    void get_lut_ff_positions(const CDB_ATOM_OTERM* lut_output, int lut_frag, int* first, int* second) const;
    // The same in LAB positions, for the LUT at LAB position `lut_slot`.
    void get_lut_ff_slots(const CDB_ATOM_OTERM* lut_output, int lut_slot, int* first, int* second) const;
    int num_connected_lut_inputs(const CDB_ATOM_NODE* atom) const;
    // The register's pulse-width parameter; TDC_PULSE_WIDTH_NONE when it has none.
    KTL_ENUM_TYPE<TDC_PULSE_WIDTH_ENUM> get_ff_pulse_width(const CDB_ATOM_NODE* ff) const;

    // A register fed on its data input by the LUT that shares its ALE, in a register position of that LUT.
    // With `strict`, a LUT in a chain counts only through its sum output.
    bool is_packed_register_input(const CDB_ATOM_ITERM* iterm, bool strict) const;
    // A register packed with its driving LUT, or a LUT packed with a register it feeds.
    bool is_packed_lut_ff(const CDB_ATOM_NODE* atom) const;
    // By pre-route location: a register's LUT driving its data input from the same (x, y), or a LUT's register
    // it feeds on the data input at the same (x, y); null otherwise.
    static CDB_ATOM_NODE* get_packed_partner(const CDB_ATOM_NODE* atom);

    // ---- clock cycles ----
    // The register's count in the domain's attribute, else the domain's count read back at construction,
    // else 0.
    int get_ccycle(const CDB_ATOM_NODE* reg, int domain) const;
    // Stores `count` (or, with `accumulate`, the register's present count plus 1) in the domain's
    // attribute, made on first use, and raises the domain's maximum.
    void update_ccycle_count(const CDB_ATOM_NODE* reg, int domain, int count, bool accumulate);
    // The "fenro_hf_cnt" attribute, made on first use; the design owns it.
    AMM_ATOM_ATTR_SPARSE<int>& hf_cnt_attr();

    // ---- locations ----
    // The pin location recorded at construction for a terminal of an I/O atom; false (-1, -1) without a
    // placer facade or for a terminal not recorded.
    bool get_io_pin_location(const void* terminal, int& x, int& y) const;
    // The recorded pin location, else the atom's estimated placement, else the x, y of its placement block.
    bool get_term_xy(const CDB_ATOM_ITERM* iterm, int& x, int& y) const;
    bool get_term_xy(const CDB_ATOM_OTERM* oterm, int& x, int& y) const;
    std::string get_location_name(int location) const;
    // The mean location of the leaf terminals below a hierarchy port; false (0, 0) when there is none or a
    // leaf has no usable location.
    bool get_hier_iterm_location(const CDB_ATOM_ITERM* port, float& x, float& y) const;
    // Marks the tiles where a LUT RAM has its estimated placement; built once.
    void build_lutram_grid();
    // nx rows of ny bytes, empty until built.
    const std::vector<std::vector<std::uint8_t>>& get_lutram_grid() const { return m_lutram_grid; }
    // Whether a location may take logic, by its physical type: a LAB cell location, or an MLAB one that holds no
    // LUT RAM (the LUT RAM grid is built on first use).
    bool is_usable_location(int x, int y);

    // Moves the atom's estimated coordinates (not in Pre APL-BLE; nothing at all when unforced and already
    // there) and re-estimates its edges.
    void set_atom_xy(CDB_ATOM_NODE* atom, int x, int y, bool force) const;
    // A LUT the LAB model holds as half of an SLM pair; false without a LAB model.
    bool lut_is_slm(const CDB_ATOM_NODE* atom) const;

    // ---- location constraints ----
    bool get_location_constraint_box(const CDB_ATOM_NODE* atom, int& x_min, int& y_min, int& x_max, int& y_max) const;
    // The box of the atom's locked location assignment alone (a region does not count); -1 corners without one.
    bool get_locked_constraint_box(const CDB_ATOM_NODE* atom, int& x_min, int& y_min, int& x_max, int& y_max) const;
    // Adds the constraint box's four corners to `box`.
    bool get_location_constraint_corners(const CDB_ATOM_NODE* atom, FENRO_FLOAT_BBOX& box) const;
    bool have_compatible_location_constraints(const CDB_ATOM_NODE* atom, const CDB_ATOM_NODE* other, bool other_is_lut,
                                              bool ignore_unconstrained) const;

    // ---- terminals ----
    CDB_ATOM_ITERM* get_iterm(const CDB_ATOM_LOGICAL_PORT& port) const;
    // The atom's input of the same port type as `old_iterm` (for a register, of the type it is used as).
    CDB_ATOM_ITERM* find_matching_iterm(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* old_iterm) const;
    // The combinational output when it is the only driving output or none drives; else null.
    static CDB_ATOM_OTERM* single_comb_out(const CDB_ATOM_NODE* atom);
    // The only output with fanout; null when none or several drive.
    CDB_ATOM_OTERM* single_oterm(const CDB_ATOM_NODE* atom) const;
    // The terminal's atom, then the atoms of the routing-register chain that starts at the terminal (LAB
    // kelo sites end it), breadth first.
    void collect_kelo_chain_atoms(const CDB_ATOM_ITERM* iterm, std::vector<CDB_ATOM_NODE*>& out) const;

    // ---- names ----
    // The timing node's name; else the atom's hierarchy path, followed by "/" and the port name unless the
    // atom is a hierarchy node.
    std::string get_iterm_name(const CDB_ATOM_ITERM* iterm) const;
    // The same for an output; "NewLut" for null.
    std::string get_oterm_name(const CDB_ATOM_OTERM* oterm) const;

    // ---- dumps ----
    // Writes the atom netlist to the file with the host's atom dumper (parameters and fanout included).
    void dump_atom_netlist(const char* file_name) const;

    // ---- routing preservation (placement fix-up runs only) ----
    // Vetoes routing preservation at the atom's placement location when it is a candidate.
    void veto_routing_preservation(const CDB_ATOM_NODE* atom) const;
    // The same for every register or LUT driving the atom from a modifiable LAB.
    void veto_fanin_routing_preservation(const CDB_ATOM_NODE* atom) const;

    // ---- design-level repairs ----
    // The register at the partner position of the register's ALE half; null for other atoms, an atom
    // outside the LAB positions, or an empty partner position.
    CDB_ATOM_NODE* get_partner_register(const CDB_ATOM_NODE* atom) const;
    // Merges the register into its partner when both drive through one output and are fed by the same
    // drivers on every input: the loads move to the partner and the register is deleted, through the edit
    // layer. False, with nothing changed, for anything else.
    bool merge_duplicate_atom(CDB_ATOM_NODE* atom);
    // Disables the dedicated connection from a register into its partner's data input (a partner with a
    // pulse width) where the previous compile mapped that input (fenro_infer_dedicated_disable).
    void infer_dedicated_disable() const;
    // Paired registers fed by one synchronous-data driver: both dedicated connections end disabled when one
    // was (fenro_repair_sdata_dedicated_disable).
    void repair_sdata_dedicated_disable() const;
    // The LABs' atoms take their LAB's location as estimated coordinates; after clustering (strategy 2) the
    // LAB first moves to the mean of its placed atoms. Nothing in strategies 1 and 16.
    void sync_cluster_locations(FENRO_STRATEGY_TYPE strategy) const;
    // The end of a placement fix-up: the atoms of modifiable LABs move to the sites of their positions at
    // the LAB's location, routing preservation is vetoed where placement changed (with a full reroute, also
    // in unmodifiable LABs and LABs holding a LUT RAM), then pulse widths and dedicated connections are
    // repaired.
    void invalidate_unmodifiable_labs() const;

    // ---- members read by the algorithms ----
    FENRO_STRATEGY_TYPE get_strategy() const { return m_strategy; }
    const FENRO_OPTIONS& get_options() const { return m_options; }
    DEV_FAMILY_ENUM get_internal_family_enum() const { return m_internal_family; }
    DEV_FAMILY_ENUM get_base_family_enum() const { return m_base_family; }
    FENRO_TDB_API* get_tdb() const { return m_tdb.get(); }
    FMAIN_LAB_MANAGER* get_lab_mgr() const { return m_lab_mgr; }
    FMAIN_VPR_FACADE* get_vpr_facade() const { return m_vpr_facade; }
    FITCC_ENV* get_fitcc_env() const { return m_fitcc_env; }
    FITCC_DESIGN* get_fitcc_design() const { return m_fitcc_design; }
    CDB_CHIP_DB_ENTRY* get_chip_db_entry() const { return m_chip_db_entry; }
    CDB_ATOM_NETLIST* get_atom_netlist() const { return m_atom_netlist; }
    AMM_ATOM_MOD_UTILITY* get_amu_util() const { return m_amu_util; }
    const DYGR_PLACE_INFO* get_place_info() const { return m_place_info; }
    const DYGR_ROUTE_INFO* get_route_info() const { return m_route_info; }
    const DYGR_DIE_INFO* get_die_info() const { return m_die_info; }
    bool use_vcm() const { return m_use_vcm; }
    bool has_placer() const { return m_has_placer; }
    bool has_pr_partition() const { return m_has_pr_partition; }
    bool disable_retime_in_pr() const { return m_disable_retime_in_pr; }
    bool ccycle_hybrid_retiming() const { return m_ccycle_hybrid_retiming; }
    bool ccycle_report() const { return m_ccycle_report; }
    bool is_place_fixup() const { return m_is_place_fixup; }
    bool full_reroute() const { return m_full_reroute; }
    bool rfpar_enabled() const { return m_rfpar_enabled; }
    bool core_kelo_family() const { return m_core_kelo_family; }
    int max_lut_inputs() const { return m_max_lut_inputs; }
    const std::unordered_set<const CDB_ATOM_NODE*>& placer_kelo_regs() const { return m_placer_kelo_regs; }
    const std::unordered_set<const CDB_ATOM_NODE*>& mixed_fanout_atoms() const { return m_mixed_fanout_atoms; }
    const std::unordered_set<int>& unmodifiable_labs() const { return m_unmodifiable_labs; }
    const std::unordered_map<const void*, std::pair<int, int>>& io_pin_locs() const { return m_io_pin_locs; }
    const std::map<int, int>& ccycle_per_domain() const { return m_ccycle_per_domain_map; }
    const std::map<int, int>& max_ccycle_per_domain() const { return m_max_ccycle_per_domain_map; }

private:
    friend FENRO_DESIGN* fenro_create_design(FENRO_STRATEGY_TYPE, const FENRO_OPTIONS&);
    friend void fenro_delete_design();

    void record_io_pin_locations();
    void collect_placer_kelo_regs();
    void collect_mixed_fanout_atoms();
    void collect_unmodifiable_labs();
    void load_ccycle_counts();
    void store_ccycle_counts() const;
    int lab_key_of(const CDB_ATOM_NODE* atom) const;
    bool get_term_xy(const void* terminal, const CDB_ATOM_NODE* atom, int& x, int& y) const;
    bool refused_by_rule_checker(const CDB_ATOM_NODE* atom, const FENRO_DONT_TOUCH_QUERY& query, const char** reason,
                                 std::uint64_t* tolerated_flags) const;
    bool in_pr_partition(const CDB_ATOM_NODE* atom) const;

    static std::unique_ptr<FENRO_DESIGN> s_design;

    AMM_ATOM_MOD_UTILITY* m_amu_util = nullptr;
    std::unique_ptr<FENRO_TDB_API> m_tdb;
    FMAIN_LAB_MANAGER* m_lab_mgr = nullptr;
    CDB_CHIP_DB_ENTRY* m_chip_db_entry = nullptr;
    CDB_ATOM_NETLIST* m_atom_netlist = nullptr;
    FMAIN_VPR_FACADE* m_vpr_facade = nullptr;
    FITCC_ENV* m_fitcc_env = nullptr;
    FITCC_DESIGN* m_fitcc_design = nullptr;
    std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>> m_hf_cnt_attr;
    std::map<int, std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>>> m_ccycle_attr_per_domain_map;
    std::map<int, int> m_max_ccycle_per_domain_map;
    std::map<int, int> m_ccycle_per_domain_map;
    std::vector<std::vector<std::uint8_t>> m_lutram_grid;
    bool m_is_place_fixup = false;
    bool m_full_reroute = false;
    bool m_rfpar_enabled = false;
    bool m_core_kelo_family = false;
    bool m_has_pr_partition = false;
    bool m_has_placer = false;
    bool m_disable_retime_in_pr = false;
    bool m_ccycle_hybrid_retiming = false;
    bool m_ccycle_report = false;
    bool m_use_vcm = false;
    int m_max_lut_inputs = 0;
    DEV_FAMILY_ENUM m_internal_family = DEV_FAMILY_INVALID;
    DEV_FAMILY_ENUM m_base_family = DEV_FAMILY_INVALID;
    FENRO_STRATEGY_TYPE m_strategy;
    FENRO_OPTIONS m_options;
    const DYGR_PLACE_INFO* m_place_info = nullptr;
    const DYGR_ROUTE_INFO* m_route_info = nullptr;
    const DYGR_DIE_INFO* m_die_info = nullptr;
    std::unordered_set<const CDB_ATOM_NODE*> m_placer_kelo_regs;
    std::unordered_set<const CDB_ATOM_NODE*> m_mixed_fanout_atoms;
    std::unordered_set<int> m_unmodifiable_labs;
    std::shared_ptr<KELO::UTIL> m_kelo_util;
    // Keyed by the terminal (input or output).
    std::unordered_map<const void*, std::pair<int, int>> m_io_pin_locs;
};

// Creates the design of a call when none exists and answers the call's design.
FENRO_DESIGN* fenro_create_design(FENRO_STRATEGY_TYPE strategy, const FENRO_OPTIONS& options);
// Ends a call: ends the atom-modification layer, tells the taint manager that timing reflects the netlist (when
// `fenro_destructor_sync_taint_mgr_after_manual_netlist_updates` is on), clears the BLE placement after strategy 16 (when `fenro_pre_apl_ble_clear_placement` is on),
// then deletes the design.
void fenro_delete_design();

// Resets the pulse widths of the registers of each modifiable LAB whose (clock, clock enable) drivers the
// LAB cannot hold with their pulse width: in local-clock mode every register on a non-global clock with a
// pulse width; otherwise keys whose registers disagree, the second key of pulse width 3 and the third of 2.
void reset_lab_pulse_widths(const FENRO_DESIGN& design, bool local_clock_mode);
// Adds the string assignment (kind, variable, value) to the instance, flagged as the fitter's.
void add_string_assignment(const HDB_INSTANCE_NAME* instance, int kind, int variable, const std::string& value);
// The host region's boxes of the atom's region; null without a design, for a null atom, an atom in no region,
// a floating or unknown region, and a region of exactly one box.
const std::vector<FMAIN_XACTO_BOX>* get_atom_region_boxes(const CDB_ATOM_NODE* atom);
// The hierarchy path of the atom's instance, to the root.
std::string get_atom_hpath(const CDB_ATOM_NODE* atom);
// The terminal's port name, after the atom's path and "|" when `with_path` is set; empty for null.
std::string get_pin_name(const CDB_ATOM_ITERM* iterm, bool with_path);
std::string get_pin_name(const CDB_ATOM_OTERM* oterm, bool with_path);
// The terminals below a hierarchy port that are not themselves hierarchy ports, in walk order; each port
// is entered once. The port's atom must be a hierarchy node.
void collect_leaf_iterms(const CDB_ATOM_ITERM* port, std::vector<CDB_ATOM_ITERM*>& out);
// The atom of every fanout terminal of every output (through hierarchy), duplicates kept.
void get_fanout_atoms(const CDB_ATOM_NODE* atom, std::vector<CDB_ATOM_NODE*>& out);
// The interconnect edges leaving a timing node: each fanout edge into an input-terminal node, and behind a
// keeper (a node of neither terminal) each of its fanout edges into an input-terminal node.
void get_fanout_ipin_edges(const TDB_NODE* node, std::vector<TDB_EDGE*>& out);
