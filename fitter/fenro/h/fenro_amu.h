#pragma once
// The optimiser's one door to the netlist: every edit of an optimisation algorithm goes through the
// atom-modification layer of the running call. Outside the post-route connection-manager mode the edits
// end in the host's atom-modification utility and, while the change tree holds a marker, leave change
// records so that a trial can be rolled back. The public edits check the mode and push the record; the
// record-free workers (suffix _internal and the few named otherwise) are what the records' undo and redo
// call again. Used on the thread of the call only.

#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/device/h/dev_constants.h"
#include "host/netlist/h/amm_connection.h"
#include "host/vcm/h/vcm.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class AMM_ATOM_MOD_UTILITY;
class KTL_BOOL_VECTOR;
class CDB_LUTMASK;
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class FENRO_CTREE;
class FENRO_TDB_API;
class PTI_DEM;
class FENRO_DESIGN;
class TDB_NODE;
namespace TARVON
{
class MINDELAY_ROUTER;
}

using FENRO_AMU_CONNECTION = AMM_CONNECTION;

// The LUT bit that splits inputs C, D, F and G between the two 32-bit halves of the mask.
constexpr int FENRO_ATOM_BIT_SPLIT_LUT = 44;

// Device elements a created register is implemented as, and a LUT made through the connection manager.
constexpr int FENRO_PHYS_IMPL_LUT_VCM = 1;
constexpr int FENRO_PHYS_IMPL_ALM_REGISTER = DEV_PHYS_IMPL_REGISTER;
constexpr int FENRO_PHYS_IMPL_KELO_REGISTER = DEV_PHYS_IMPL_KELO_REGISTER;
// Boolean atom parameters: a register bypass cell, and a register whose power-up is a don't-care.
constexpr int FENRO_BOOL_PARAM_REGISTER_BYPASS = 5;
constexpr int FENRO_BOOL_PARAM_POWER_UP_DONT_CARE = 240;

// The inputs a register creation copies: port type -> (template terminal, new terminal), by ascending
// port type. The caller fills the template side; the creation fills the new side of every entry whose
// template terminal has a driver.
using FENRO_REGISTER_PORT_MAP = std::map<int, std::pair<CDB_ATOM_ITERM*, CDB_ATOM_ITERM*>>;

// Appends the loads of the output within its netlist, in fanout order.
void collect_fanout_iterms(const CDB_ATOM_OTERM* oterm, std::vector<CDB_ATOM_ITERM*>& out);

// A register that is a bypass cell (boolean parameter 5); false for any other atom.
bool ff_cga_flag5(const CDB_ATOM_NODE* atom);
// A bypass register whose clock-enable input is missing or has no local driver.
bool ff_cga_flag5_input8_undriven(const CDB_ATOM_NODE* atom);
// A bypass register whose driven inputs are all its data input or its clock.
bool ff_cga_flag5_data_clock_only(const CDB_ATOM_NODE* atom);

// The budget adjustment of rerouting with delay budgets: a hop's budget moves by the setup slack of its
// terminal beyond the threshold and by its hold slack. `shortfall` (0 for each rerouted terminal) carries
// across the terminal's hops the setup slack still owed, which later hops with slack to spare pay back.
// False, with the budget unchanged, for a terminal failing both setup and hold.
class FENRO_REROUTE_BUDGET_UPDATE
{
public:
    FENRO_REROUTE_BUDGET_UPDATE(const FENRO_TDB_API* facade, int threshold, int* shortfall)
        : m_facade(facade), m_threshold(threshold), m_shortfall(shortfall)
    {
    }
    bool operator()(const CDB_ATOM_ITERM* iterm, TARVON::DELAY_BUDGET& budget) const;

private:
    const FENRO_TDB_API* m_facade;
    int m_threshold;
    int* m_shortfall;
};

class FENRO_AMU
{
public:
    // The layer of the running call, built after the design; null outside one.
    static FENRO_AMU* Get();
    // Builds the layer of the call (the design must exist); `want_pti_dem` asks for the delay estimator.
    static FENRO_AMU* create(bool want_pti_dem);
    // Ends the layer: internal error while a marker is held or a deletion waits for its record.
    static void destroy();

    explicit FENRO_AMU(bool want_pti_dem);
    ~FENRO_AMU();
    FENRO_AMU(const FENRO_AMU&) = delete;
    FENRO_AMU& operator=(const FENRO_AMU&) = delete;

    // ---- change tree ----
    // The tree, made on first use.
    FENRO_CTREE* ctree();
    // A marker is held: edits build records.
    bool is_tracking_enabled() const;
    bool in_vcm_mode() const { return m_in_vcm_mode; }
    // The mode byte a post-route solution sets for its change and writes back afterwards.
    std::uint8_t get_mode() const { return m_mode; }
    void set_mode(std::uint8_t mode) { m_mode = mode; }

    // ---- connection-manager mode ----
    // Internal error while changes wait for an implement.
    std::uint64_t get_vcm_checkpoint();
    // Restoring re-times the registers whose skew setting changed through the manager since the checkpoint
    // data was last cleared: their settings are put back with the checkpoint.
    VCM_RESTORE_RESULT restore_vcm_checkpoint(std::uint64_t id);
    void clear_vcm_checkpoint_data();
    // Status 13 at once when nothing is pending; a success the incremental timing cannot absorb becomes 10.
    // The changes stay pending unless the status is 13.
    VCM_RESULT implement_vcm_changes(const VCM_IMPLEMENT_ARGS* args);
    VCM* get_vcm() const { return m_vcm.get(); }
    // The routing-move flag every disconnect through the connection manager hands on.
    bool vcm_disconnect_option() const { return m_vcm_disconnect_option; }
    void set_vcm_disconnect_option(bool on) { m_vcm_disconnect_option = on; }
    // Connection-manager mode: cuts the connection into `iterm` and answers it, to be changed and connected
    // again; both mark the timing facade as having pending changes.
    VCM_CONNECTION disconnect_iterm_vcm(CDB_ATOM_ITERM* iterm);
    void connect_iterm_vcm(const VCM_CONNECTION& connection);
    // The kelo-register manager of the call: the connection manager's in its mode, else the timing facade's
    // (post-route phases); null when neither has one.
    LCHIP_KELO_MANAGER* get_kelo_manager() const;
    // The copy of the manager's clock-skew legality (connection-manager mode on the kelo families; else null).
    const VCM_CLOCK_SKEW_LEGALITY* get_clock_skew_legality() const { return m_clock_skew_legality.get(); }
    // Every sublocation of a LAB tile, sorted by (group, type, element z, half); empty outside the
    // connection-manager mode.
    const std::vector<LAB::LAB_SUBLOCATION_INFO>& get_lab_sublocations() const { return m_lab_sublocations; }
    // The contiguous run of the sorted sublocations with this type, half and group; empty when none.
    std::span<const LAB::LAB_SUBLOCATION_INFO> get_lab_sublocation_run(int type, int half, int group) const;
    // The sublocation record of a placement gid's block z; false (out untouched) when the table has none.
    bool get_gid_sublocation_info(int gid, LAB::LAB_SUBLOCATION_INFO& info) const;
    // get_lab_sublocation_run, except that on the kelo families an absent kelo run of type 2 or 3 is
    // looked up in the other half.
    std::span<const LAB::LAB_SUBLOCATION_INFO> get_sublocation_range(int group, int half, int type) const;
    // The gid of the sublocation in tile (x, y): a LUT cell in a LAB, else in an MLAB; a register site.
    int find_sublocation_gid(int x, int y, const LAB::LAB_SUBLOCATION_INFO& info) const;
    // The grid locations around (x, y) by rings of growing Manhattan distance 1 to `max_distance`, each ring
    // from its top point: (x+k, y+i), (x-k, y+i), (x+k, y-i), (x-k, y-i) for k = 0..d, i = d - k, each point
    // once and never the centre. With an atom only the points inside its constraint box and, for a
    // region of several rectangles, inside one of them.
    std::vector<std::pair<int, int>> get_nearby_locations(int x, int y, int max_distance,
                                                          const CDB_ATOM_NODE* atom) const;
    // The connection manager's free sites for the atom in tile (x, y), copied; empty without a manager.
    std::vector<VCM_FOUND_GID> find_all_locations_at_xy(const CDB_ATOM_NODE* atom, int x, int y) const;
    // The LUT cell of the other half of a LUT cell's ALM; -1 for anything else.
    int get_other_half_gid(int gid) const;
    CDB_ATOM_NODE* get_other_half_atom(const CDB_ATOM_NODE* atom) const;
    // The register sites a kelo site serves: those of its half, or of both halves when the two halves'
    // kelo sites share one element z.
    std::span<const LAB::LAB_SUBLOCATION_INFO> get_kelo_sublocation_peers(int z) const;
    // The best reachable delay of a connection (high-effort settings only; else null).
    TARVON::MINDELAY_ROUTER* get_mindelay_router() const { return m_mindelay_router.get(); }

    // ---- rerouting with delay budgets (connection-manager mode) ----
    // Schedules for rerouting, at the next implement, the terminals of the given terminals' reroute forests
    // whose setup slack is below `slack_threshold` or whose hold slack is negative (each with its forest
    // subtree), and the terminals sharing a top-level routing port with them; fills `budgets` with one
    // budget per hop of each (the caller hands them to the implement). False, with nothing scheduled, when
    // no terminal or more than `max_terms` qualify or a budget cannot be set; `budgets` keeps what was
    // written.
    bool set_incr_reroute_with_dbs(int slack_threshold, const std::vector<CDB_ATOM_ITERM*>& iterms, unsigned max_terms,
                                   FENRO_DELAY_BUDGET_TABLE* budgets);
    // set_incr_reroute_with_dbs into fresh budgets, then the implement with them; status "no-route" (5),
    // with nothing implemented, when the reroutes cannot be scheduled.
    VCM_RESULT reroute_and_implement(int slack_threshold, const std::vector<CDB_ATOM_ITERM*>& iterms,
                                     unsigned max_terms);

    // ---- deferred deletions ----
    bool is_deleted_node(const CDB_ATOM_NODE* atom) const { return m_deleted_nodes.contains(atom); }
    // The atom joins or leaves the atoms deleted under a marker (kept in the netlist until finalised).
    void set_deleted_node(CDB_ATOM_NODE* atom, bool deleted);

    // ---- global-signal type memory ----
    void remember_iterm_global_type(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* driver);
    void remember_driver_global_type(CDB_ATOM_OTERM* oterm);
    int get_remembered_iterm_global_type(const CDB_ATOM_ITERM* iterm, bool& found) const;
    int get_remembered_driver_global_type(const CDB_ATOM_OTERM* oterm) const;

    // ---- connection edits ----
    // AMM mode: connects the described load; the record (while tracking) is pushed after the edit.
    void connect_iterm(FENRO_AMU_CONNECTION& connection, bool annotate);
    // AMM mode: nothing for an unconnected terminal; `connection` (may be null) receives what was cut.
    void disconnect_iterm(CDB_ATOM_ITERM* iterm, FENRO_AMU_CONNECTION* connection, bool delete_terminal);
    // Every driven input; with `record` each through disconnect_iterm (a clock kept with `keep_clock`).
    void disconnect_all_inputs(CDB_ATOM_NODE* atom, bool keep_clock, bool record);
    void change_iterms_driver(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* driver);
    void move_all_loads(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    bool can_invert_iterm(const CDB_ATOM_ITERM* iterm) const;
    bool can_invert_oterm(const CDB_ATOM_OTERM* oterm) const;
    // A LUT input is inverted in the mask, any other input on its connection; false when it cannot be.
    bool invert_iterm(CDB_ATOM_ITERM* iterm);
    void toggle_iterm_inversion(CDB_ATOM_ITERM* iterm);
    bool invert_lut_output(CDB_ATOM_OTERM* oterm);
    void set_lutmask(CDB_ATOM_NODE* atom, std::uint64_t mask);
    // An unconnected, non-clock input leaves its atom; while tracking only when its record is finalised.
    void delete_iterm(CDB_ATOM_ITERM* iterm);

    // ---- atom creation and deletion ----
    // AMM mode, no record: a memory block of `count` words of `size` bits holding `content` (its file name
    // when given), placed like the template, whose estimated placement must be known.
    CDB_ATOM_NODE* create_mlab(int count, int size, int value, int index, const CDB_ATOM_NODE* template_atom,
                               const std::string& name, const char* mif_file, const KTL_BOOL_VECTOR& content);
    // A LUT computing `mask`, placed like the template. Through the connection manager the location
    // constraint must be copied.
    CDB_ATOM_NODE* create_lut(const CDB_ATOM_NODE* template_atom, const std::string& name, const CDB_LUTMASK& mask,
                              bool copy_location_constraint);
    // A register clocked by `clk` that copies the clock enable, clear and port-30 inputs given with a
    // driver; its data input is made unconnected.
    CDB_ATOM_NODE* create_ff(const CDB_ATOM_NODE* template_atom, CDB_ATOM_ITERM* clk, CDB_ATOM_ITERM* enable,
                             CDB_ATOM_ITERM* clear, CDB_ATOM_ITERM* port30, const std::string& name);
    CDB_ATOM_NODE* create_register(const CDB_ATOM_NODE* template_atom, CDB_ATOM_ITERM* clk, const std::string& name,
                                   bool as_kelo);
    // A register with the template's connected inputs but its data input (only the clock as a kelo).
    CDB_ATOM_NODE* duplicate_atom(const CDB_ATOM_NODE* template_atom, const std::string& name, bool as_kelo);
    // AMM mode, no record: an atom of kind 212 with an output of `out_port_type`.
    CDB_ATOM_NODE* create_logic_module(const CDB_ATOM_NODE* template_atom, const std::string& name, int out_port_type,
                                       bool copy_constraints);
    // The atom may drive nothing. While tracking it is disconnected (a register keeps its clock) and
    // deleted when its record is finalised.
    void delete_atom(CDB_ATOM_NODE* atom);
    // Hands the atom's SLM data to a record while tracking; the LAB manager forgets it.
    void delete_slm_data(CDB_ATOM_NODE* atom);

    // ---- output duplication (outside the connection-manager mode) ----
    // Copies the output's atom and moves `loads` onto the copy's output; null (nothing changed) for a load on
    // a hierarchy atom, an output other than a LUT's or a register's, or an atom the host will not copy.
    CDB_ATOM_OTERM* dup_oterm(CDB_ATOM_OTERM* output, const std::vector<CDB_ATOM_ITERM*>& loads);
    // The placer's A2C metadata moves to whichever of the two terminals lacks it.
    void swap_a2c_iterms(CDB_ATOM_ITERM* a, CDB_ATOM_ITERM* b);

    // ---- placement (the LAB model exists before routing only) ----
    // LAB -1 does nothing: removal is remove_from_lab.
    void add_atom_to_lab(CDB_ATOM_NODE* atom, int lab, int ale, int frag);
    void remove_from_lab(CDB_ATOM_NODE* atom);
    // Into the LAB at its centre (rounded); the atom must stand in a LAB with known coordinates.
    void move_to_lab(CDB_ATOM_NODE* atom, int lab, int ale, int frag);
    // LAB -1 keeps the LAB membership; the coordinates always change.
    void set_location(CDB_ATOM_NODE* atom, int lab, float x, float y, bool annotate);
    void set_ble_location(CDB_ATOM_NODE* atom, int x, int y);
    // Both modes; in AMM mode recorded even when the gid does not change.
    void set_gid(CDB_ATOM_NODE* atom, int gid, bool is_kelo);
    // Connection-manager mode: a kelo site at `gid` clocked by `clock` (a hierarchy port stands for its
    // driver); the manager's verdict is not asked for.
    void place_kelo_reg(int gid, const CDB_ATOM_OTERM* clock, bool inverted);
    // Connection-manager mode: the register becomes a pass-through (or a register again); timing rebuilds
    // its cell now and again when a restore takes the setting back.
    void set_register_bypass_vcm(CDB_ATOM_NODE* reg, bool bypass);
    static CDB_ATOM_ITERM* get_lut_iterm_by_index(const CDB_ATOM_NODE* lut, int index);
    static int get_lut_index_of_iterm(const CDB_ATOM_ITERM* iterm);

    // ---- delay annotation ----
    // Re-annotates the atom's input and/or output edges now, or with `on_undo` only when the edits recorded
    // after this one are undone (the record then restores the clock-edge delay with `restore_skew`).
    void anno_node(CDB_ATOM_NODE* atom, bool inputs, bool outputs, bool on_undo, bool restore_skew);
    // Re-estimates the edges into the atom and/or out of it (out of `only_output` alone when given); nothing
    // where the facade has no annotator.
    void annotate_edges(const CDB_ATOM_NODE* atom, bool inputs, bool outputs, const CDB_ATOM_OTERM* only_output) const;
    // The interconnect delta of the input's timing node (nothing for a terminal without one).
    void set_anno_delta(const CDB_ATOM_ITERM* iterm, int delta_a, int delta_b);
    // Zero deltas on every input, then the inputs re-annotated.
    void clear_anno_deltas(CDB_ATOM_NODE* atom);
    // Undoes the SLM packing of a LUT and its partner in the same ALE (fragments 0 and 3): their SLM data
    // goes and the chosen halves are re-annotated without deltas. Nothing for a LUT the LAB model does not
    // hold as SLM.
    void break_slm_pair(CDB_ATOM_NODE* atom, bool handle_first, bool handle_second);

    // ---- atom parameters ----
    // `default_value` stands for the current value when the atom lacks the parameter.
    void set_bool_data(CDB_ATOM_NODE* atom, int param, bool value, bool default_value);
    // Records only a change; the value is written either way. A register's skew setting (parameter 73) also
    // re-times its clock edge at the next timing update, and so do the undo and redo of the change.
    void set_enum_data(CDB_ATOM_NODE* atom, int param, int value);
    // `power_up` applies only without `dont_care`.
    void set_power_up(CDB_ATOM_NODE* atom, bool power_up, bool dont_care);
    // True for a don't-care power-up (`power_up` untouched), else `power_up` receives the value.
    bool get_power_up(const CDB_ATOM_NODE* atom, bool& power_up) const;
    // The source node of the interconnect edge into the terminal's timing node; null without one.
    TDB_NODE* get_timing_source(const CDB_ATOM_ITERM* iterm) const;

    // ---- record-free workers ----
    CDB_ATOM_ITERM* connect_iterm_internal(FENRO_AMU_CONNECTION& connection, bool annotate, CDB_ATOM_ITERM** made);
    void disconnect_iterm_internal(CDB_ATOM_ITERM* iterm, FENRO_AMU_CONNECTION* connection, bool annotate);
    // Moves the terminals to `driver`; `sources` (may be null) restores each terminal's exact old timing source.
    void change_iterms_src(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* driver,
                           const std::vector<TDB_NODE*>* sources);
    void move_all_loads_internal(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    void move_iterms_to_oterm(CDB_ATOM_OTERM* driver, const std::vector<CDB_ATOM_ITERM*>& iterms, bool annotate);
    // The connection-manager form of change_iterms_driver: every terminal shares one old driver.
    void change_iterms_src_vcm(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* driver);
    CDB_ATOM_NODE* create_register_amm(const CDB_ATOM_NODE* template_atom, int physical_implementation,
                                       FENRO_REGISTER_PORT_MAP& port_map, const std::string& name);
    // Through the connection manager: the LUT gets the data inputs its mask depends on.
    CDB_ATOM_NODE* create_lut_vcm(const CDB_ATOM_NODE* template_atom, const std::string& name, const CDB_LUTMASK& mask);
    CDB_ATOM_NODE* create_register_vcm(const CDB_ATOM_NODE* template_atom, int physical_implementation,
                                       FENRO_REGISTER_PORT_MAP& port_map, const std::string& name);
    void delete_atom_vcm(CDB_ATOM_NODE* atom);
    // Removes the atom from the netlist now, with what the layer remembers of it.
    void delete_atom_now(CDB_ATOM_NODE* atom);
    void delete_iterm_now(CDB_ATOM_ITERM* iterm);
    void set_lutmask_internal(CDB_ATOM_NODE* atom, std::uint64_t mask);
    void set_bool_data_raw(CDB_ATOM_NODE* atom, int param, bool value);
    void set_enum_data_internal(CDB_ATOM_NODE* atom, int param, int value);
    void set_power_up_internal(CDB_ATOM_NODE* atom, bool high);
    void set_gid_internal(CDB_ATOM_NODE* atom, int gid, bool is_kelo);
    CDB_ATOM_OTERM* dup_oterm_internal(CDB_ATOM_OTERM* output, const std::vector<CDB_ATOM_ITERM*>& loads);
    // A copy whose duplication was rolled back leaves the netlist with every constraint naming it.
    void delete_duplicate_now(CDB_ATOM_NODE* copy);
    void swap_a2c_iterms_internal(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b);
    // With current annotation on, the node's interconnect delta becomes d2 in all four values (d1 is
    // stored first, as the host's setter sequence does); otherwise nothing.
    void set_anno_delta_internal(const TDB_NODE* node, int d1, int d2);
    void add_atom_to_lab_internal(CDB_ATOM_NODE* atom, int lab, int ale, int frag);
    void move_to_lab_internal(CDB_ATOM_NODE* atom, int x, int y, int lab, int ale, int frag);
    // Coordinates (x, y), or none with `has_location` false.
    void set_location_internal(CDB_ATOM_NODE* atom, int lab, int ale, int frag, bool has_location, float x, float y,
                               bool anno);

    // The driver is not its atom's main output and has no more than `n` loads: moving `n` loads away
    // would leave it without any.
    static bool is_lonely_oterm(const CDB_ATOM_OTERM* driver, int n);

    AMM_ATOM_MOD_UTILITY* get_amm() const { return m_amm; }
    FENRO_TDB_API* get_tdb_api() const { return m_tdb_api; }
    // The post-route delay estimator, when the constructor asked for it.
    PTI_DEM* get_pti_dem() const { return m_pti_dem; }

private:
    void construct_vcm(const FENRO_DESIGN& design);
    // Sorts the manager's LAB sublocations and indexes their (type, half, group) runs.
    void build_lab_sublocation_table();
    // Puts the atom at (LAB, ALE, fragment), LAB -1 removing it, and answers its former LAB and ALE.
    std::pair<int, int> assign_to_lab(CDB_ATOM_NODE* atom, int lab, int ale, int frag);
    // Post Quench: the ALE re-annotation of the new block, then of the old one.
    void reannotate_ale_blocks(std::pair<int, int> new_block, std::pair<int, int> old_block);
    // The timing facade learns that connection-manager edits wait for an implement.
    void mark_vcm_pending();
    // Both modes: the register of a creation edit (the caller pushes the record).
    CDB_ATOM_NODE* create_register_in_mode(const CDB_ATOM_NODE* template_atom, int physical_implementation,
                                           FENRO_REGISTER_PORT_MAP& port_map, const std::string& name);
    // Timing learns of a duplicated output: the copy is timed like the source, and the loads hang on it.
    void add_duplicate_to_timing(const CDB_ATOM_OTERM* source, const CDB_ATOM_OTERM* copy,
                                 const std::vector<CDB_ATOM_ITERM*>& loads);
    // The ATOM record of an atom created under a marker.
    void record_created_atom(CDB_ATOM_NODE* atom);
    // Timing learns of a new atom through its output: noted in taint mode, inserted otherwise.
    void add_new_atom_to_timing(const CDB_ATOM_OTERM* output);
    // New inputs take the inversion that makes them compute what the template's inputs compute.
    static void copy_inversions(const FENRO_REGISTER_PORT_MAP& port_map);
    // Brings timing in step with the netlist before any edit (skipped after routing on other families).
    void initial_timing_update(const FENRO_DESIGN& design);
    // Refreshes the atom's ALE in Post Quench, annotates the new terminal, and in Post Quench re-annotates
    // the LUT-register connections of the whole ALE.
    void reannotate_ale(CDB_ATOM_NODE* atom, CDB_ATOM_ITERM* new_iterm);
    // A load of a driver on global type 2 takes the driver's location constraints, once per atom.
    void copy_constraints_to_global_load(const CDB_ATOM_NODE* driver, CDB_ATOM_NODE* load);

    std::unique_ptr<TARVON::MINDELAY_ROUTER> m_mindelay_router;
    bool m_atom_delete_use_flag = false;
    bool m_vcm_disconnect_option = false;
    bool m_in_vcm_mode = false;
    bool m_kelo_family = false; // known in connection-manager mode only
    std::uint8_t m_mode = 0;
    CDB_RE_ROUTING* m_routing = nullptr;
    FENRO_TDB_API* m_tdb_api = nullptr;
    PTI_DEM* m_pti_dem = nullptr;
    AMM_ATOM_MOD_UTILITY* m_amm = nullptr;
    std::unique_ptr<VCM> m_vcm;
    std::unique_ptr<VCM_CLOCK_SKEW_LEGALITY> m_clock_skew_legality;
    std::unique_ptr<FENRO_CTREE> m_ctree;
    std::unordered_set<const CDB_ATOM_NODE*> m_deleted_nodes;
    // Ids of the registers whose skew setting changed through the manager since its checkpoint data was cleared.
    std::set<std::uint32_t> m_vcm_skew_register_ids;
    // Ids of the registers whose bypass setting changed through the manager since its checkpoint data was cleared.
    std::set<std::uint32_t> m_vcm_bypass_register_ids;
    std::unordered_set<const CDB_ATOM_NODE*> m_constraint_copied_atoms;
    std::unordered_map<const CDB_ATOM_OTERM*, int> m_oterm_global_types;
    std::unordered_map<const CDB_ATOM_ITERM*, std::pair<const CDB_ATOM_OTERM*, int>> m_iterm_global_types;
    std::vector<LAB::LAB_SUBLOCATION_INFO> m_lab_sublocations;
    // (type, half, group) -> (first index, count) in m_lab_sublocations.
    std::map<std::tuple<int, int, int>, std::pair<int, int>> m_lab_z_map;
};
