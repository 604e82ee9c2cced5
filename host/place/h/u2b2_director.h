#pragma once
// Stand-in of the user-to-block port-mapping director: a run maps the block ports of atoms afresh from the
// current netlist. The stand-in's port map is derived from the placement on every query, and the
// connection manager's driver overrides follow its routing moves, so a run has nothing to change here; it
// checks the atoms it is given and remembers the run for inspection.

#include "kcore/h/ktl_int_set.h"

#include <cstdint>
#include <vector>

class CDB_CHIP_DB_ENTRY;

class U2B2_DIRECTOR_ARGS
{
public:
    static U2B2_DIRECTOR_ARGS get_default_args() { return {}; }

    // The run covers only the atoms given by set_incremental_atoms instead of every atom of the chip.
    bool m_incremental = false;

    // Ids of atoms of the chip's top-level netlist.
    void set_incremental_atoms(const KTL_INT_SET_T<unsigned>& atoms) { m_incremental_atoms = atoms; }
    const KTL_INT_SET_T<unsigned>& get_incremental_atoms() const { return m_incremental_atoms; }

private:
    KTL_INT_SET_T<unsigned> m_incremental_atoms;
};

class U2B2_DIRECTOR
{
public:
    // Maps the ports of the chip's atoms (the incremental ones for an incremental run); `final_run` marks the
    // last run of a compilation step. False when the chip has no atom netlist.
    bool work(CDB_CHIP_DB_ENTRY* chip, const U2B2_DIRECTOR_ARGS& args, bool final_run);

    // ---- stand-in controls ----
    // Runs since the last reset and the ids of the atoms the last run mapped, in increasing order.
    static int run_count();
    static const std::vector<std::uint32_t>& last_run_atoms();
    static void reset_runs();
};
