#pragma once
// The move-and-duplicate generator ("M-DUP"; also the "dup" and "move" tricks): for a driver output and the
// critical load that led to it, evaluates candidate places (FENRO_LOC_EVAL) and proposes at most one move
// (possibly of a LUT together with the register packed with it) and at most one copy that takes the loads
// near the critical load. Its settings are read once, by the constructor.

#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_wns.h"

#include <cstdint>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class FENRO_LOC_EVAL;

// What a generator is asked to propose: both kinds of change, copies only, or moves only.
enum class FENRO_MDUP_MODE : int
{
    DUP_OR_MOVE = 0, // "mdup"
    DUP_ONLY = 1,    // "dup"
    MOVE_ONLY = 2,   // "move"
};

class FENRO_MDUP : public FENRO_SOLN_GENERATOR
{
public:
    // `check_estimates`: a debug line per generated driver, verbose evaluators, and every solution keeps a
    // copy of its evaluator to compare the estimates with the real margins once it is made.
    FENRO_MDUP(FENRO_MDUP_MODE mode, bool check_estimates);

    const char* name() const override { return "M-DUP"; }
    std::unique_ptr<FENRO_APPLY_DRIVER> visit_driver(FENRO_APPLY& engine, CDB_ATOM_OTERM* oterm,
                                                     const CDB_ATOM_ITERM* iterm) override;
    void generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                  std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) override;

    // False when more than the allowed number of sibling loads of the target's source are as critical as
    // the target (within the offset), or when one of them belongs to a marked atom.
    bool is_endpoint_tie_ok(const FENRO_APPLY& apply, const CDB_ATOM_ITERM* target) const;

    // ---- filters ----
    bool is_candidate_driver(const CDB_ATOM_OTERM* oterm) const;
    bool is_candidate_load(const CDB_ATOM_ITERM* iterm) const;
    // With the partner check on: a load whose ALM partner register has an input of the same port type must
    // be fed from another source than the load.
    bool check_partner(const CDB_ATOM_ITERM* iterm) const;
    // Every input's timing node has at most one fanout edge (the LUT-driver test); true without inputs.
    static bool inputs_single_fanout(const CDB_ATOM_NODE* atom);

    // ---- the loads a copy takes ----
    // The timed loads of the evaluator's driver within the load radius of `reference`; none when every
    // timed load lies within it. `boundary` receives the terminals the copy takes (hierarchy boundaries
    // promoted).
    void collect_near_loads(const FENRO_LOC_EVAL& driver, const CDB_ATOM_ITERM* reference,
                            std::vector<CDB_ATOM_ITERM*>& loads, std::vector<CDB_ATOM_ITERM*>& boundary,
                            const FENRO_WNS_MAP& wns_map) const;
    // Selected loads fed directly go to `boundary`; loads behind a hierarchy port bring the port and its
    // other leaves.
    static void promote_hierarchy_boundaries(const CDB_ATOM_OTERM* oterm, std::vector<CDB_ATOM_ITERM*>& loads,
                                             std::vector<CDB_ATOM_ITERM*>& boundary);

    FENRO_MDUP_MODE m_mode;
    std::int32_t m_endpoint_max_tie; // fenro_endpoint_max_tie; -1: the test is off
    std::int32_t m_endpoint_offset;  // fenro_endpoint_offset
    std::int32_t m_dist_threshold;   // fenro_dup_dist_threshold: the load radius
    bool m_ignore_dont_touch = false;
    bool m_half_ale_check_partner;        // fenro_half_ale_check_partner
    bool m_disable_reg_dup;               // fenro_disable_reg_dup
    bool m_move_half_ale;                 // fenro_move_half_ale
    bool m_dup_move_endpoint;             // fenro_dup_move_endpoint
    bool m_keep_full_fanout_eval = false; // no high-fanout limit (set by the BI-DUP solution)
    bool m_allow_slm;                     // fenro_mdup_allow_slm
    bool m_disable_flop_dup;              // fenro_disable_flop_dup
    bool m_rdup_names = false;            // duplications are named "RDUP"
    bool m_tighten_fanin_margins = false; // register-input margins (set by the BI-DUP solution)
    bool m_check_estimates;

private:
    // The half-ALE partner output of the driver and the connection between the two; false when none.
    bool find_half_ale_partner(const FENRO_LOC_EVAL& eval, CDB_ATOM_OTERM*& partner, const CDB_ATOM_ITERM*& link) const;
};

// "R-DUP": an M-DUP restricted to register drivers, whose copies are named "RDUP".
class FENRO_RDUP : public FENRO_SOLN_GENERATOR
{
public:
    explicit FENRO_RDUP(FENRO_MDUP_MODE mode);

    bool marks_before_try() const override { return false; }
    bool needs_margin_gain() const override { return true; }
    const char* name() const override { return "R-DUP"; }
    std::unique_ptr<FENRO_APPLY_DRIVER> visit_driver(FENRO_APPLY& engine, CDB_ATOM_OTERM* oterm,
                                                     const CDB_ATOM_ITERM* iterm) override;
    void generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                  std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) override;

    // A register; with fenro_rdup_any off, one that feeds a memory or a DSP block.
    bool is_candidate_driver(const CDB_ATOM_OTERM* oterm) const;

    FENRO_MDUP m_mdup;
    bool m_any; // fenro_rdup_any (load time)
};
