/*
 * Writes a numbered Verilog module of the given atoms if the settings ask for it, and passes
 * ownership of the dump object to the caller.
 */
#include "fitter/fenro/h/fenro_verify_dump.h"

#include "fitter/fenro/h/fenro_msg_channel.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_verilog.h"

namespace
{
unsigned s_verify_dump_count = 0;
} // namespace

const FENRO_MSG_CHANNEL* fenro_verify_tag()
{
    // Created on the first call and shared afterwards, so the returned pointer stays valid.
    static const FENRO_MSG_CHANNEL channel("Verify");
    return &channel;
}

std::unique_ptr<FENRO_VERILOG> fenro_write_verify_dump(const std::vector<CDB_ATOM_NODE*>& atoms)
{
    // Callers must accept null here; the count does not advance.
    if (!fenro_settings().fenro_verify_write_verilog)
        return nullptr;
    auto dump = std::make_unique<FENRO_VERILOG>(atoms, fenro_settings().fenro_verify_levels, ++s_verify_dump_count, -1,
                                                nullptr);
    dump->write_module("orig", "fenro", fenro_verify_tag());
    return dump;
}
