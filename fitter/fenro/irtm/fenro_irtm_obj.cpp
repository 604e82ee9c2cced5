/*
 * Keeps the state that retiming decisions are made from: cached slacks, a requested move kind and
 * a deleted mark for registers, and port lookups for pins. Slacks come from the timing database
 * only when update_slacks is told to recompute; get_direction then compares the cached numbers. A
 * register object can outlive its atom: mark_deleted drops the pointer but keeps the id, and
 * revive binds the object to another atom with its state reset. Pins look up their atom and slack
 * anew on each call.
 */
#include "fitter/fenro/h/fenro_irtm_obj.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_netlist.h"

#include <array>

namespace
{
// Caches `value` in `slot`; true when it changed.
bool store_slack(int& slot, int value)
{
    if (slot == value)
        return false;
    slot = value;
    return true;
}
} // namespace

const char* irtm_move_kind_name(IRTM_MOVE_KIND kind)
{
    switch (kind)
    {
    case IRTM_MOVE_KIND::NONE: return "None";
    case IRTM_MOVE_KIND::FORWARD: return "Forward";
    case IRTM_MOVE_KIND::BACKWARD: return "Backward";
    case IRTM_MOVE_KIND::WIRELUT: return "Wirelut";
    case IRTM_MOVE_KIND::REROUTE: return "Reroute";
    }
    return "None";
}

std::string IRTM_OBJ::move_kind_name() const
{
    // An explicit request wins; without one, the name shows the direction the slacks suggest.
    const IRTM_MOVE_KIND kind = m_requested_kind != IRTM_MOVE_KIND::NONE ? m_requested_kind : get_direction();
    std::string name = irtm_move_kind_name(kind);
    if (is_hold_move())
        name += " (HOLD)";
    return name;
}

// The id is copied so that it stays readable after mark_deleted clears the atom pointer. A null
// atom gets id 0.
IRTM_FF::IRTM_FF(CDB_ATOM_NODE* atom) : IRTM_OBJ(FF), m_atom(atom), m_atom_id(atom != nullptr ? atom->get_id() : 0)
{
}

bool IRTM_FF::is_bypassed() const
{
    return ff_cga_flag5(m_atom);
}

// Returns true only when a recompute changed a cached slack. A deleted register has no atom to
// query, so its slacks become unknown and the result is false even if they held numbers before.
bool IRTM_FF::update_slacks(bool recompute)
{
    if (m_deleted)
    {
        m_data_slack = m_output_slack = m_ena_slack = m_sclr_slack = IRTM_SLACK_UNKNOWN;
        return false;
    }
    if (!recompute)
        return false;
    const FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    bool changed = false;
    // A missing or unloaded output, or a missing or undriven input, keeps its cached value.
    if (const CDB_ATOM_OTERM* q = m_atom->get_output_term_by_type(DB_OPORT_Q); q != nullptr && q->has_fanout(true))
    {
        // An output with fanout but no timing node is stored as unknown, so an old number does not
        // outlive its node.
        const bool timed =
            tdb.get_timing_netlist() != nullptr && tdb.get_timing_netlist()->get_tdb_node_from_oterm(q) != nullptr;
        changed |= store_slack(m_output_slack, timed ? tdb.get_oterm_wns(q) : IRTM_SLACK_UNKNOWN);
    }
    const std::array<std::pair<int, int*>, 3> inputs{
        {{DB_IPORT_DATA_IN, &m_data_slack}, {DB_IPORT_ENA, &m_ena_slack}, {DB_IPORT_SCLR, &m_sclr_slack}}};
    for (const auto& [port_type, slot] : inputs)
    {
        const CDB_ATOM_ITERM* iterm = m_atom->get_input_term_by_type(port_type);
        if (iterm == nullptr || iterm->get_source(CDB_TRAVERSE::FLATTEN) == nullptr)
            continue;
        changed |= store_slack(*slot, tdb.get_tdb_node_from_iterm(iterm) != nullptr ? tdb.get_iterm_wns(iterm)
                                                                                    : IRTM_SLACK_UNKNOWN);
    }
    return changed;
}

// Picks the side with the smaller slack: -300 at the input and -50 at the output give BACKWARD,
// the reverse gives FORWARD. Equal slacks, two unknown ones included, give NONE.
IRTM_MOVE_KIND IRTM_FF::get_direction() const
{
    const int in = get_input_slack();
    const int out = get_output_slack();
    if (in == out)
        return IRTM_MOVE_KIND::NONE;
    return irtm_min_known_slack(out, in) == in ? IRTM_MOVE_KIND::BACKWARD : IRTM_MOVE_KIND::FORWARD;
}

void IRTM_FF::mark_deleted()
{
    m_deleted = true;
    m_atom = nullptr;
}

// The atom must not be null, as its id is read at once. Slacks stay unknown until the next
// update_slacks(true).
void IRTM_FF::revive(CDB_ATOM_NODE* atom)
{
    reset_request();
    m_atom = atom;
    m_atom_id = atom->get_id();
    m_data_slack = m_output_slack = m_ena_slack = m_sclr_slack = IRTM_SLACK_UNKNOWN;
    m_deleted = false;
    m_last_accepted = IRTM_MOVE_KIND::NONE;
}

void IRTM_FF::set_slacks(int data_input, int output, int ena, int sclr)
{
    m_data_slack = data_input;
    m_output_slack = output;
    m_ena_slack = ena;
    m_sclr_slack = sclr;
}

CDB_ATOM_NODE* IRTM_PIN::get_atom() const
{
    if (m_port.is_null())
        return nullptr;
    return FENRO_DESIGN::Get()->get_atom_netlist()->get_atom_by_id(static_cast<std::uint32_t>(m_port.get_atom_id()));
}

int IRTM_PIN::get_output_slack() const
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const CDB_ATOM_ITERM* iterm = cdb_find_iterm(*design.get_atom_netlist(), m_port);
    const FENRO_TDB_API& tdb = *design.get_tdb();
    if (iterm == nullptr || tdb.get_tdb_node_from_iterm(iterm) == nullptr)
        return IRTM_SLACK_UNKNOWN;
    return tdb.get_iterm_wns(iterm);
}
