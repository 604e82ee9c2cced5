/*
 * Tries to move a load from its present driver to another atom that produces the same or the
 * opposite signal. The timing state is saved once, then the candidates are tried in order:
 * redrive() reconnects the load and check_timing_cost() decides. The first accepted candidate ends
 * the search, and the entry mode of the AMU is restored on both ways out of the loop.
 */
#include "fitter/fenro/h/fenro_change_driver_soln.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_shared_routing.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/vcm/h/vcm.h"

bool FENRO_CHANGE_DRIVER_SOLN::implement()
{
    CDB_ATOM_ITERM* load = fenro_editable_iterm(m_iterm);
    if (load == nullptr || m_oterm == nullptr)
        return false;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    if (fenro_msg_debug_enabled(m_debug_level))
        fenro_msg_debug(m_debug_level, "Found eqop drivers %-2zu : %s -> %s\n", m_candidates.size(),
                        design.get_location_name(m_oterm->get_my_node()->get_location_index()).c_str(),
                        design.get_location_name(load->get_my_node()->get_location_index()).c_str());
    save_timing_state(false);
    FENRO_AMU& amu = *FENRO_AMU::Get();
    const std::uint8_t entry_mode = amu.get_mode();
    amu.set_mode(true);
    for (const auto& [candidate, equal] : m_candidates)
    {
        if (fenro_msg_debug_enabled(m_debug_level))
            fenro_msg_debug(m_debug_level, "  trying %-14s %s (%d)", equal ? "IS EQUAL" : "IS OPPOSITE",
                            design.get_location_name(candidate->get_location_index()).c_str(),
                            static_cast<int>(candidate->get_id()));
        if (!redrive(load, candidate, equal))
            continue;
        if (check_timing_cost(nullptr, nullptr, nullptr))
        {
            amu.set_mode(entry_mode);
            return true;
        }
        // Set again after a failed check so that the next redrive() starts in the same mode as the
        // first.
        amu.set_mode(true);
    }
    amu.set_mode(entry_mode);
    return false;
}

bool FENRO_CHANGE_DRIVER_SOLN::redrive(CDB_ATOM_ITERM* load, CDB_ATOM_NODE* candidate, bool equal)
{
    CDB_ATOM_OTERM* source = candidate->get_output_term_by_type(m_oterm->get_port_type());
    // Refused before anything is edited, so the caller can simply go on to the next candidate.
    if (source == nullptr)
        return false;
    FENRO_AMU& amu = *FENRO_AMU::Get();
    const bool lut_load = load->get_my_node()->is_lcell_comb();
    // An opposite candidate needs exactly one inversion. A LUT load takes it through
    // invert_iterm(); for other loads the connection's flag is toggled further down, so a
    // connection that was already inverted becomes plain.
    if (!equal && lut_load)
        amu.invert_iterm(load);
    amu.get_tdb_api()->set_has_vcm_pending_changes(true);
    VCM_CONNECTION connection = amu.get_vcm()->disconnect(load, amu.get_mode() != 0);
    connection.set_source(source);
    if (!equal && !lut_load)
        connection.set_inverted(!connection.is_inverted());
    amu.get_vcm()->connect(connection);
    amu.get_tdb_api()->set_has_vcm_pending_changes(true);
    return true;
}
