#pragma once
// One candidate netlist change of a local-improvement algorithm: it knows its estimated effect (margin,
// area, LABs it touches) and how to make itself through the atom-modification layer. The apply step tries
// it under a change-tree marker and keeps or undoes it by its effect on timing.

#include <cstdint>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class FENRO_APPLY;

// The value `type_id` answers for each solution class (stored in training records, so fixed).
enum FENRO_SOLN_TYPE_ID : std::int32_t
{
    FENRO_SOLN_POST_ROUTE_COSTING = 0,
    FENRO_SOLN_BYPASS_REMOVE = 1,
    FENRO_SOLN_PR_MDUP = 2,
    FENRO_SOLN_PR_KELO_DUP = 3,
    FENRO_SOLN_PR_KELO_MOVE = 4,
    FENRO_SOLN_PR_REG_DUP = 5,
    FENRO_SOLN_INCR_ROUTE = 6,
    FENRO_SOLN_REROUTE_AND_RESCHEDULE_LAB_KELO_BACKWARD = 7,
    FENRO_SOLN_RESCHEDULE_KELO_BACKWARD = 8,
    FENRO_SOLN_RESCHEDULE_KELO_FORWARD = 9,
    FENRO_SOLN_RESCHEDULE_ALM_FF_FORWARD = 10,
    FENRO_SOLN_ROTATE_AND_REROUTE = 11,
    FENRO_SOLN_RESYN_AND_REROUTE = 12,
    FENRO_SOLN_CHANGE_DRIVER = 13,
    FENRO_SOLN_PR_ALM_ROT = 14,
    FENRO_SOLN_SKEW_OPT = 15,
    FENRO_SOLN_BDUP = 16,
    FENRO_SOLN_DUP = 17,
    FENRO_SOLN_MOVE = 18,
    FENRO_SOLN_RESYN = 19,
    FENRO_SOLN_DSP_UNPACK_INPUT = 20,
    FENRO_SOLN_DSP_UNPACK_OUTPUT = 21,
    FENRO_SOLN_ROLL = 22,
};

class FENRO_APPLY_SOLN
{
public:
    virtual ~FENRO_APPLY_SOLN() = default;

    virtual const char* name() const = 0;
    // The LAB the change packs into and that must be repacked; -1 when none.
    virtual std::int32_t dest_lab_id() const { return -1; }
    // Signed area change: a negative area passes the accept test without a local gain.
    virtual std::int32_t area() const { return 0; }
    // Estimated margin: larger margins are tried first.
    virtual std::int32_t margin() const { return 0; }
    // Further LABs the change touches, each of which must stay legal.
    virtual std::vector<std::int32_t> affected_lab_ids() const { return {}; }
    virtual std::int32_t type_id() const = 0;
    // Makes the change; false when it cannot be made (an ordinary rejection).
    virtual bool implement() = 0;
    // Called once after the change was accepted and kept.
    virtual void commit() {}
    // An unchanged local cost counts as a gain for this solution.
    virtual bool accepts_without_local_gain() const { return false; }

    CDB_ATOM_OTERM* m_oterm = nullptr;       // the driver output the solution was generated for
    const CDB_ATOM_ITERM* m_iterm = nullptr; // the pin whose timing it targets
    FENRO_APPLY* m_apply = nullptr;          // the engine that generated it
    std::int32_t m_src_lab_id = -1;          // the driver atom's LAB when generated; -1 when none
};
