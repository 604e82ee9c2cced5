/*
 * Keeps the record of one planned move: it names the failure, clears the record for reuse and
 * collects the registers to bypass. A record must be reset between attempts, or locations and
 * atoms of the earlier plan would be carried into the next.
 */
#include "fitter/fenro/h/fenro_irtm_move.h"

#include <algorithm>
#include <array>

const char* IRTM_MOVE::fail_reason_name() const
{
    // The order must follow the numeric failure codes, because the code is used as the index.
    static constexpr std::array<const char*, 12> NAMES{"unknown",
                                                       "no register",
                                                       "incompatible register",
                                                       "secsig legality",
                                                       "bad fanout",
                                                       "no slot",
                                                       "incompatible kelo",
                                                       "power-up voilation",
                                                       "secsig unsupported",
                                                       "dont touch",
                                                       "lab timing_dont_touch",
                                                       "opposite move"};
    // Zero, negative and too large codes give "unknown"; 10 gives "lab timing_dont_touch".
    return fail_reason > 0 && static_cast<std::size_t>(fail_reason) < NAMES.size() ? NAMES[fail_reason] : "unknown";
}

void IRTM_MOVE::reset()
{
    kind = IRTM_MOVE_KIND::NONE;
    bypass_locs.clear();
    reenable_locs.clear();
    slot_gids.clear();
    ports.clear();
    new_atoms.clear();
    created_ids.clear();
    removed_ids.clear();
    m_qfbk_gid = -1;
    fail_port = CDB_ATOM_LOGICAL_PORT();
    fail_reason = IRTM_FAIL_NONE;
    // Dropping the dump makes the next dump_verilog call gather its atoms afresh.
    dump.reset();
    max_ccycle = 0;
}

void IRTM_MOVE::add_bypass(int location)
{
    // Two slots of one plan can cover the same register; bypassing it twice would be an inconsistent record.
    if (std::ranges::find(bypass_locs, location) == bypass_locs.end())
        bypass_locs.push_back(location);
}
