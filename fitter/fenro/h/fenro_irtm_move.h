#pragma once
// One retiming move of post-route incremental retiming: what it changed (for undo and acceptance), where
// and why it failed, and the connection-manager checkpoint taken before it. The moves of one trial form a
// stack, newest last; undoing to a move's checkpoint pops it and everything above it.

#include "fitter/fenro/h/fenro_irtm_obj.h"
#include "host/netlist/h/cdb_atom_logical_port.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class CDB_ATOM_NODE;
class FENRO_VERILOG;

// Why a move failed; 0 when it did not.
enum IRTM_FAIL_REASON : int
{
    IRTM_FAIL_NONE = 0,
    IRTM_FAIL_NO_REGISTER = 1,
    IRTM_FAIL_INCOMPATIBLE_REGISTER = 2,
    IRTM_FAIL_SECSIG_LEGALITY = 3,
    IRTM_FAIL_BAD_FANOUT = 4,
    IRTM_FAIL_NO_SLOT = 5,
    IRTM_FAIL_INCOMPATIBLE_KELO = 6,
    IRTM_FAIL_POWER_UP = 7,
    IRTM_FAIL_SECSIG_UNSUPPORTED = 8,
    IRTM_FAIL_DONT_TOUCH = 9,
    IRTM_FAIL_LAB_TIMING_DONT_TOUCH = 10,
    IRTM_FAIL_OPPOSITE_MOVE = 11,
};

struct IRTM_MOVE
{
    explicit IRTM_MOVE(std::uint64_t checkpoint_id) : checkpoint(checkpoint_id) {}

    // The text of `fail_reason` ("unknown" for 0 and unlisted codes).
    const char* fail_reason_name() const;
    int num_bypassed_ff() const { return static_cast<int>(bypass_locs.size()); }
    void add_new_atom(CDB_ATOM_NODE* atom) { new_atoms.push_back(atom); }
    // Empties the plan of a register move; the checkpoint stays.
    void reset();
    // A register the move bypasses (or deletes); listed once however often the plan meets it.
    void add_bypass(int location);
    void add_reenable(int location) { reenable_locs.push_back(location); }
    // Writes the move's neighbourhood as module "irtm_<tag>"; the first dump fixes the atoms (the removed
    // registers, the cells crossed and the drivers on the side the move comes from).
    void dump_verilog(const char* tag);

    std::vector<int> bypass_locs;
    std::vector<int> reenable_locs;
    std::vector<unsigned> slot_gids;
    std::unordered_set<int> created_ids;
    std::unordered_set<int> removed_ids;
    std::vector<CDB_ATOM_LOGICAL_PORT> ports;
    IRTM_MOVE_KIND kind = IRTM_MOVE_KIND::NONE;
    std::vector<CDB_ATOM_NODE*> new_atoms;
    int m_qfbk_gid = -1;
    CDB_ATOM_LOGICAL_PORT fail_port;
    int fail_reason = IRTM_FAIL_NONE;
    std::uint64_t checkpoint;
    int max_ccycle = 0;
    // The writer of the move's Verilog dumps, kept so that an undo can delete its files.
    std::shared_ptr<FENRO_VERILOG> dump;
};
