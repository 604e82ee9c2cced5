#pragma once
// The LAB legaliser: makes a LAB that received new atoms (a duplicate, a moved or retimed atom) legal
// again without losing timing. It packs the new atoms into the LAB with the slot packer; when they do not
// fit it bumps movable atoms of the LAB into other LABs (recursively, to a small depth), accepting a bump
// only when the design's WNS cost and the local WNS cost at the caller's terminal do not get worse. When
// that fails and the caller gave its timing from before its change, it retries with relaxed timing, moving
// the new atoms themselves out as well. Every edit goes through the atom-modification layer under nested
// change-tree markers, so a failed legalisation leaves the netlist as it was. Built for one caller's step;
// single-threaded (it edits the netlist and the timing netlist).

#include "fitter/fenro/h/fenro_packer.h"
#include "fitter/fenro/h/fenro_wns.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_CTREE;
class FENRO_DESIGN;
class FMAIN_LAB_MANAGER;
template <class T>
class AMM_ATOM_ATTR;

// New atoms legalised together: one atom, or a register (first) with its packed driving LUT (second).
struct FENRO_BLEGAL_GROUP
{
    CDB_ATOM_NODE* atom = nullptr;
    CDB_ATOM_NODE* second = nullptr;
    int margin = 0; // the smaller of the atoms' minimum margins
};

// Atoms that may be bumped out of a LAB: one, or a register and its packed LUT (register first).
struct FENRO_PACK_CANDIDATE
{
    int id = 0;                                        // the number of candidates listed before it
    int margin = 0;                                    // the smaller of its atoms' minimum margins
    std::vector<std::pair<CDB_ATOM_NODE*, int>> atoms; // (atom, slot)
};

// A LAB an atom could move to, with the margin estimated there and the order it was found in.
struct FENRO_BLEGAL_LOCATION
{
    int lab = -1;
    int margin = 0;
    int order = 0;
};

// LABs excluded from the bump targets of one legalisation.
using FENRO_EXCLUDED_LABS = std::map<int, bool>;

// Candidate LABs for a driver output: with `pair_lut_output` and `pair_data_input` for the register of
// `driver` moved together with the LUT driving its data input; never a LAB of `excluded` (may be null).
using FENRO_BLEGAL_LOCATOR = std::function<std::vector<FENRO_BLEGAL_LOCATION>(
    CDB_ATOM_OTERM* driver, CDB_ATOM_OTERM* pair_lut_output, CDB_ATOM_ITERM* pair_data_input, const FENRO_WNS_MAP& map,
    const FENRO_EXCLUDED_LABS* excluded)>;

// The default locator: the location evaluation of the driver (register duplication's evaluator).
std::vector<FENRO_BLEGAL_LOCATION> fenro_evaluate_locations(CDB_ATOM_OTERM* driver, CDB_ATOM_OTERM* pair_lut_output,
                                                            CDB_ATOM_ITERM* pair_data_input, const FENRO_WNS_MAP& map,
                                                            const FENRO_EXCLUDED_LABS* excluded);

class FENRO_BLEGAL
{
public:
    // The design of the running call must have a LAB model. An atom whose value in `excluded_attr` (may be
    // null) is nonzero is never bumped.
    explicit FENRO_BLEGAL(const AMM_ATOM_ATTR<int>* excluded_attr = nullptr);
    ~FENRO_BLEGAL();
    FENRO_BLEGAL(const FENRO_BLEGAL&) = delete;
    FENRO_BLEGAL& operator=(const FENRO_BLEGAL&) = delete;

    // Makes the LAB legal with its new atoms; a LAB without new atoms is answered by
    // FENRO_DESIGN::is_lab_legal. `iterm` (may be null) gives the local WNS cost; with `prev_wns_map` (the
    // caller's map from before its change) and `prev_local` a relaxed retry follows a strict failure. Every
    // caller passes depth 1. On false the netlist is back where it was when the call started.
    bool legalize_preserve_timing(int lab, int depth, const CDB_ATOM_ITERM* iterm, const FENRO_WNS_MAP* prev_wns_map,
                                  int prev_local);
    // Legalises each LAB (most critical first with fenro_multi_sort_by_margin), stopping at the first failure.
    bool legalize_labs(const std::set<int>& labs, int depth, const FENRO_WNS_MAP& wns_map);
    // Moves the register out of `lab` (its LAB or -1) to a LAB where its margin rises above `margin_bound`.
    bool improve_loc(CDB_ATOM_NODE* reg, int lab, const FENRO_WNS_MAP& wns_map, int margin_bound);
    // Packs one atom into the LAB (with `no_repack`, present atoms keep their slots) and writes the slots.
    bool try_place_atom_in_lab(int lab, CDB_ATOM_NODE* atom, bool no_repack);
    // Bumps one LUT (with its packed register) after another out of the LAB, most slack first, until the
    // LAB is legal; false, with nothing changed, when none makes it so.
    bool recover_lab(int lab);

    // Moves the LAB's atoms to the slots of `new_slots` (one entry per slot): atoms that lose their slot go
    // into the LAB without one first, then every changed slot is filled. With `roll`, LUTs whose ALE partner
    // changed are rolled; with `timing` as well, the result must pass the timing test or is undone.
    bool apply_slots(int lab, const std::vector<CDB_ATOM_NODE*>& new_slots, bool roll, bool timing);
    // The atoms at LUT positions of `new_slots` whose ALE partner differs from that in `current`, extended-mode
    // LUTs left out.
    void collect_roll_luts(const std::vector<CDB_ATOM_NODE*>& current, const std::vector<CDB_ATOM_NODE*>& new_slots,
                           std::vector<CDB_ATOM_NODE*>& out) const;
    // The new atoms as groups, sorted by margin ascending, ties by the first atom's id.
    std::vector<FENRO_BLEGAL_GROUP> collect_groups(const std::vector<CDB_ATOM_NODE*>& new_atoms) const;
    // Whether a LAB still takes a register: its SCLR and clock/clock-enable mixes stay feasible.
    bool quick_reject(int lab, const std::vector<CDB_ATOM_NODE*>& lab_atoms, const CDB_ATOM_NODE* reg) const;

    // Most locations tried per bumped atom (20 unless the caller sets it).
    void set_max_locs(int max_locs) { m_max_locs = max_locs; }
    // Where bumped atoms may go; the default asks the location evaluation of the driver.
    void set_locator(FENRO_BLEGAL_LOCATOR locator) { m_locator = std::move(locator); }
    const FENRO_EXCLUDED_LABS& excluded_labs() const { return m_excluded_labs; }

private:
    // (WNS cost, local WNS cost) after bringing the timing netlist up to date.
    std::pair<int, int> get_costs() const;
    // The timing test against the references; a failure is remembered in m_timing_failure_seen.
    bool passes_timing(const std::pair<int, int>& costs);
    // Snapshot of the design's map and costs as the strict references, local cost at `iterm`.
    void begin_strict(const CDB_ATOM_ITERM* iterm);
    bool bump_legalize_recur(int lab, const FENRO_BLEGAL_GROUP& group, int depth, bool first_call);
    bool try_candidates(int lab, const FENRO_BLEGAL_GROUP& group, int depth, int pass);
    bool bump_group(const std::vector<CDB_ATOM_NODE*>& lab_atoms, const FENRO_BLEGAL_GROUP& group,
                    const FENRO_PACK_CANDIDATE& candidate, int lab, int depth, bool* too_many_lab_lines);
    bool bump_atom(const FENRO_BLEGAL_GROUP& group, int depth, const char* label);
    bool pack_without(const std::vector<CDB_ATOM_NODE*>& lab_atoms, const FENRO_BLEGAL_GROUP& group,
                      const FENRO_PACK_CANDIDATE& candidate, int lab, std::vector<CDB_ATOM_NODE*>& slots,
                      bool* too_many_lab_lines);
    bool relaxed_legalize(int lab, const std::vector<FENRO_BLEGAL_GROUP>& failed, int depth);
    // Bump candidates of a LAB.
    bool get_movable_atom(const std::vector<CDB_ATOM_NODE*>& lab_atoms, int slot, bool want_ff, CDB_ATOM_NODE*& atom,
                          int& margin) const;
    void add_single_candidate(const std::vector<CDB_ATOM_NODE*>& lab_atoms, int slot, bool want_ff,
                              std::vector<FENRO_PACK_CANDIDATE>& out) const;
    void add_pair_candidate(const std::vector<CDB_ATOM_NODE*>& lab_atoms, int slot1, int slot2, bool want_ff,
                            std::vector<FENRO_PACK_CANDIDATE>& out) const;
    void add_lut_ff_candidate(const std::vector<CDB_ATOM_NODE*>& lab_atoms, int lut_slot,
                              const CDB_ATOM_OTERM* lut_output, std::vector<FENRO_PACK_CANDIDATE>& out) const;
    void exclude_lab_after_pack_failure(int lab, bool too_many_lab_lines);
    bool is_excluded_atom(const CDB_ATOM_NODE* atom) const;
    std::vector<FENRO_BLEGAL_LOCATION> find_locations(CDB_ATOM_OTERM* driver, CDB_ATOM_OTERM* pair_lut_output,
                                                      CDB_ATOM_ITERM* pair_data_input, const FENRO_WNS_MAP& map,
                                                      const FENRO_EXCLUDED_LABS* excluded) const;
    void verbose(std::string_view text) const;

    FENRO_DESIGN& m_design;
    FMAIN_LAB_MANAGER* m_lab_mgr;
    FENRO_CTREE& m_ctree;
    const CDB_ATOM_ITERM* m_iterm = nullptr;
    const FENRO_WNS_MAP* m_ref_wns_map = nullptr;
    const FENRO_WNS_MAP* m_prev_wns_map = nullptr;
    const AMM_ATOM_ATTR<int>* m_excluded_attr;
    FENRO_WNS_MAP m_wns_map; // snapshot taken when a legalisation starts
    FENRO_PACKER m_packer;
    FENRO_EXCLUDED_LABS m_excluded_labs;
    FENRO_BLEGAL_LOCATOR m_locator;
    int m_prev_wns_cost = 0;
    int m_entry_wns_cost = 0;
    int m_ref_wns_cost = 0;
    int m_prev_local = 0;
    int m_entry_local = 0;
    int m_ref_local = 0;
    int m_bles_per_lab;
    int m_ales_per_lab;
    int m_frag_per_ale;
    int m_frag_per_half;
    int m_max_improve_loc;
    int m_multi_pre_update;
    bool m_multi_sort_by_margin;
    bool m_timing_failure_seen = false;
    bool m_check_ff_feasible;
    bool m_relaxed = false;
    bool m_recover_orig;
    bool m_pack_roll;
    bool m_multi_lab_mode = false;
    int m_max_locs = 20;
    int m_max_pack_fails = 20;
    int m_pack_fail_count = 0;
    int m_verbose = 1;
};
