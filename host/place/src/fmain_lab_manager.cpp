/*
 * Keeps the record of which atom sits where in each LAB. The constructor fills it from the
 * netlist's locations; after that assign_atom and remove_atom change it, without touching the
 * atoms' own locations. Both keep the LAB's lists and the atom-to-place map in step, so moves must
 * go through them. They only mark an ALE stale: its LBLK_ALE keeps the old contents until
 * update_ale is called, which is the caller's job after a move.
 */
#include "host/place/h/fmain_lab_manager.h"

#include "host/core/h/host_call_log.h"
#include "host/core/h/msg_internal_error.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/cdb_atom_netlist.h"

#include <algorithm>
#include <array>
#include <string>

namespace
{
constexpr const char* MODULE = "FMAIN";
} // namespace

FMAIN_LAB_MANAGER::FMAIN_LAB_MANAGER(const CDB_ATOM_NETLIST* netlist, const DYGR_PLACE_INFO* place, int ales_per_lab)
    : m_ales_per_lab(ales_per_lab)
{
    // A LAB's id is its index in this list, in device block order, so entries must not be
    // reordered or removed later.
    for (const DYGR_PLACE_BLOCK& block : place->get_place_blocks())
        if (block.get_element_enum() == DEV_ELEMENT_LAB)
        {
            LAB lab;
            lab.x = block.get_x();
            lab.y = block.get_y();
            lab.location_x = static_cast<float>(lab.x);
            lab.location_y = static_cast<float>(lab.y);
            lab.slots.assign(static_cast<std::size_t>(num_bles_per_lab()), nullptr);
            lab.stale_ales.assign(static_cast<std::size_t>(ales_per_lab), false);
            lab.ales.resize(static_cast<std::size_t>(ales_per_lab));
            m_labs.push_back(std::move(lab));
        }
    for (CDB_ATOM_NODE* atom : netlist->nodes())
    {
        const DYGR_PLACE_BLOCK* block = place->get_place_block(atom->get_location_index());
        // An atom whose location has no block, or whose tile has no LAB, stays out of the record.
        if (block == nullptr)
            continue;
        const int lab = fetch_lab_id_at_location(block->get_x(), block->get_y());
        if (lab < 0)
            continue;
        const int z = block->get_z();
        // Tested before z, so that a kelo register never takes an ALE slot, whatever its z is.
        if (block->is_lab_kelo())
        {
            lab_at(lab).kelo_regs.push_back(atom);
            m_places[atom] = {lab, -1, -1};
        }
        else if (z < num_bles_per_lab() && lab_at(lab).slots[static_cast<std::size_t>(z)] == nullptr &&
                 (block->get_element_enum() == DEV_ELEMENT_LABCELL ||
                  block->get_element_enum() == DEV_ELEMENT_MLABCELL ||
                  block->get_element_enum() == DEV_ELEMENT_FF_SITE))
        {
            // The first atom on a site keeps it; a second one there gets no place at all. With six
            // positions per ALE, z 8 becomes ALE 1, position 2.
            lab_at(lab).slots[static_cast<std::size_t>(z)] = atom;
            m_places[atom] = {lab, z / FRAGS_PER_ALE, z % FRAGS_PER_ALE};
        }
    }
    // Done last because an ALE is built from all its slots together.
    for (int lab = 0; lab < num_labs(); ++lab)
        for (int ale = 0; ale < m_ales_per_lab; ++ale)
            update_ale(lab, ale);
}

FMAIN_LAB_MANAGER::LAB& FMAIN_LAB_MANAGER::lab_at(int lab)
{
    check_lab(lab);
    return m_labs[static_cast<std::size_t>(lab)];
}

const FMAIN_LAB_MANAGER::LAB& FMAIN_LAB_MANAGER::lab_at(int lab) const
{
    check_lab(lab);
    return m_labs[static_cast<std::size_t>(lab)];
}

void FMAIN_LAB_MANAGER::check_lab(int lab) const
{
    if (lab < 0 || lab >= num_labs())
        MSG_INTERNAL_ERROR::report("LAB " + std::to_string(lab) + " does not exist", MODULE, __FILE__, __LINE__);
}

// Fixed marks are only kept here. assign_atom and remove_atom do not look at them, nor at a LAB's
// modifiable and excluded flags, so whoever moves atoms must ask first.
void FMAIN_LAB_MANAGER::set_atom_fixed(const CDB_ATOM_NODE* atom, bool fixed)
{
    if (fixed)
        m_fixed_atoms.insert(atom);
    else
        m_fixed_atoms.erase(atom);
}

void FMAIN_LAB_MANAGER::set_placer_fixed(const CDB_ATOM_NODE* atom, bool fixed)
{
    if (fixed)
        m_placer_fixed_atoms.insert(atom);
    else
        m_placer_fixed_atoms.erase(atom);
}

// Kelo registers and extra atoms have a LAB but ALE and position -1, so test the ALE before
// computing a slot from it.
int FMAIN_LAB_MANAGER::get_lab_of_atom(const CDB_ATOM_NODE* atom, int* ale, int* position) const
{
    const auto it = m_places.find(atom);
    const PLACE place = it == m_places.end() ? PLACE{} : it->second;
    if (ale != nullptr)
        *ale = place.ale;
    if (position != nullptr)
        *position = place.position;
    return place.lab;
}

unsigned FMAIN_LAB_MANAGER::pin_bit(int) const
{
    return 1u;
}

int FMAIN_LAB_MANAGER::lut_site(const CDB_ATOM_NODE* lut, bool& shares_ale) const
{
    shares_ale = false;
    int ale = -1;
    int position = -1;
    const int lab = get_lab_of_atom(lut, &ale, &position);
    // LUTs sit at positions 0 and 3 of an ALE; at any other position the atom has no LUT site.
    if (lab == -1 || ale == -1 || (position != 0 && position != 3))
        return -1;
    // 3 - position swaps the two LUT positions. For a LUT at ALE 2, position 3, the site is 15 and
    // the other LUT's slot is 12.
    const CDB_ATOM_NODE* other = lab_at(lab).slots[static_cast<std::size_t>(ale * FRAGS_PER_ALE + 3 - position)];
    // A register in that slot does not count as sharing.
    shares_ale = other != nullptr && other->is_lcell_comb();
    return ale * FRAGS_PER_ALE + position;
}

unsigned FMAIN_LAB_MANAGER::input_pin_mask(int, int, const CDB_ATOM_ITERM* input) const
{
    const auto it = m_input_pin_masks.find(input);
    // An input without a recorded mask may use every pin: for six pins, (1 << 6) - 1 = 63 sets the
    // six low bits.
    return it != m_input_pin_masks.end() ? it->second : (1u << MAX_LUT_PINS) - 1u;
}

const std::vector<CDB_ATOM_NODE*>& FMAIN_LAB_MANAGER::get_lab_atoms(int lab) const
{
    // This is the live slot array, null where empty and indexed by ALE times positions plus
    // position; later moves show through the reference.
    return lab_at(lab).slots;
}

void FMAIN_LAB_MANAGER::get_lab_extra_atoms(int lab, std::vector<CDB_ATOM_NODE*>& out) const
{
    const LAB& entry = lab_at(lab);
    // Appends without clearing, so one vector can collect the atoms of several LABs.
    out.insert(out.end(), entry.extra.begin(), entry.extra.end());
}

bool FMAIN_LAB_MANAGER::accept_lab(int lab, const LBLK_LAB& /*checked*/) const
{
    // Only the exclusion flag decides; the contents of the LAB being checked play no part.
    return !is_lab_excluded(lab);
}

void FMAIN_LAB_MANAGER::adjust_lblk_opts(LBLK_OPTS& options) const
{
    // The option is 16 bits wide, so the limit must fit that range to arrive unchanged.
    options.set_int16(LBLK_OPTS::LAB_LINE_LIMIT_OFFSET, static_cast<std::int16_t>(m_lab_line_limit));
}

void FMAIN_LAB_MANAGER::get_lab_kelo_regs(int lab, std::vector<CDB_ATOM_NODE*>& out) const
{
    host_call_log_record("FMAIN_LAB_MANAGER::get_lab_kelo_regs");
    const LAB& entry = lab_at(lab);
    out.insert(out.end(), entry.kelo_regs.begin(), entry.kelo_regs.end());
}

bool FMAIN_LAB_MANAGER::is_lab_modifiable(int lab) const
{
    return lab_at(lab).modifiable;
}

void FMAIN_LAB_MANAGER::set_lab_modifiable(int lab, bool modifiable)
{
    lab_at(lab).modifiable = modifiable;
}

bool FMAIN_LAB_MANAGER::is_lab_excluded(int lab) const
{
    return lab_at(lab).excluded;
}

void FMAIN_LAB_MANAGER::set_lab_excluded(int lab, bool excluded)
{
    lab_at(lab).excluded = excluded;
}

bool FMAIN_LAB_MANAGER::get_lab_location(int lab, float& x, float& y) const
{
    const LAB& entry = lab_at(lab);
    x = entry.location_x;
    y = entry.location_y;
    return true;
}

void FMAIN_LAB_MANAGER::set_lab_location(int lab, float x, float y)
{
    LAB& entry = lab_at(lab);
    // Only the reported location moves. The tile x and y stay, so fetch_lab_id_at_location still
    // finds the LAB where the device has it.
    entry.location_x = x;
    entry.location_y = y;
}

int FMAIN_LAB_MANAGER::fetch_lab_id_at_location(int x, int y) const
{
    const auto it =
        std::find_if(m_labs.begin(), m_labs.end(), [&](const LAB& lab) { return lab.x == x && lab.y == y; });
    return it == m_labs.end() ? -1 : static_cast<int>(it - m_labs.begin());
}

void FMAIN_LAB_MANAGER::remove_atom(const CDB_ATOM_NODE* atom)
{
    const auto it = m_places.find(atom);
    if (it == m_places.end())
        return;
    // Copied because the erase below ends the iterator's life.
    const PLACE place = it->second;
    m_places.erase(it);
    LAB& lab = lab_at(place.lab);
    if (place.ale >= 0)
    {
        lab.slots[static_cast<std::size_t>(place.ale * FRAGS_PER_ALE + place.position)] = nullptr;
        lab.stale_ales[static_cast<std::size_t>(place.ale)] = true;
        return;
    }
    // The place does not tell kelo registers from extra atoms, so both lists are searched.
    for (auto* list : {&lab.kelo_regs, &lab.extra})
        std::erase(*list, atom);
}

void FMAIN_LAB_MANAGER::assign_atom(CDB_ATOM_NODE* atom, int lab, int ale, int position)
{
    // The target is checked before remove_atom changes anything. A negative LAB skips the checks
    // and simply takes the atom out.
    if (lab >= 0)
    {
        check_lab(lab);
        const bool extra = ale < 0;
        if (!extra && (ale >= m_ales_per_lab || position < 0 || position >= FRAGS_PER_ALE))
            MSG_INTERNAL_ERROR::report("position (" + std::to_string(ale) + ", " + std::to_string(position) +
                                           ") is outside LAB " + std::to_string(lab),
                                       MODULE, __FILE__, __LINE__);
        if (!extra)
        {
            const CDB_ATOM_NODE* occupant = lab_at(lab).slots[static_cast<std::size_t>(ale * FRAGS_PER_ALE + position)];
            // An atom may be assigned to the slot it already holds.
            if (occupant != nullptr && occupant != atom)
                MSG_INTERNAL_ERROR::report("position (" + std::to_string(ale) + ", " + std::to_string(position) +
                                               ") of LAB " + std::to_string(lab) + " is occupied",
                                           MODULE, __FILE__, __LINE__);
        }
    }
    // Leaving the old place marks that ALE stale as well: a move from ALE 1 to ALE 4 leaves both
    // to be updated.
    remove_atom(atom);
    if (lab < 0)
        return;
    LAB& entry = lab_at(lab);
    if (ale < 0)
    {
        // This holds for kelo registers too: one assigned with a negative ALE ends up among the
        // extra atoms, no longer in the kelo list.
        entry.extra.push_back(atom);
        m_places[atom] = {lab, -1, -1};
        return;
    }
    entry.slots[static_cast<std::size_t>(ale * FRAGS_PER_ALE + position)] = atom;
    entry.stale_ales[static_cast<std::size_t>(ale)] = true;
    m_places[atom] = {lab, ale, position};
}

void FMAIN_LAB_MANAGER::update_ale(int lab, int ale)
{
    // Negative values are ignored, so the results of get_lab_of_atom can be passed on even for an
    // atom without an ALE. A LAB id past the end is still reported.
    if (lab < 0 || ale < 0 || ale >= m_ales_per_lab)
        return;
    LAB& entry = lab_at(lab);
    std::array<const CDB_ATOM_NODE*, LBLK_ALE::POSITIONS> positions{};
    std::copy_n(entry.slots.begin() + ale * FRAGS_PER_ALE, FRAGS_PER_ALE, positions.begin());
    entry.ales[static_cast<std::size_t>(ale)].initialize(positions);
    entry.stale_ales[static_cast<std::size_t>(ale)] = false;
}

LBLK_ALE* FMAIN_LAB_MANAGER::get_ale(int lab, int ale)
{
    LAB& entry = lab_at(lab);
    if (ale < 0 || ale >= m_ales_per_lab)
        return nullptr;
    const auto first = entry.slots.begin() + ale * FRAGS_PER_ALE;
    // Emptiness is read from the current slots, but the object returned is the one last built.
    // After a move it may describe the old contents; is_ale_stale tells.
    if (std::all_of(first, first + FRAGS_PER_ALE, [](const CDB_ATOM_NODE* atom) { return atom == nullptr; }))
        return nullptr;
    return &entry.ales[static_cast<std::size_t>(ale)];
}

bool FMAIN_LAB_MANAGER::is_ale_stale(int lab, int ale) const
{
    const LAB& entry = lab_at(lab);
    return ale >= 0 && ale < m_ales_per_lab && entry.stale_ales[static_cast<std::size_t>(ale)];
}

std::vector<std::uint32_t> FMAIN_LAB_MANAGER::take_slm_data(const CDB_ATOM_NODE* atom)
{
    std::vector<std::uint32_t> data;
    if (const auto it = m_slm_data.find(atom); it != m_slm_data.end())
    {
        // The data leaves the record, so a second call returns an empty vector until
        // restore_slm_data puts it back.
        data = std::move(it->second);
        m_slm_data.erase(it);
    }
    return data;
}

void FMAIN_LAB_MANAGER::restore_slm_data(const CDB_ATOM_NODE* atom, std::vector<std::uint32_t> data)
{
    m_slm_data[atom] = std::move(data);
}

void FMAIN_LAB_MANAGER::set_slm_lut(const CDB_ATOM_NODE* atom, bool slm)
{
    if (slm)
        m_slm_luts.insert(atom);
    else
        m_slm_luts.erase(atom);
}

std::uint32_t FMAIN_LAB_MANAGER::get_a2c_metadata(const CDB_ATOM_ITERM* iterm) const
{
    const auto found = m_a2c_metadata.find(iterm);
    // Zero can mean either no entry or a stored zero.
    return found != m_a2c_metadata.end() ? found->second : 0;
}

void FMAIN_LAB_MANAGER::transfer_a2c_metadata(const CDB_ATOM_ITERM* iterm)
{
    const auto found = m_a2c_metadata.find(iterm);
    // A receiver must have been set beforehand. It stays set when this input has no metadata,
    // waiting for the next transfer.
    if (m_a2c_receiver == nullptr || found == m_a2c_metadata.end())
        return;
    m_a2c_metadata[m_a2c_receiver] = found->second;
    m_a2c_metadata.erase(iterm);
    // A receiver serves one transfer; without this reset the next input's metadata would overwrite
    // what it just got.
    m_a2c_receiver = nullptr;
}
