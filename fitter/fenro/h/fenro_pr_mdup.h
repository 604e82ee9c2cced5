#pragma once
// Post-route register duplication and moves ("PR M-DUP"): for a critical driver after routing, solutions
// that copy or move a register into a kelo routing register, move the driver a few sites, copy a register
// next to a critical load into a free register site, or rotate the driver's ALM inside its LAB. Every change
// goes through the connection manager, is rerouted incrementally and judged by the post-route timing check; a
// rejected change returns to the checkpoint.

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/fenro/h/fenro_pr_alm_rot.h"
#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_wns.h"
#include "host/vcm/h/vcm.h"
#include "kcore/h/ktl_bbox.h"

#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// A connection counts as critical at this margin (ps) or below, when its margin is defined.
inline constexpr int FENRO_PR_CRITICAL_MARGIN = 25;
// At most this many terminals are rerouted with budgets when a copy or move only fails softly.
inline constexpr unsigned FENRO_PR_REROUTE_MAX_TERMS = 40;

// Puts the connection manager's reroute mode back, when it goes, as it was found.
class FENRO_REROUTE_MODE_KEEPER
{
public:
    explicit FENRO_REROUTE_MODE_KEEPER(VCM& vcm) : m_vcm(vcm), m_before(vcm.get_reroute_mode()) {}
    ~FENRO_REROUTE_MODE_KEEPER() { m_vcm.set_reroute_mode(m_before); }
    FENRO_REROUTE_MODE_KEEPER(const FENRO_REROUTE_MODE_KEEPER&) = delete;
    FENRO_REROUTE_MODE_KEEPER& operator=(const FENRO_REROUTE_MODE_KEEPER&) = delete;

private:
    VCM& m_vcm;
    bool m_before;
};

// Copies the atom through the connection manager (a kelo register with `to_kelo`), moves `load` and the
// loads sharing its routing to the copy's register output, and deletes the atom when it drives nothing
// any more. Answers the unplaced copy; internal error when the manager makes none.
CDB_ATOM_NODE* duplicate_for_load(CDB_ATOM_NODE* atom, CDB_ATOM_ITERM* load, bool to_kelo);

// The checks every register copy or move makes of its driver: an ALM register that may be edited, taken at
// its register output, with a don't-care power-up on the kelo families. With `kelo_inputs` its connected
// inputs must also be exactly a data input fed directly by an ordinary atom and a global clock.
bool pr_register_may_be_copied(const CDB_ATOM_NODE* reg, const CDB_ATOM_OTERM* output, bool kelo_device,
                               bool kelo_inputs);
// Whether the output drives more loads than `fanout_limit` allows (0 or less: no limit); says so at debug level.
bool pr_fanout_over_limit(const CDB_ATOM_OTERM* output, int fanout_limit, int msg_level);
// The load among the output's loads (hierarchy-crossing), as an editable terminal; null when the output does
// not drive it.
CDB_ATOM_ITERM* pr_driven_load(const CDB_ATOM_OTERM* output, const CDB_ATOM_ITERM* load);

// Copies the driving register into a kelo routing register for the critical load.
class FENRO_PR_KELO_DUP_SOLN : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    FENRO_PR_KELO_DUP_SOLN(const FENRO_WNS_MAP* wns_map, int msg_level);

    const char* name() const override { return "Post-Route Duplication to KeLo"; }
    std::int32_t type_id() const override { return FENRO_SOLN_PR_KELO_DUP; }
    bool implement() override;

    int m_msg_level;
    const FENRO_WNS_MAP* m_wns_map;
};

// Moves the register whose own input is critical into a kelo routing register.
class FENRO_PR_KELO_MOVE_SOLN : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    FENRO_PR_KELO_MOVE_SOLN(const FENRO_WNS_MAP* wns_map, int msg_level);

    const char* name() const override { return "Post-Route Move to KeLo"; }
    std::int32_t type_id() const override { return FENRO_SOLN_PR_KELO_MOVE; }
    bool implement() override;

    int m_fanout_limit;
    int m_msg_level;
    const FENRO_WNS_MAP* m_wns_map;
};

// The end of a kelo copy or move, whose new kelo register feeds the critical pin: the change stays when the
// post-route check keeps it outright; after a soft failure the data input's connections of the new register
// are rerouted with budgets (against `pin_wns`, the pin's WNS before the change) and judged again; otherwise
// the solution returns to its checkpoint.
bool pr_kelo_reroute_and_judge(FENRO_APPLY_POST_ROUTE_SOLN& soln, CDB_ATOM_NODE* kelo, int pin_wns);

// Moves the driver to a nearby site of its critical connections.
class FENRO_PR_MDUP_SOLN : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    FENRO_PR_MDUP_SOLN(const FENRO_WNS_MAP* wns_map, int msg_level);

    const char* name() const override { return "Post-Route Move and Duplicate"; }
    std::int32_t type_id() const override { return FENRO_SOLN_PR_MDUP; }
    bool implement() override;

    // The box spanned by the placed atom and the placed ends of its critical connections (grown by 1 each
    // way when that is one location); internal error for an unplaced atom.
    KTL::BBOX get_critical_box(const CDB_ATOM_NODE* atom, const FENRO_WNS_MAP& wns_map) const;
    // The ring locations around the atom within the Manhattan limit, those inside `box` first (each part in
    // ring order); only those inside with the box filter on.
    std::vector<std::pair<int, int>> get_candidate_locations(const CDB_ATOM_NODE* atom, const KTL::BBOX& box) const;
    // The budgets of every input of the atom and every load of its outputs.
    VCM_IMPLEMENT_ARGS collect_delay_budgets(const CDB_ATOM_NODE* atom) const;

    bool m_filter_by_box;
    int m_max_manhattan_distance;
    int m_fanout_limit;
    int m_msg_level;
    const FENRO_WNS_MAP* m_wns_map;
};

// Copies the driving register into a free ALM register site near the critical load and its fanin.
class FENRO_PR_REG_DUP_SOLN : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    FENRO_PR_REG_DUP_SOLN(const FENRO_WNS_MAP* wns_map, int msg_level);

    const char* name() const override { return "Post-Route Dup to ALM register"; }
    std::int32_t type_id() const override { return FENRO_SOLN_PR_REG_DUP; }
    bool implement() override;

    // Free register-site gids for `to_place` around the centre of the load and the driver's fanin sources:
    // per ring location the preferred free site, at most the location limit of them.
    std::vector<int> find_alm_reg_locations(const CDB_ATOM_NODE* driver, const CDB_ATOM_NODE* to_place,
                                            const CDB_ATOM_ITERM* load) const;

    int m_dist_try;
    int m_max_locations_try;
    bool m_allow_ram_lutram_load;
    int m_msg_level;
    const FENRO_WNS_MAP* m_wns_map;
};

class FENRO_PR_MDUP : public FENRO_SOLN_GENERATOR
{
public:
    FENRO_PR_MDUP();

    const char* name() const override { return "PR M-DUP"; }
    std::unique_ptr<FENRO_APPLY_DRIVER> visit_driver(FENRO_APPLY& engine, CDB_ATOM_OTERM* oterm,
                                                     const CDB_ATOM_ITERM* iterm) override;
    void generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                  std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) override;

    bool m_allow_kelo_connected_atoms;
    bool m_reg_dup_to_kelo;
    bool m_reg_move_to_kelo;
    int m_msg_level;
    int m_alm_rot_msg_level;
    bool m_reg_dup_to_alm_reg;
    int m_reg_dup_to_alm_reg_fanout_threshold;
    int m_max_sesig_fanout;
    bool m_alm_rot;
    bool m_placement_adjustment;
    // Shared by the ALM rotations this generator makes.
    FENRO_CHECK_MOVE_CACHE m_check_move_cache;
};
