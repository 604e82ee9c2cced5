#include "fitter/fenro/h/fenro_irtm_manager.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"

#include "host/fitcc/h/fitcc_atom_mod_drc.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/place_db.h"

namespace
{
// Every rule-checker flag except the special one is tolerated when screening a LAB.
constexpr std::uint64_t SCREEN_TOLERATED_FLAGS = ~(std::uint64_t{1} << AMM_FLAG_BIT_SPECIAL);
} // namespace

bool IRTM_MANAGER::lab_has_timing_dont_touch(int x, int y)
{
    const auto [entry, inserted] = m_lab_timing_dont_touch.try_emplace(lab_key(x, y), false);
    if (!inserted)
        return entry->second;
    FENRO_DONT_TOUCH_QUERY query;
    query.op = AMM_OP_POST_ROUTE_RETIME;
    query.strict_timing = true;
    query.ignored_amm_flags = &SCREEN_TOLERATED_FLAGS;
    for (const CDB_ATOM_NODE* atom : PLACE_DB::get()->get_atoms_at(x, y, PLACE_DB_ALL_ATOMS))
    {
        if (!m_design.is_dont_touch(atom, query, nullptr, nullptr))
            continue;
        entry->second = true;
        fenro_debug_printf("    LAB(%d, %d): contains TIMING_DONT_TOUCH atom %s -- %s", x, y,
                           m_design.get_location_name(atom->get_location_index()), get_atom_hpath(atom));
        break;
    }
    return entry->second;
}
