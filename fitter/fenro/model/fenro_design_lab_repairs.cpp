// LAB-level settings the design repairs directly in the placer's LAB model and the cell parameters: the
// dedicated connections between paired registers, register pulse widths, LAB locations and, at the end of
// a placement fix-up, the commit of the LAB placement to the atoms.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/dygr/h/dygr_place.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/a2c_directives.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cga_interface.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace
{
// Slots of a LAB are numbered ALE by ALE, so position p of ALE n is slot n * FRAGS + p.
constexpr int FRAGS = FMAIN_LAB_MANAGER::FRAGS_PER_ALE;
// Register parameter the pulse-width reset clears together with the pulse width.
constexpr int FF_PARAM_PULSE_WIDTH_COMPANION = 119;
constexpr int PULSE_WIDTH_3 = 3;
constexpr int PULSE_WIDTH_2 = 2;

// Guards the index only. A slot in range can still be empty, so callers test the result for null.
CDB_ATOM_NODE* slot_atom(const std::vector<CDB_ATOM_NODE*>& slots, int slot)
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= slots.size())
        FENRO_INTERNAL_ERROR("slot < slots.size()");
    return slots[static_cast<std::size_t>(slot)];
}

// Swaps 1 with 2 and 4 with 5. It is meant for these four positions alone: position 0 would give
// -1.
int partner_position(int position)
{
    return position == 1 || position == 4 ? position + 1 : position - 1;
}

// Accepts null so that callers can pass the result of a terminal lookup directly.
const CDB_ATOM_OTERM* driver_through_hierarchy(const CDB_ATOM_ITERM* iterm)
{
    return iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
}

// The drivers of a register's clock and clock enable; none without a connected clock.
using PULSE_WIDTH_KEY = std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>;
// A missing enable is a valid part of the key: all registers on one clock without an enable driver
// share the key {clock, null}.
std::optional<PULSE_WIDTH_KEY> pulse_width_key(const CDB_ATOM_NODE* reg)
{
    const CDB_ATOM_OTERM* clock = driver_through_hierarchy(reg->get_input_term_by_type(DB_IPORT_CLK));
    if (clock == nullptr)
        return std::nullopt;
    return PULSE_WIDTH_KEY{clock, driver_through_hierarchy(reg->get_input_term_by_type(DB_IPORT_ENA))};
}

// The atoms of a LAB: its extra atoms, then the atoms of its positions.
std::vector<CDB_ATOM_NODE*> lab_members(const FMAIN_LAB_MANAGER& labs, int lab)
{
    std::vector<CDB_ATOM_NODE*> atoms;
    labs.get_lab_extra_atoms(lab, atoms);
    for (CDB_ATOM_NODE* atom : labs.get_lab_atoms(lab))
        if (atom != nullptr)
            atoms.push_back(atom);
    return atoms;
}
} // namespace

// Disables the dedicated connection from a register position to its partner where the partner is a
// flip-flop with a pulse width, is fed by that position, and its data terminal has a mapping in
// the previous directives. Without previous directives there is nothing to infer from.
void FENRO_DESIGN::infer_dedicated_disable() const
{
    const A2C_DIRECTIVES* previous = RAPID_RECOMPILE_OP::get_previous_a2c_directives();
    if (!FENRO_KEYS::INFER_DEDICATED_DISABLE.read() || A2C_INTERFACE::get_instance() == nullptr ||
        previous == nullptr || m_lab_mgr == nullptr)
        return;
    for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab)
    {
        if (!m_lab_mgr->is_lab_modifiable(lab))
            continue;
        const std::vector<CDB_ATOM_NODE*>& slots = m_lab_mgr->get_lab_atoms(lab);
        // All four positions take the driver's role in turn, so a connection is found in either
        // direction within a pair.
        for (int ale = 0; ale < m_lab_mgr->num_ales_per_lab(); ++ale)
            for (const int position : {1, 2, 4, 5})
            {
                const CDB_ATOM_NODE* reg = slot_atom(slots, ale * FRAGS + position);
                const CDB_ATOM_NODE* partner = slot_atom(slots, ale * FRAGS + partner_position(position));
                if (reg == nullptr || partner == nullptr || !partner->is_ff() ||
                    get_ff_pulse_width(partner).get_int_value() == 0)
                    continue;
                // The data input may be filed under the unknown port type, so that is tried
                // second. If neither exists, the null passes through the driver lookup and is
                // rejected below.
                const CDB_ATOM_ITERM* data = partner->get_input_term_by_type(DB_IPORT_DATA_IN);
                if (data == nullptr)
                    data = partner->get_input_term_by_type(DB_IPORT_UNKNOWN);
                const CDB_ATOM_OTERM* driver = driver_through_hierarchy(data);
                // The driver test comes first because it also rules out a null data terminal,
                // which the mapping lookup after it uses.
                if (driver == nullptr || driver->get_my_node() != reg || previous->get_atom_mapping(data).empty() ||
                    m_lab_mgr->is_dedicated_disabled(data))
                    continue;
                fenro_debug_printf("Infer dedicated-disable for iterm %s", get_iterm_name(data).c_str());
                m_lab_mgr->disable_dedicated(data);
            }
    }
}

// Makes the two SDATA inputs of a pair agree when one driver feeds both. A mismatch is settled by
// disabling the one still enabled; nothing is enabled again.
void FENRO_DESIGN::repair_sdata_dedicated_disable() const
{
    if (!FENRO_KEYS::REPAIR_SDATA_DEDICATED_DISABLE.read() || m_lab_mgr == nullptr)
        return;
    for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab)
    {
        if (!m_lab_mgr->is_lab_modifiable(lab))
            continue;
        const std::vector<CDB_ATOM_NODE*>& slots = m_lab_mgr->get_lab_atoms(lab);
        // The pairs are positions 1 and 2, and 4 and 5, so visiting the lower position of each
        // covers them once.
        for (int ale = 0; ale < m_lab_mgr->num_ales_per_lab(); ++ale)
            for (const int position : {1, 4})
            {
                const CDB_ATOM_NODE* first = slot_atom(slots, ale * FRAGS + position);
                const CDB_ATOM_NODE* second = slot_atom(slots, ale * FRAGS + position + 1);
                if (first == nullptr || second == nullptr)
                    continue;
                const CDB_ATOM_ITERM* a = first->get_input_term_by_type(DB_IPORT_SDATA);
                const CDB_ATOM_ITERM* b = second->get_input_term_by_type(DB_IPORT_SDATA);
                // The test for a missing driver is needed because two undriven inputs would
                // otherwise compare equal.
                if (a == nullptr || b == nullptr || driver_through_hierarchy(a) == nullptr ||
                    driver_through_hierarchy(a) != driver_through_hierarchy(b))
                    continue;
                const bool a_disabled = m_lab_mgr->is_dedicated_disabled(a);
                const bool b_disabled = m_lab_mgr->is_dedicated_disabled(b);
                if (a_disabled == b_disabled)
                    continue;
                // If a is disabled and b is not, b is the one to change, and the other way round.
                const CDB_ATOM_ITERM* enabled = a_disabled ? b : a;
                fenro_debug_printf("Repair dedicated-disable at iterm %s", get_iterm_name(enabled).c_str());
                m_lab_mgr->disable_dedicated(enabled);
            }
    }
}

// Clears the pulse widths in modifiable LABs that break the rules for registers sharing a LAB. A
// first pass over the registers collects the offending clock and enable pairs, and a second clears
// every register with such a pair. In local clock mode the clock terminal's global value decides
// instead of the comparison between registers.
void reset_lab_pulse_widths(const FENRO_DESIGN& design, bool local_clock_mode)
{
    const FMAIN_LAB_MANAGER* labs = design.get_lab_mgr();
    if (labs == nullptr)
        return;
    for (int lab = 0; lab < labs->num_labs(); ++lab)
    {
        if (!labs->is_lab_modifiable(lab))
            continue;
        // Holds, for each key, the width of the first register met with it in this LAB.
        std::map<PULSE_WIDTH_KEY, int> widths;
        std::set<PULSE_WIDTH_KEY> to_reset;
        // These count distinct keys, not registers. One key of width 3 and two of width 2 may
        // stay. With keys A and B of width 3 and C, D and E of width 2, met in that order, B and E
        // are reset.
        int keys_of_3 = 0;
        int keys_of_2 = 0;
        for (const CDB_ATOM_NODE* reg : labs->get_lab_atoms(lab))
        {
            const std::optional<PULSE_WIDTH_KEY> key =
                reg != nullptr && reg->is_ff() ? pulse_width_key(reg) : std::nullopt;
            if (!key)
                continue;
            const int width = design.get_ff_pulse_width(reg).get_int_value();
            if (local_clock_mode)
            {
                // The clock terminal cannot be null here, for pulse_width_key found a driver
                // through it.
                const int global = reg->get_input_term_by_type(DB_IPORT_CLK)->get_global();
                if (width != 0 && (global == 0 || global == 3))
                    to_reset.insert(*key);
                // Local clock mode leaves out the agreement and counting rules below.
                continue;
            }
            const auto [it, is_new] = widths.emplace(*key, width);
            if (!is_new)
            {
                // Registers with one key must agree on the width; a single deviation resets the
                // whole key.
                if (it->second != width)
                    to_reset.insert(*key);
            }
            else if (width == PULSE_WIDTH_3)
            {
                if (++keys_of_3 > 1)
                    to_reset.insert(*key);
            }
            else if (width == PULSE_WIDTH_2 && ++keys_of_2 > 2)
                to_reset.insert(*key);
        }
        if (to_reset.empty())
            continue;
        fenro_debug_printf("Reset pulse widths for lab %d", lab);
        const CGA_INTERFACE& cells = *cga_current_interface();
        // A second pass is needed because a conflict may show up after registers with the same key
        // have gone by.
        for (CDB_ATOM_NODE* reg : labs->get_lab_atoms(lab))
        {
            const std::optional<PULSE_WIDTH_KEY> key =
                reg != nullptr && reg->is_ff() ? pulse_width_key(reg) : std::nullopt;
            if (!key || !to_reset.contains(*key))
                continue;
            cells.set_enum_param(reg, FENRO_FF_PARAM_PULSE_WIDTH, TDC_PULSE_WIDTH_NONE);
            cells.set_int_param(reg, FF_PARAM_PULSE_WIDTH_COMPANION, 0);
        }
    }
}

// Gives all atoms of a LAB one common estimated location. After clustering it is the mean of the
// atoms' own estimates and is also stored in the LAB; under other strategies it is read from the
// LAB. The two BLE strategies are left out.
void FENRO_DESIGN::sync_cluster_locations(FENRO_STRATEGY_TYPE strategy) const
{
    if (strategy == FENRO_STRATEGY_POST_APL_BLE || strategy == FENRO_STRATEGY_PRE_APL_BLE || m_lab_mgr == nullptr)
        return;
    const bool post_cluster = strategy == FENRO_STRATEGY_POST_CLUSTER;
    // Refreshing must come before the loop, which reads the LAB locations.
    if (!post_cluster && FENRO_KEYS::USE_LCHIP.read())
        m_lab_mgr->refresh();
    for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab)
    {
        const std::vector<CDB_ATOM_NODE*> atoms = lab_members(*m_lab_mgr, lab);
        float x = 0.0f;
        float y = 0.0f;
        if (post_cluster)
        {
            double sum_x = 0.0;
            double sum_y = 0.0;
            int counted = 0;
            // Atoms without a non-negative estimate do not count towards the mean but still
            // receive it. Estimates (2, 4), (4, 8) and (-1, -1) give (3, 6) for all three atoms.
            for (const CDB_ATOM_NODE* atom : atoms)
                if (float ax = -1.0f, ay = -1.0f; atom->get_eplace_location(ax, ay) && ax >= 0.0f && ay >= 0.0f)
                {
                    sum_x += ax;
                    sum_y += ay;
                    ++counted;
                }
            // Avoids a division by zero; such a LAB and its atoms keep what they have.
            if (counted == 0)
                continue;
            x = static_cast<float>(sum_x / counted);
            y = static_cast<float>(sum_y / counted);
            m_lab_mgr->set_lab_location(lab, x, y);
        }
        else if (!m_lab_mgr->get_lab_location(lab, x, y))
            continue;
        for (CDB_ATOM_NODE* atom : atoms)
            atom->set_eplace_location(x, y);
    }
}

// Commits the LAB placement to the atoms and withdraws routing preservation where it no longer
// applies, then repairs the LAB settings. The LABs that stay put are handled first, while their
// atoms still have their current locations.
void FENRO_DESIGN::invalidate_unmodifiable_labs() const
{
    if (m_lab_mgr == nullptr)
        return;
    if (m_full_reroute && FENRO_KEYS::INVALIDATE_UNMODIFIABLE_LABS.read())
        for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab)
        {
            const std::vector<CDB_ATOM_NODE*> atoms = lab_members(*m_lab_mgr, lab);
            const bool holds_lutram =
                std::ranges::any_of(atoms, [](const CDB_ATOM_NODE* atom) { return atom->is_lutram(); });
            // LABs holding a LUTRAM are included even if modifiable, since the commit below moves
            // just LUTs and flip-flops.
            if (m_lab_mgr->is_lab_modifiable(lab) && !holds_lutram)
                continue;
            for (const CDB_ATOM_NODE* atom : atoms)
                if (atom->get_location_index() >= 0)
                    RAPID_RECOMPILE_OP::set_veto_routing_preservation(atom->get_location_index());
        }

    for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab)
    {
        float fx = 0.0f;
        float fy = 0.0f;
        if (!m_lab_mgr->is_lab_modifiable(lab) || !m_lab_mgr->get_lab_location(lab, fx, fy))
            continue;
        // Adding one half and truncating rounds a non-negative coordinate to the nearest integer:
        // 11.6 becomes 12 and 11.4 becomes 11.
        const int x = static_cast<int>(fx + 0.5f);
        const int y = static_cast<int>(fy + 0.5f);
        const std::vector<CDB_ATOM_NODE*>& slots = m_lab_mgr->get_lab_atoms(lab);
        for (std::size_t slot = 0; slot < slots.size(); ++slot)
        {
            CDB_ATOM_NODE* atom = slots[slot];
            if (atom == nullptr || !(atom->is_lcell_comb() || atom->is_ff()))
                continue;
            // The slot number serves as the index within the LAB position, so the order of the
            // slots must not be changed before this point.
            const int location =
                m_place_info != nullptr ? m_place_info->get_location_index(x, y, static_cast<int>(slot)) : -1;
            // A LAB location without a site for the slot leaves the atom where it is.
            if (location < 0)
                continue;
            const int old_location = atom->get_location_index();
            // A moved atom gives up preserved routing at both its new and its old location, unless
            // it had no old one. An atom that stays is vetoed only for a full reroute.
            if (location != old_location)
            {
                atom->set_location(location);
                RAPID_RECOMPILE_OP::set_veto_routing_preservation(location);
                if (old_location >= 0)
                    RAPID_RECOMPILE_OP::set_veto_routing_preservation(old_location);
            }
            else if (m_full_reroute)
                RAPID_RECOMPILE_OP::set_veto_routing_preservation(location);
        }
    }
    // The reset comes first because infer_dedicated_disable reads the pulse widths that it may
    // clear.
    reset_lab_pulse_widths(*this, false);
    infer_dedicated_disable();
    repair_sdata_dedicated_disable();
}
