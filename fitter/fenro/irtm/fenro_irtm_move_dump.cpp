/*
 * Writes the logic around a move as Verilog, so that its states can be compared. The first call
 * gathers the bypassed registers, the new atoms and some of their drivers into a dump object;
 * later calls reuse it and differ only in the module name. Resetting the move discards the object.
 */
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "fitter/fenro/h/fenro_irtm_move.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_verilog.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/place_db.h"

#include <string>
#include <vector>

namespace
{
// The atoms driving the atom's inputs, the clock's driver left out when asked.
void dump_append_drivers(const CDB_ATOM_NODE* atom, bool skip_clock, std::vector<CDB_ATOM_NODE*>& atoms)
{
    // Repeats are kept: an atom driving two inputs is appended twice.
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        if (const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
            source != nullptr && !(skip_clock && iterm->get_port_type() == DB_IPORT_CLK))
            atoms.push_back(source->get_my_node());
}
} // namespace

void IRTM_MOVE::dump_verilog(const char* tag)
{
    if (dump == nullptr)
    {
        // Read once per process, so later changes to the key have no effect.
        static const int depth = FENRO_KEYS::IRTM_VERILOG_DEPTH.read();
        std::vector<CDB_ATOM_NODE*> atoms;
        const CDB_ATOM_OTERM* clock = nullptr;
        for (const int gid : bypass_locs)
        {
            CDB_ATOM_NODE* ff = PLACE_DB::get()->get_atom(gid);
            if (ff == nullptr)
                FENRO_INTERNAL_ERROR("ff != nullptr");
            // The first bypassed register alone supplies the clock.
            if (atoms.empty())
                if (const CDB_ATOM_ITERM* clk = ff->get_input_term_by_type(DB_IPORT_CLK))
                    clock = clk->get_source(CDB_TRAVERSE::LOCAL);
            atoms.push_back(ff);
            // A forward move takes registers from the inputs of logic, so their data drivers are
            // added; a backward move adds the new atoms' drivers instead.
            if (kind == IRTM_MOVE_KIND::FORWARD)
                dump_append_drivers(ff, true, atoms);
        }
        for (CDB_ATOM_NODE* atom : new_atoms)
        {
            atoms.push_back(atom);
            if (kind == IRTM_MOVE_KIND::BACKWARD)
                dump_append_drivers(atom, false, atoms);
        }
        dump = std::make_shared<FENRO_VERILOG>(atoms, depth, "finalize", "irtm", clock);
    }
    // A tag of "before" gives module irtm_before.
    const std::string module = std::string("irtm_") + tag;
    dump->write_module(tag, module.c_str(), &GetRtmDebugChannel());
}
