/*
 * Collects the objections to modifying an output in a 64-bit mask and allows the change only when
 * the mask stays zero. Listed flags are looked up, while the global and clock bits are derived
 * from the fanout on each call, so clear_flags cannot remove those.
 */
#include "host/fitcc/h/fitcc_atom_mod_drc.h"

#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

const char* amm_get_flag_user_str(int bit)
{
    switch (bit)
    {
    case AMM_FLAG_BIT_GLOBAL: return "Drives a global signal";
    case AMM_FLAG_BIT_CLOCK: return "Drives a clock";
    case AMM_FLAG_BIT_ASYNC: return "Drives an asynchronous control";
    case AMM_FLAG_BIT_SYNCHRONIZER: return "Part of a synchronizer chain";
    case AMM_FLAG_BIT_SPECIAL: return "Special-purpose logic";
    default: return nullptr;
    }
}

bool FITCC_ATOM_MOD_DRC::atom_mod_allowed_for_operation(const CDB_ATOM_OTERM* oterm, int, const char*,
                                                        std::uint64_t* flags, void*, bool) const
{
    std::uint64_t raised = 0;
    if (const auto it = m_listed.find(oterm); it != m_listed.end())
        raised = it->second;
    for (const CDB_ATOM_ITERM* sink : oterm->fanout())
    {
        if (sink->is_global())
            raised |= std::uint64_t{1} << AMM_FLAG_BIT_GLOBAL;
        // One sink can raise both bits: a clock input on a global network adds 0x180.
        if (sink->get_port_type() == DB_IPORT_CLK)
            raised |= std::uint64_t{1} << AMM_FLAG_BIT_CLOCK;
    }
    // Written on success too, so the caller then reads 0.
    if (flags != nullptr)
        *flags = raised;
    return raised == 0;
}
