/*
 * Offers a roll solution for a driver whose atom is a combinational cell, with all solutions built
 * on one shared roll engine.
 */
#include "fitter/fenro/h/fenro_roller.h"

#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_roll2.h"
#include "fitter/fenro/h/fenro_roll_soln.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

FENRO_ROLLER::FENRO_ROLLER()
    : m_roll(std::make_unique<FENRO_ROLL2>(fenro_settings().fenro_roll_verbose)),
      m_verify(fenro_settings().fenro_roll_verify)
{
}

// Defaulted here because destroying the unique_ptr needs the complete FENRO_ROLL2 type, which is
// included above.
FENRO_ROLLER::~FENRO_ROLLER() = default;

void FENRO_ROLLER::generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                            std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out)
{
    // A driver without an output terminal adds nothing to out.
    const CDB_ATOM_NODE* atom = driver.m_oterm != nullptr ? driver.m_oterm->get_my_node() : nullptr;
    if (atom != nullptr && atom->is_lcell_comb())
        out.push_back(std::make_unique<FENRO_ROLL_SOLN>(*m_roll, engine.m_wns_map, m_verify));
}
