#pragma once
// Location evaluation of one driver output: every input connection and every load with its present margin
// and estimated interconnect delay, and from those, for any candidate location, the worst margin the
// connections would have if the driver moved there or if a copy of it took some of its loads. Estimates
// only: the netlist is never touched. The duplication and move generators build one per visited driver
// (it is their driver record in the apply engine) and turn its best candidates into solutions.

#include "fitter/fenro/h/fenro_apply_driver.h"
#include "fitter/fenro/h/fenro_wns.h"

#include <climits>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// One recorded connection: a fanin (the driver atom's own input) or a load (the load's input).
struct PIN_ESTIMATE
{
    CDB_ATOM_ITERM* iterm = nullptr;
    int margin = 0;   // minimum margin of the input's timing node
    int delay = 0;    // estimated interconnect delay from the present placement
    int lab_id = -1;  // LAB of the far end in the placer's LAB model; -1 none or unusable
    int lab_sub = -1; // its ALE within the LAB; -1 none
    int x = -1;       // location of the far end
    int y = -1;
    bool fixed = false;        // `delay` is used unchanged (the connection does not move)
    bool to_duplicate = false; // the load goes to the copy in the evaluated change
};

enum class LOC_KIND : int
{
    MOVE = 0,
    DUPLICATE = 1,
};

struct LOC_CANDIDATE
{
    LOC_KIND kind = LOC_KIND::MOVE;
    int lab_id = -1;
    int margin = 0;
    int x = 0;
    int y = 0;
    int sequence = 0; // position in m_best
};

// The evaluation modes of evaluate_locations.
enum class LOC_EVAL_MODE : int
{
    MOVE_AND_DUP = 0,
    DUP_SUBSET = 1,
    MOVE_ONLY = 2,
};

class FENRO_LOC_EVAL : public FENRO_APPLY_DRIVER
{
public:
    // Collects the connections of `driver` and their estimates against `wns_map` (borrowed: it must outlive
    // the evaluator).
    FENRO_LOC_EVAL(CDB_ATOM_OTERM* driver, const FENRO_WNS_MAP& wns_map, bool move_only, bool verbose);
    FENRO_LOC_EVAL(const FENRO_LOC_EVAL&) = default;
    FENRO_LOC_EVAL& operator=(const FENRO_LOC_EVAL&) = delete;

    // The driver order: the smallest path change first.
    std::int32_t order_key() const override { return m_path_delta; }

    // ---- construction steps ----
    void collect_fanins();
    void collect_fanouts();
    void init_estimates();

    // ---- estimates at a place (x, y, LAB id, ALE) ----
    // Sets m_path_delta: the delay from the first fanin's source straight to the first load, less the delays
    // from that source to the place and from the place to that load; unchanged without fanins or loads.
    void estimate_path_delta(int x, int y, int lab, int sub);
    // The largest deficit (estimate - delay - margin) over the examined loads, for a move and for a copy
    // (loads marked to_duplicate); INT_MIN + 1 while none was seen.
    void worst_fanout_deficits(int x, int y, int lab, int sub, int& worst_dup, int& worst_move) const;
    // The same walk, stopping once the place cannot beat the present worst margin; false without loads.
    bool fanouts_beat_base(int x, int y, int lab, int sub, int dup_base, int move_base, int& worst_dup,
                           int& worst_move) const;
    // The margins a copy (dup) and a move would have at the place; false when the place cannot help.
    bool estimate_margins(int x, int y, int lab, int sub, int& dup_margin, int& move_margin) const;

    // ---- the search ----
    // Fills m_best with every candidate place that beats the present worst margin. `subset`: the loads a copy
    // would take (null or empty: no copy). `excluded`: LABs not to consider.
    void evaluate_locations(const CDB_ATOM_ITERM* iterm, const std::vector<CDB_ATOM_ITERM*>* subset, LOC_EVAL_MODE mode,
                            const std::set<int>* excluded);
    // Scores one place and records its candidates.
    void evaluate_location(int x, int y, int lab, int sub);
    // The places scanned for a driver without a LAB, in scan order: the box around the location of `iterm`
    // (the driver's own when null) and of the input sources, grown by one within the device and clamped to
    // the atom's constraint box; every place of a box of at most 100, else the centre, the sources and 100
    // places spread evenly. Empty without a centre.
    std::vector<std::pair<int, int>> init_search_window(const CDB_ATOM_ITERM* iterm) const;
    // The locations of the sources of the driver atom's local inputs that have one.
    std::vector<std::pair<int, int>> collect_source_locations() const;
    // Half-ALE move: this register together with the LUT `partner` that feeds its data input `ff_iterm`.
    void evaluate_paired_move(CDB_ATOM_OTERM* partner, const CDB_ATOM_ITERM* ff_iterm, const std::set<int>* excluded);
    // The same with the roles swapped: this LUT together with the register `ff_oterm` whose data input
    // `ff_iterm` it feeds.
    void evaluate_paired_move_from_lut(CDB_ATOM_OTERM* ff_oterm, const CDB_ATOM_ITERM* ff_iterm,
                                       const std::set<int>* excluded);
    // Both evaluators estimate every candidate LAB of the two atoms; the smaller move margin counts.
    void evaluate_pair_in_hull(FENRO_LOC_EVAL& partner, const std::set<int>* excluded);
    // The best candidate of the kind (largest margin, first among equals); null when none.
    const LOC_CANDIDATE* best_candidate(LOC_KIND kind) const;

    // ---- estimate check after a change ----
    // Prints, for the connections of `atom` (the driver as it now stands, or its new copy), the estimated and
    // the real margin.
    void check_margin_estimates(const CDB_ATOM_NODE* atom) const;
    // One check line for the record (the terminal on `atom` when given): estimate = margin - d3 - d2 - d1.
    void show_margin_check(const CDB_ATOM_NODE* atom, const PIN_ESTIMATE& est, int d1, int d2, int d3) const;

    // The estimated delay of the connection into `sink` from (x1, y1, lab1, sub1) to (x2, y2, lab2, sub2),
    // corrected by the sink's per-node deltas when the annotator keeps them; 0 for a null sink.
    static int estimate_delay(int x1, int y1, int lab1, int sub1, int x2, int y2, int lab2, int sub2,
                              const CDB_ATOM_ITERM* sink, bool duplicate);
    // The input's minimum margin against the map; INT_MAX without a timing node.
    int iterm_margin(const CDB_ATOM_ITERM* iterm) const;

    const FENRO_WNS_MAP* m_wns_map;
    CDB_ATOM_OTERM* m_driver;
    CDB_ATOM_NODE* m_atom;
    std::vector<LOC_CANDIDATE> m_best;
    std::vector<PIN_ESTIMATE> m_fanins;
    std::vector<PIN_ESTIMATE> m_fanouts;
    int m_path_delta = 0;
    int m_base_margin = INT_MAX;
    int m_best_dup_margin = INT_MAX;
    int m_best_move_margin = INT_MAX;
    int m_worst_fanin_margin = INT_MAX;
    int m_hf_margin_bound = 0;
    int m_hf_cutoff;     // fenro_loc_eval_hf_cutoff (load time)
    int m_hf_limit;      // fenro_loc_eval_hf_limit (load time)
    int m_max_edge_eval; // fenro_loc_eval_max_edge_eval (load time); 0 = no maximum
    bool m_high_fanout = false;
    bool m_move_only;
    bool m_dup_only = false;         // only a copy that takes the marked loads is of interest
    bool m_fanins_tightened = false; // fanin margins come from the source registers' inputs
    bool m_verbose;

private:
    // The next load the high-fanout limits let through, or false at the end of the walk.
    bool examines_load(std::size_t index) const;
    // The three estimate variants behind estimate_margins.
    bool estimate_register_margins(int x, int y, int lab, int sub, int& dup_margin, int& move_margin) const;
    bool estimate_lut_margins(int x, int y, int lab, int sub, bool outputs_first, int& dup_margin,
                              int& move_margin) const;
    // Whether running minima can still beat the present worst margin.
    bool can_still_help(int dup_margin, int move_margin) const;
    void record_candidate(LOC_KIND kind, int lab, int margin, int x, int y);
    // The paired move once the evaluator that is to move along is known: both take this evaluator's present
    // margin, this one becomes move only and the connection `link` between the two is held fixed in both.
    void pair_and_evaluate(FENRO_LOC_EVAL& partner, const CDB_ATOM_ITERM* link, const std::set<int>* excluded);
    // Marks every record of the terminal fixed.
    void hold_fixed(const CDB_ATOM_ITERM* iterm);
};
