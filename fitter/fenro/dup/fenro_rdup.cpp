// The R-DUP generator: M-DUP over register drivers, its copies named "RDUP".

#include "fitter/fenro/h/fenro_loc_eval.h"
#include "fitter/fenro/h/fenro_mdup.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

// The distance threshold and the don't-touch choice come from R-DUP's own settings and replace
// what the M-DUP constructor left in those fields.
FENRO_RDUP::FENRO_RDUP(FENRO_MDUP_MODE mode) : m_mdup(mode, false), m_any(fenro_settings().fenro_rdup_any)
{
    m_mdup.m_dist_threshold = FENRO_KEYS::RDUP_DIST_THRESHOLD.read();
    m_mdup.m_ignore_dont_touch = fenro_settings().fenro_rdup_ignore_dont_touch;
    m_mdup.m_rdup_names = true;
}

// Accepts a register if m_any is set; otherwise at least one of its loads must sit on a memory or
// DSP block.
bool FENRO_RDUP::is_candidate_driver(const CDB_ATOM_OTERM* oterm) const
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    if (atom == nullptr || !atom->is_ff())
        return false;
    if (m_any)
        return true;
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
        if (const CDB_ATOM_NODE* other = load->get_my_node();
            other != nullptr && (other->is_memory() || other->is_mac()))
            return true;
    return false;
}

// A null result means the driver is not taken. The filter runs first, so M-DUP is never asked
// about a driver that is not a register.
std::unique_ptr<FENRO_APPLY_DRIVER> FENRO_RDUP::visit_driver(FENRO_APPLY& engine, CDB_ATOM_OTERM* oterm,
                                                             const CDB_ATOM_ITERM* iterm)
{
    if (!is_candidate_driver(oterm))
        return nullptr;
    return m_mdup.visit_driver(engine, oterm, iterm);
}

// The candidate test is not repeated here; the driver is expected to come from visit_driver.
void FENRO_RDUP::generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                          std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out)
{
    m_mdup.generate(engine, driver, out);
}
