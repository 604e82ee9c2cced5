#pragma once
// The manager of post-route incremental retiming: after routing it walks the timing domains, takes each
// domain's worst registers in turn and tries one register move at a time through the connection manager,
// keeping it when timing improves and returning to the trial's checkpoint otherwise. It owns the retiming
// objects (a registry keyed by atom id and logical port), the register queue, the per-domain state and the
// stack of the current trial's moves. It also screens LABs for atoms retiming must leave alone (examined
// once per LAB for the manager's life). Used from one thread.

#include "fitter/fenro/h/fenro_irtm_domain_state.h"
#include "fitter/fenro/h/fenro_irtm_hint_manager.h"
#include "fitter/fenro/h/fenro_irtm_kelo_util.h"
#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "fitter/fenro/h/fenro_irtm_move.h"
#include "fitter/fenro/h/fenro_irtm_net_inversion.h"
#include "fitter/fenro/h/fenro_irtm_obj.h"
#include "fitter/fenro/h/fenro_irtm_power_up.h"
#include "fitter/fenro/h/fenro_irtm_queue.h"
#include "fitter/fenro/h/fenro_irtm_re_forest.h"
#include "host/vcm/h/vcm.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_DESIGN;
class TDB_NODE;

// Logical ports as keys of the pin registry.
struct IRTM_PORT_HASH
{
    std::size_t operator()(const CDB_ATOM_LOGICAL_PORT& port) const
    {
        return KTL_OPS<CDB_ATOM_LOGICAL_PORT>::hash(port);
    }
};

class IRTM_MANAGER
{
public:
    // Carries out a register's move in the given direction on the pushed move record (queueing the changes
    // in the connection manager and filling the record); true when the netlist was changed.
    using REGISTER_MOVE = std::function<bool(IRTM_FF& ff, IRTM_MOVE_KIND direction, IRTM_MOVE& move)>;
    using PORT_SET = std::unordered_set<CDB_ATOM_LOGICAL_PORT, IRTM_PORT_HASH>;

    // Clears the edit layer's routing-move flag (when a layer exists) until destruction, switches the timing
    // netlist's tainting off and installs the kelo utility (irtm_util()) for the manager's life.
    explicit IRTM_MANAGER(const FENRO_DESIGN& design);
    ~IRTM_MANAGER();
    IRTM_MANAGER(const IRTM_MANAGER&) = delete;
    IRTM_MANAGER& operator=(const IRTM_MANAGER&) = delete;

    // Whether the LAB at (x, y) holds an atom that is dont-touch for post-route retiming.
    bool lab_has_timing_dont_touch(int x, int y);

    // ---- the run ----
    // Marks post-route editing, switches on the changed-register tracking, loads the timing corners, empties
    // the routed-tree forest and measures the LUT delay.
    void prepare();
    // Every domain in the analysis' order, each in up to fenro_kelo_inner_loop passes; true when a pass
    // accepted a move.
    bool retime_all_domains();
    // One pass over a domain's queue; true when a move was accepted.
    bool retime_domain(const TDC_INCR_WNS_DOMAIN& domain, int pass);
    void print_domain_stats(bool start) const;
    // Frees the register and pin objects; the argument is the driver's result and changes nothing.
    void finish(bool changed);
    // With fenro_kelo_dump on (or `force`) writes the atom netlist to "fenro_kelo_rtm_<NNN>.atom" in the current
    // directory, NNN counting the dumps of the process.
    void dump_netlist(bool force) const;

    // ---- routed trees (emptied at the start of each register move, built lazily per net) ----
    // The tree of the output, built from its routing records on first use.
    RE_NON_TERMINAL& get_tree(CDB_ATOM_OTERM* driver);
    // Adds the routed path of one sink of `driver` (whose source node must exist) and answers the topmost
    // node the call linked. `continue_above_lab_kelo`: a control input behind a LAB kelo continues its walk
    // above the LAB kelo's slot.
    RE_NODE& add_sink_path(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* sink, bool continue_above_lab_kelo);
    // The terminal's leaf, building the tree of its local source; null for a null or undriven terminal.
    RE_LEAF* find_leaf(CDB_ATOM_ITERM* iterm);
    // Marks the terminal's leaf (which must exist already) as an input of the move's cells and appends it
    // to `marked` the first time; false when the terminal has no leaf.
    bool mark_feeds_retiming(const CDB_ATOM_ITERM* iterm, std::vector<RE_LEAF*>& marked);
    void clear_routed_trees() { m_trees.clear(); }
    const RE_FOREST& routed_trees() const { return m_trees; }

    // ---- legality of register moves (queries; only the control group adds paths to the trees) ----
    // The chain of retimeable arithmetic cells `atom` belongs to, first cell first; false (empty or partial
    // list) when the atom or a neighbour fails the arithmetic test or a carry output fans out twice.
    bool collect_carry_chain(CDB_ATOM_NODE* atom, std::vector<CDB_ATOM_NODE*>& chain);
    // The registers of the LAB taking their control signals through the same LAB kelo as `ff` (without
    // it); true with their control paths added to the trees, false when the register has none or a
    // neighbour is incompatible.
    bool collect_control_group(IRTM_FF& ff, std::vector<IRTM_FF*>& group);
    // ---- power-up of the move's kelo registers ----
    // The power-up values a move's nets must carry, and the one the device's kelo registers take.
    IRTM_POWER_UP_INFO& power_up_info() { return m_power_up; }
    int kelo_power_up() const { return m_power_up.kelo_power_up(); }
    // Every output touched by a kelo register of the move whose power-up the device's kelo registers cannot
    // take (its data input's driver and its own output, in the order the registers are met) must pass
    // check_output_fanout; the first refusal sets the move's failure (reason 7, the port). True at once when
    // kelo registers take any power-up.
    bool check_move_ports(IRTM_MOVE& move);
    // One touched output: invert_net makes its loads carry the change, the registers whose data inputs are
    // listed taking the opposite power-up; false when that cannot be done or would change what a load sees
    // (a flipped register's output feeding a listed register, or an output feeding listed registers and
    // other loads whose driver side cannot be inverted).
    bool check_output_fanout(CDB_ATOM_OTERM& output, const PORT_SET& data_inputs, IRTM_MOVE& move);

    // ---- kelo registers of a register move ----
    // Carries out the top move's plan for `ff` as connection-manager changes: at each slot of `slot_gids` a
    // kelo register (a copy of ff's register, clocked alike, fed from the net's driver) takes over every load
    // below the slot, nested slots included; the registers at `bypass_locs` are deleted (kelo) or bypassed
    // (ALM); those at `reenable_locs` are enabled again; the new kelo registers take the power-ups the move's
    // propagation recorded. False, with nothing changed, only when a load below a slot sits in another
    // netlist than ff's register, or when a slot holds an atom already (the move fails for want of a slot).
    // The routed trees must hold the slots.
    bool create_kelo_registers(IRTM_FF& ff, IRTM_MOVE& move);
    // A kelo copy of `tmpl` at `gid`, fed by `source`, clocked by `clock`; answers its output.
    CDB_ATOM_OTERM* create_kelo_register(const CDB_ATOM_NODE* tmpl, CDB_ATOM_OTERM* source, const CDB_ATOM_OTERM* clock,
                                         bool clock_inverted, int gid);
    // Hands the loads of a kelo register back to its data source, then deletes it and its object.
    void delete_kelo_register(CDB_ATOM_NODE* atom);
    // Moves the load onto `source` with the inversion and routing (global or not) given; always true.
    static bool reconnect_load(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* iterm, bool inverted, bool global);

    // ---- register moves along the routing (planned on the routed trees, then realised) ----
    // Moves the register stage against the signal flow: into the kelo slots on its data input's route, across
    // the LUT or arithmetic cell driving it, or into a bypassed or partner register driving it; compatible
    // registers the stage would duplicate are merged in. False, with the reason in the move when there is one,
    // before anything changes.
    bool retime_backward(IRTM_FF& ff, IRTM_MOVE& move);
    // Moves the register stage with the signal flow: into the kelo slots on its output's routes (as far as the
    // delay already passed exceeds a kelo register's clock-to-output delay), into bypassed registers it feeds,
    // or across the LUT or arithmetic cells it feeds together with the registers feeding them.
    bool retime_forward(IRTM_FF& ff, IRTM_MOVE& move);
    // The delay the forward move adds for a hop to the next slot (fenro_irtm_heuristic_hop_delay).
    static int get_hop_delay(const RE_NON_TERMINAL& slot);

    // A location of the move lies in a LAB holding a timing dont-touch atom; sets the move's failure
    // (reason 10) then. Plain kelo routing slots never fail.
    bool touches_dont_touch_lab(IRTM_MOVE& move);

    // ---- trials ----
    // The register moves along the routing (retime_backward, retime_forward) unless a test plugs in others.
    void set_register_move(REGISTER_MOVE move) { m_register_move = std::move(move); }
    // One trial of a batch of exactly one object; false when it was undone.
    bool try_batch(std::vector<IRTM_OBJ*>& objs);
    // The trial of the batch's object at `index`; false when the whole batch must be undone.
    bool try_move(std::size_t index, std::vector<IRTM_OBJ*>& batch);
    // Pushes a move record and carries out the object's move; true when the netlist was changed.
    bool apply_move(IRTM_OBJ* obj);
    // Pushes a record carrying the current connection-manager checkpoint.
    IRTM_MOVE& push_move();
    IRTM_MOVE& top_move();
    bool rtm_stack_empty() const { return m_rtm_stack.empty(); }
    std::size_t rtm_stack_size() const { return m_rtm_stack.size(); }
    // Undoes the moves down to and including the one with that checkpoint (0: all); answers how many
    // restored a checkpoint.
    unsigned undo_moves(std::uint64_t checkpoint);
    bool undo_top_move();
    // Commits and pops every move; the kelo registers the moves created go to `kelo_out` when given.
    void accept_moves(std::vector<CDB_ATOM_NODE*>* kelo_out);
    // The accepted moves stay in the netlist: they count as accepted and their hint records are kept.
    void keep_accepted_moves();
    // Whether the netlist may differ from the state saved with the newest move record.
    bool changed_since_last_move() const;
    // Makes the connection manager implement the pending changes and brings the objects and the move's
    // bookkeeping in step with the atoms it deleted or created.
    bool implement_moves(IRTM_MOVE& move);
    // True when the top move improved the WNS cost, or kept it without worsening a touched slack.
    bool evaluate_move();
    // ---- follow-up moves, appended to the batch (true when one was queued) ----
    // After hold failures: a reroute or wire-LUT on the worst failing pin, or a register move that undoes
    // the launch or capture side of the violation.
    bool fix_hold(std::size_t index, std::vector<IRTM_OBJ*>& batch);
    // After a critical move that did not improve: the worst neighbour whose setup slack fell below the
    // reference (a register move in its own direction, or a reroute of a pin).
    bool repair_setup(std::size_t index, std::vector<IRTM_OBJ*>& batch);
    // After a register move failed for want of a register or slot: the register on the other side.
    bool queue_neighbour(std::size_t index, std::vector<IRTM_OBJ*>& batch);
    // The node's worst hold slack; when negative and `launch` is given, the register node launching that
    // worst path (null when the walk ends elsewhere).
    static int trace_hold_launch(const TDB_NODE* node, const TDB_NODE** launch);
    // The smallest slack over the node's domains; unknown for a null node or one without domains.
    static int get_node_worst_slack(const TDB_NODE* node);
    // Appends the input terminals with negative hold slack around the changed registers; answers how many.
    unsigned collect_hold_failures();
    // The reason a move failed and where.
    void print_failure(const IRTM_MOVE& move) const;
    // Turns the kelo registers among the atoms into ALM registers at their x/y in one implement; false,
    // with the connection manager back at checkpoint 0, when one cannot be converted or timing got worse.
    bool convert_kelos_to_alm(const std::vector<CDB_ATOM_NODE*>& atoms);
    // Queues one conversion; false for a register powering up high or without a free site at its x/y.
    bool convert_kelo_to_alm(CDB_ATOM_NODE* kelo);

    // ---- pin moves ----
    // Reroutes the pin with delay budgets adjusted for its hold and setup state; false when the pin is gone
    // or its budgets cannot be set.
    bool reroute_load(IRTM_PIN& pin, IRTM_MOVE& move);
    // Makes the output's loads see its inverted value; the registers whose data inputs are listed take the
    // opposite power-up. False on the first change that cannot be made (the move's undo restores).
    bool invert_net(CDB_ATOM_OTERM* oterm, const PORT_SET& register_ports, IRTM_MOVE& move);
    // How invert_net would carry out the inversion of the output's loads; changes nothing.
    IRTM_NET_INVERSION plan_net_inversion(CDB_ATOM_OTERM* oterm, const PORT_SET& register_ports) const;
    // Carries out a planned inversion (false as invert_net).
    bool apply_net_inversion(const IRTM_NET_INVERSION& plan, IRTM_MOVE& move);

    // ---- the object registry ----
    // Null for a null atom, a non-register or an unplaced atom.
    IRTM_FF* get_or_create_ff(CDB_ATOM_NODE* atom);
    // Null for a null port or one whose atom is gone.
    IRTM_PIN* get_or_create_pin(const CDB_ATOM_LOGICAL_PORT& port);
    // 1 when a live register object moved to the deleted ones, else 0.
    int erase_ff(std::uint32_t atom_id);
    // Lookup without creation.
    IRTM_FF* find_ff(const CDB_ATOM_NODE* atom) const;

    // Empties the changed-atom list and the timing's changed-register window.
    void reset_changed_atoms();
    // The design's WNS cost after a timing-netlist update.
    static int get_wns_cost();

    IRTM_DOMAIN_STATE& domain_state() { return m_dom; }
    // The records for the verification hints: withdrawn with an undone trial, kept with an accepted one.
    IRTM_HINT_MANAGER& hints() { return m_hints; }
    IRTM_FF_QUEUE& queue() { return m_queue; }
    const std::set<int>& changed_ff_ids() const { return m_changed_ff_ids; }

private:
    bool apply_register_move(IRTM_FF& ff, IRTM_MOVE_KIND direction);
    // A pin's requested wire-LUT (a buffer in front of it) or reroute; false for any other kind.
    bool apply_pin_move(IRTM_PIN& pin, IRTM_MOVE& move);
    void delete_pins();

    const FENRO_DESIGN& m_design;
    std::unique_ptr<IRTM_KELO_UTIL> m_util;
    RE_FOREST m_trees;
    std::unordered_map<std::uint64_t, bool> m_lab_timing_dont_touch;
    boost::unordered_flat_map<std::uint32_t, std::unique_ptr<IRTM_FF>> m_live_ffs;
    boost::unordered_flat_map<std::uint32_t, std::unique_ptr<IRTM_FF>> m_deleted_ffs;
    std::unordered_map<CDB_ATOM_LOGICAL_PORT, std::unique_ptr<IRTM_PIN>, IRTM_PORT_HASH> m_pins;
    bool m_saved_disconnect_option = false;
    bool m_dump;
    bool m_hold_costing;
    bool m_dump_verilog;
    bool m_kelo_verbose = FENRO_KEYS::KELO_VERBOSE.read();
    bool m_convert_to_alm = FENRO_KEYS::IRTM_CONVERT_TO_ALM.read();
    int m_debug_atom_id;
    int m_update_counter = 0;
    std::vector<CDB_ATOM_NODE*> m_changed_atoms;
    std::vector<IRTM_MOVE> m_rtm_stack;
    IRTM_DOMAIN_STATE m_dom;
    IRTM_FF_QUEUE m_queue;
    std::set<int> m_changed_ff_ids;
    VCM_IMPLEMENT_ARGS m_implement_args;
    REGISTER_MOVE m_register_move;
    IRTM_POWER_UP_INFO m_power_up;
    IRTM_HINT_MANAGER m_hints;
};
