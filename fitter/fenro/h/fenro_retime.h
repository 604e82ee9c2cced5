#pragma once
// Register retiming: moves registers across combinational logic, backward (from a LUT's or carry chain's
// output to its inputs) or forward, one move at a time, and keeps a move only when timing does not get
// worse. One object per timing domain of the Pre APL-BLE, Post APL-BLE and Post Quench plans.
//
// This object holds what every move stands on: the flop manager and its queue, the candidate search, the
// per-LUT attributes of the moves' outcomes, the device rules and initial-state preservation, the netlist
// clean-ups and the report lines.

#include "fitter/fenro/h/fenro_algorithm_base.h"
#include "fitter/fenro/h/fenro_retime_base.h"
#include "fitter/fenro/h/fenro_rtm_device.h"
#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "fitter/fenro/h/fenro_rtm_lut_info.h"
#include "fitter/fenro/h/fenro_rtm_state.h"

#include <boost/signals2/connection.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_TDB_API;
template <class T>
class AMM_ATOM_ATTR_SPARSE;

// One move to try: the output terminal to retime across, the register record it is built around, and the
// margin and imbalance that justify it.
struct FENRO_RTM_CANDIDATE
{
    CDB_ATOM_OTERM* oterm = nullptr;
    FENRO_RTM_FLOP* flop = nullptr;
    RTM_LUT_INFO info;
};

// Candidate order: not failed first; smaller margin; larger imbalance; smaller atom id of the terminal.
bool fenro_rtm_candidate_less(const FENRO_RTM_CANDIDATE& a, const FENRO_RTM_CANDIDATE& b);

// Output terminals by atom id, then usage, then index.
struct FENRO_OTERM_LT
{
    bool operator()(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) const;
};

// A LUT with one connected input, a data input k, whose mask inverts (bit 2^k set, bit 0 clear) or passes
// (bit 2^k clear, bit 0 set) that input.
bool fenro_rtm_is_inverter_lut(const CDB_ATOM_NODE* atom);
bool fenro_rtm_is_buffer_lut(const CDB_ATOM_NODE* atom);
// A LUT with no connected input whose mask is constant; `all_ones` tells which constant.
bool is_constant_lut(const CDB_ATOM_NODE* atom, bool* all_ones);

// A free name for an atom that retiming makes from `from`: "<path>~<suffix>", or "<path>~<suffix>_<n>".
std::string fenro_rtm_new_atom_name(const CDB_ATOM_NODE* from, const char* suffix);

// The verification switch: read once per process; `per_call` asks for the per-run form.
bool fenro_rtm_verification_enabled(bool per_call);

// The atom's LAB in the placer's LAB model; -1 without a placer or outside every LAB.
int fenro_rtm_lab_of(const CDB_ATOM_NODE* atom);

class FENRO_RETIME : public FENRO_ALGORITHM_BASE, public FENRO_RETIME_BASE<CDB_ATOM_NODE*>
{
public:
    FENRO_RETIME(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain);
    ~FENRO_RETIME() override;

    int GetAlgType() const override { return 0; }
    float GetSuccessRate() const override { return success_rate(); }
    bool PostRun() override;
    bool Run() override;
    // A late pass of the flow dispatcher: candidates within `crit_range` of the worst slack, `flop_range` percent
    // of the registers queued.
    void set_late_pass(int crit_range, int flop_range)
    {
        m_crit_range = crit_range;
        m_flop_range = flop_range;
    }

    void OnMoveSucceeded(CDB_ATOM_NODE* lut, bool forward, void* pass_through = nullptr) override;
    void OnMoveFailed(CDB_ATOM_NODE* lut, bool forward, void* pass_through = nullptr) override;

    // ---- candidates ----
    void GetNextCandidates(std::vector<FENRO_RTM_CANDIDATE>& list, std::vector<FENRO_RTM_FLOP*>& queue,
                           bool map_changed, bool last_move_succeeded);
    void EvaluateCandidate(CDB_ATOM_OTERM* oterm, bool forward, std::unordered_set<CDB_ATOM_OTERM*>& visited,
                           std::vector<FENRO_RTM_CANDIDATE>& list);
    void GetForwardCandidates(const FENRO_RTM_FLOP* flop, std::vector<CDB_ATOM_OTERM*>& out);
    void GetFanoutTdbNodesParallel(const CDB_ATOM_OTERM* oterm, std::vector<TDB_NODE*>& out);
    TDB_NODE* GetLoadTdbNode(const CDB_ATOM_ITERM* load) const;

    // ---- initial state across a LUT ----
    void GetLutInputs(FENRO_RTM_LUT_INPUTS& inputs, const CDB_ATOM_NODE* lut, RTM_INPUT_STATE* carry,
                      RTM_INPUT_STATE* share, int& kind) const;
    bool PreserveInitialStateBackward(CDB_ATOM_NODE* lut, RTM_INPUT_STATE* carry, RTM_INPUT_STATE* share,
                                      FENRO_RTM_ITERM_SET* inverted, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state);
    bool PreserveInitialStateForward(CDB_ATOM_NODE* lut, RTM_INPUT_STATE* carry, RTM_INPUT_STATE* share,
                                     const std::vector<CDB_ATOM_ITERM*>& loads, bool& inverter_luts_needed,
                                     bool& arith_cell, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state);
    bool IsRetimableLut(const CDB_ATOM_NODE* atom, bool allow_chain, bool allow_extended, bool refuse_inverters) const;
    static bool SourceFeedsOtherLuts(const CDB_ATOM_ITERM* iterm);
    int EvalLut(int kind, std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs, RTM_INPUT_STATE* carry,
                RTM_INPUT_STATE* share) const;

    // ---- clean-ups ----
    void InsertInverters(const std::vector<CDB_ATOM_ITERM*>& iterms);
    bool GobbleBuffers(const std::map<CDB_ATOM_NODE*, int, FENRO_ATOM_ID_LESS>& luts);
    void RemoveRedundantInverters();

    // ---- forward moves ----
    // Whether the registers at the LUT's data inputs can become one register at `lut_output`; records them in
    // the state and widens `demux_mask` by the controls that differ.
    bool CheckFaninFlops(CDB_ATOM_OTERM* lut_output, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, unsigned& demux_mask,
                         const FENRO_RTM_FLOP* reference);
    bool HaveCompatibleForwardLocations(const CDB_ATOM_NODE* reg, const CDB_ATOM_NODE* lut, bool check_lut,
                                        bool check_fanin) const;
    // The core of a forward move: one new register behind the LUT takes its loads, and every register at its
    // data inputs is bypassed. `carry` and `share` carry the initial state along a chain (null outside one).
    bool BypassFlopsForward(CDB_ATOM_OTERM* lut_output, const FENRO_RTM_FLOP* reference,
                            FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, CDB_ATOM_NODE** new_reg, RTM_INPUT_STATE* carry,
                            RTM_INPUT_STATE* share);

    // ---- moves ----
    bool RetimeForward(CDB_ATOM_OTERM* oterm, FENRO_RTM_FLOP* flop);
    bool RetimeForwardCarryChain(CDB_ATOM_OTERM* oterm, FENRO_RTM_FLOP* flop);
    bool MoveBackwardComb(CDB_ATOM_OTERM* oterm, FENRO_RTM_FLOP* flop);
    bool MoveBackwardCC(CDB_ATOM_OTERM* oterm, FENRO_RTM_FLOP* flop);
    // The end of a move's edits: the moved registers take their skew and the cost decides, a second time
    // after convex-hull placement when that is on. True when the move stays.
    bool SaveCostAfterMove(FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, bool& wns_changed);

    // ---- carry chains ----
    // The sum outputs of the carry chain through the chain output, carry-in end first; empty when the chain
    // runs through anything but LUTs, loops, or has a cell with sourced data inputs but no sum output.
    std::vector<CDB_ATOM_OTERM*> CollectCarryChain(CDB_ATOM_OTERM* oterm) const;
    // The chain starts from a constant carry, ends in an unused carry-out, and is made of plain LUTs that a
    // move may cross and whose combinational outputs are unused.
    bool IsRetimableCarryChain(const std::vector<CDB_ATOM_OTERM*>& chain) const;
    // Each pair of neighbouring cells (first and second, third and fourth, ...) fits one ALE.
    bool CanLegalizeCarryChain(const std::vector<CDB_ATOM_OTERM*>& chain) const;

    // ---- backward moves ----
    // Whether the registers at the output can become one; adds them to the state and their differences
    // (pins to demux) to `demux_mask`.
    bool CheckFanoutFlops(CDB_ATOM_OTERM* oterm, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, unsigned& demux_mask,
                          FENRO_RTM_FLOP* reference);
    // A register at the output's fanout that can stand for the record (data input ignored), or null.
    CDB_ATOM_NODE* FindEquivalentRegisterAtFanout(CDB_ATOM_OTERM* oterm, const FENRO_RTM_FLOP* flop);
    // Takes the register at the LUT output away and gives each driven LUT input a register (reused or a copy
    // of `reference`, else of `fanout_flop`); false when no initial state can be kept.
    bool BypassFlopBackward(FENRO_RTM_FLOP* fanout_flop, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state,
                            CDB_ATOM_OTERM* comb_out, bool collect_inverters, bool record_reused_loads,
                            std::vector<CDB_ATOM_NODE*>* registers, FENRO_RTM_FLOP* reference, RTM_INPUT_STATE* carry,
                            RTM_INPUT_STATE* share, const FENRO_RTM_FLOP* placement_reference);
    // Moves the loads of `merged` onto `kept` and deletes `merged`.
    void MergeFlops(CDB_ATOM_NODE* kept, CDB_ATOM_NODE* merged);
    // Merges every other register loading `output` into `kept`: what a demux left there behaves as one register.
    void MergeOtherLoadsInto(CDB_ATOM_NODE* kept, const CDB_ATOM_OTERM* output);
    // The last try of an unkept backward move (Post APL-BLE): every load the move gave an existing register
    // gets a copy of that register of its own, group by group from the smallest margin; keeps the first
    // group that improves the cost. `skip_shared` leaves out loads whose source feeds two other LUTs.
    bool DuplicateBackwardRegisters(FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, bool skip_shared, bool& wns_changed);

    // ---- fanout demultiplexing ----
    // The registers at `driver` become alike: compatible ones are merged, and each remaining group is demuxed
    // by `mask` and moved back across its new LUT. Returns the record of the register that carries the move on
    // in place of `reference`, null when a group cannot be demuxed. `new_driver` (may be null) receives the
    // driver's replacement when the demux folded the driver into a new LUT.
    FENRO_RTM_FLOP* DemuxFanout(FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, unsigned mask, FENRO_RTM_FLOP* reference,
                                CDB_ATOM_OTERM* driver, CDB_ATOM_OTERM** new_driver);
    // Demuxes one register (with respect to `driver`, or the pins of `mask` with `second_driver` the output
    // being moved across) and moves it backward across the new LUT, whose LAB is then legalised.
    bool Demux(const CDB_ATOM_OTERM* driver, unsigned mask, FENRO_RTM_FLOP* flop,
               FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, CDB_ATOM_NODE*& created, bool& merged,
               const CDB_ATOM_OTERM* second_driver);
    // Demuxes the register with respect to `driver` or the pins of `mask` (one of them only).
    bool DemuxFlop(FENRO_RTM_FLOP* flop, const CDB_ATOM_OTERM* driver, unsigned mask, bool legalize,
                   CDB_ATOM_NODE*& created, bool& merged, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state);

    // ---- retiming along wires ----
    void RetimeAlongWire(bool skip_demux_flops);
    void RetimeFlopAlongWire(FENRO_RTM_FLOP* flop, bool skip_demux_flops);
    // The moved registers inherit the skew of the registers they replace, corrected by one LUT delay.
    bool ApplyResultSkew(FENRO_RTM_STATE<CDB_ATOM_NODE*>& state) const;
    bool get_move_target(const FENRO_RTM_FLOP* flop, int slack, int tx, int ty);
    bool move_toward_fanouts(const FENRO_RTM_FLOP* flop, int slack, int tx, int ty, FENRO_CTREE_MARKER*& marker);

    // ---- placement and LAB legalisation of moved registers ----
    // Gives a register the move created a place before the move is timed: unplaced before LAB assignment,
    // into the LUT's LAB when there is one, else at a location near its driver or the LUT, kept inside the
    // locked box of the reference register when it has one.
    void PlaceRetimedFlop(CDB_ATOM_OTERM* driver, CDB_ATOM_NODE* reg, const std::vector<CDB_ATOM_ITERM*>& loads,
                          CDB_ATOM_NODE* lut, const FENRO_RTM_STATE<CDB_ATOM_NODE*>& state,
                          const FENRO_RTM_FLOP* reference);
    // Into `lab` beside its driver (backward moves try the packer first), else unslotted at the LUT's place.
    void PackWithDriver(CDB_ATOM_OTERM* driver, CDB_ATOM_NODE* reg, CDB_ATOM_NODE* lut, int lab, bool forward);
    // After one LUT of a forward move: re-annotates and legalises (or schedules) the LUT's LAB.
    bool LegalizeAfterMove(CDB_ATOM_NODE* lut, CDB_ATOM_NODE* reg, const FENRO_RTM_STATE<CDB_ATOM_NODE*>& state);
    // Legalises the scheduled LABs, then checks the LABs that drive `atoms`; the schedule ends empty.
    bool LegalizeScheduledLabs(const std::vector<CDB_ATOM_NODE*>& atoms);
    // After a backward move of one LUT, optionally first improving the moved registers' margins.
    bool LegalizeBackwardMove(CDB_ATOM_OTERM* lut_output, const FENRO_RTM_FLOP* flop,
                              const FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, bool improve_margin);
    // At the end of a backward carry-chain move.
    bool LegalizeScheduledLabsWithMargin(const FENRO_RTM_STATE<CDB_ATOM_NODE*>& state,
                                         const std::vector<CDB_ATOM_NODE*>& atoms);

    // ---- steps the move kinds share ----
    void ScheduleLabLegalization(int lab);
    const std::map<int, bool>& scheduled_labs() const { return m_move_legalization_set; }
    // A register made from `from` ("LRTM" in Post Quench, else "RTM"), with the location constraints of
    // `constraint_source` when given.
    CDB_ATOM_NODE* CreateRetimedRegister(CDB_ATOM_NODE* from, const CDB_ATOM_NODE* constraint_source);
    void RemoveAtomFromLabAndDelete(CDB_ATOM_NODE* atom);
    // A null atom is inside; otherwise its estimated placement must be within the box, bounds included.
    static bool IsInLocationBox(const CDB_ATOM_NODE* atom, int x_min, int y_min, int x_max, int y_max);
    // The LABs other than the chain's first atom's that the chain outputs feed, and those of the LUTs whose
    // twin inputs the move swapped, must be legal.
    bool IsCarryChainFanoutLegal(const std::vector<CDB_ATOM_OTERM*>& chain,
                                 const FENRO_RTM_STATE<CDB_ATOM_NODE*>& state) const;

    // ---- report lines ----
    void PrintCandidate(const FENRO_RTM_FLOP* flop, const char* label) const;
    void PrintMoveResult(const FENRO_RTM_STATE<CDB_ATOM_NODE*>& state) const;

    // ---- observers and checks ----
    void attach_or_detach_observers(bool attach);
    void OnAtomDeleted(CDB_ATOM_NODE* atom);
    void ForgetDeletedAtom(const CDB_ATOM_NODE* atom);
    void CheckFloatingAtoms() const;
    void Cleanup();

    // ---- read by the moves and by tests ----
    FENRO_RTM_FLOP_MGR* flop_mgr() const { return m_flop_mgr.get(); }
    const FENRO_RTM_DEVICE* device_rules() const { return m_device.get(); }
    AMM_ATOM_ATTR_SPARSE<bool>* retimed_lut_status() const { return m_retimed_lut_status.get(); }
    AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>* failure_info(bool forward) const
    {
        return forward ? m_fwd_failure_info.get() : m_bwd_failure_info.get();
    }
    // Makes the three per-LUT attributes (Run does; tests that drive single steps too).
    void create_lut_attributes();
    const FENRO_RTM_HINTS& hint_manager() const { return m_hints; }
    int debug_level() const { return m_debug_level; }
    int iteration() const { return m_iteration; }
    int queue_position() const { return m_queue_position; }
    void set_queue_position(int position) { m_queue_position = position; }
    int max_non_crit_accepts() const { return m_max_non_crit_accepts; }
    bool create_inv_luts() const { return m_create_inv_luts; }
    const std::set<std::pair<int, int>>& domain_clock_pairs() const { return m_domain_clock_pairs; }
    bool cross_clock_domains() const { return m_cross_clock_domains; }
    // The flop-term cache of the backward moves: a driver output -> the register data inputs at its fanout.
    std::unordered_map<const CDB_ATOM_OTERM*, std::vector<CDB_ATOM_ITERM*>>& flop_term_cache()
    {
        return m_flop_term_cache;
    }
    std::unordered_set<const CDB_ATOM_NODE*>& flop_term_atoms() { return m_flop_term_atoms; }

    // The module-wide LUT delay step: the smallest, over the LUT inputs, of each input's largest delay.
    static int min_lut_delay();
    static void set_min_lut_delay_for_test(int delay);

private:
    // Rebuilds the domain clock pairs from the reference map.
    void note_reference_map();
    // The tags of the Run loop's moves; false when the move was not kept.
    bool try_candidate(const FENRO_RTM_CANDIDATE& candidate);
    void print_statistics() const;
    // Whether the phase runs at all (false prints "FENRO Retime disabled."); `phase` gets its name.
    bool phase_enabled(const char*& phase) const;
    // The skip rule: an earlier retime entry of the same domain that did not reach the success rate.
    bool skipped_by_earlier_entry() const;
    // The demultiplexing step of a forward move: the fanin registers that need it get their controls rebuilt.
    bool demux_fanin_flops(std::vector<FENRO_RTM_FLOP*> flops, unsigned demux_mask,
                           FENRO_RTM_STATE<CDB_ATOM_NODE*>& state);
    // The record of a register at a move's fanout: the manager's, made when it has none or an expired one.
    FENRO_RTM_FLOP* live_record(CDB_ATOM_NODE* reg);

    std::unique_ptr<FENRO_RTM_FLOP_MGR> m_flop_mgr;
    std::unordered_map<const CDB_ATOM_OTERM*, std::vector<CDB_ATOM_ITERM*>> m_flop_term_cache;
    std::unordered_set<const CDB_ATOM_NODE*> m_flop_term_atoms;
    std::unique_ptr<AMM_ATOM_ATTR_SPARSE<bool>> m_retimed_lut_status;
    std::unique_ptr<AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>> m_fwd_failure_info;
    std::unique_ptr<AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>> m_bwd_failure_info;
    FENRO_TDB_API* m_tdb;
    std::unique_ptr<FENRO_RTM_DEVICE> m_device;
    std::map<int, bool> m_move_legalization_set;
    int m_crit_range;
    FENRO_RTM_HINTS m_hints;
    int m_flop_range;
    bool m_listening = false;
    boost::signals2::connection m_created_connection;
    boost::signals2::connection m_deleted_connection;
    std::set<std::pair<int, int>> m_domain_clock_pairs;
    int m_max_non_crit_accepts;
    // The switches of the key table.
    bool m_convex_hull_place_flops;
    bool m_run_pre_apl_retime;
    bool m_run_early_retime;
    bool m_freeze_lut_count;
    bool m_bypass_recover;
    bool m_demux_recover;
    bool m_fix_skip_ff;
    bool m_defer_legal;
    bool m_defer_bwd_legal;
    bool m_bwd_legalize_fix;
    bool m_check_lut_inputs;
    bool m_check_slack_discontinuity;
    bool m_early_reset_anno;
    bool m_dup_bwd_flops;
    bool m_run_late_retime;
    bool m_low_effort_post_apl_ble_retime;
    bool m_demux_all;
    bool m_retime_along_wire;
    bool m_check_location_constraints;
    bool m_create_inv_luts;
    bool m_cross_clock_domains = false;
    int m_debug_level;
    int m_max_queue_size;
    int m_legal_max_moves;
    int m_wire_retime_distant;
    int m_flop_dup_max_fanout;
    int m_parallel_threshold_fanout;
    int m_min_fanout_flopterm_caching;
    int m_wire_retime_margin_diff;
    bool m_allow_loop_moves;
    bool m_disable_carry_chain;
    int m_iteration = 0;
    int m_queue_position = -1;
};
