// The connection manager's legality checks of the pending edits, run before anything is rerouted, and the
// kelo placements of moved kelo registers that a successful implement commits.

#include "host/vcm/h/vcm.h"

#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/incremental_updatability.h"
#include "host/place/h/lblk_ale.h"
#include "host/place/h/lblk_lab.h"
#include "host/place/h/place_db.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/vcm/h/vcm_kelo_connections.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace
{
bool is_lab_site(const DYGR_PLACE_BLOCK& block)
{
    const DEV_ELEMENT_ENUM element = block.get_element_enum();
    return element == DEV_ELEMENT_FF_SITE || element == DEV_ELEMENT_LABCELL || element == DEV_ELEMENT_MLABCELL;
}

bool is_kelo_register(const CDB_ATOM_NODE& atom)
{
    return atom.is_ff() && atom.get_physical_implementation() == DEV_PHYS_IMPL_KELO_REGISTER;
}

// The clock driver and inversion of a register; no driver when its clock input is unconnected.
std::pair<const CDB_ATOM_OTERM*, bool> clock_of(const CDB_ATOM_NODE& reg)
{
    const CDB_ATOM_ITERM* clock = reg.get_input_term_by_type(DB_IPORT_CLK);
    if (clock == nullptr)
        return {nullptr, false};
    return {clock->get_source(), clock->is_inverted()};
}

bool is_placed_end(const CDB_ATOM_NODE& atom)
{
    return atom.is_clkbuf() || is_routing_kelo_register(&atom) || atom.get_location_index() != CDB_ATOM_UNPLACED;
}

// The live atoms by placement gid.
std::map<int, CDB_ATOM_NODE*> atoms_by_gid(const CDB_ATOM_NETLIST& netlist,
                                           const std::set<const CDB_ATOM_NODE*, CDB_ID_LESS>& dead)
{
    std::map<int, CDB_ATOM_NODE*> atoms;
    for (CDB_ATOM_NODE* node : netlist.nodes())
        if (!dead.contains(node) && node->get_location_index() != CDB_ATOM_UNPLACED)
            atoms.emplace(node->get_location_index(), node);
    return atoms;
}

// A register fed by the other half's LUT makes the ALM illegal.
bool alm_is_legal(const DYGR_PLACE_INFO& place, const DYGR_PLACE_BLOCK& block, int group,
                  const std::map<int, CDB_ATOM_NODE*>& atoms)
{
    std::array<const CDB_ATOM_NODE*, LBLK_ALE::POSITIONS> positions{};
    for (const DYGR_PLACE_BLOCK& site : place.get_place_blocks_at(block.get_x(), block.get_y()))
    {
        const int position = site.get_z() - group * LBLK_ALE::POSITIONS;
        if (!is_lab_site(site) || site.is_lab_kelo() || position < 0 || position >= LBLK_ALE::POSITIONS)
            continue;
        if (const auto it = atoms.find(site.get_gid()); it != atoms.end())
            positions[static_cast<std::size_t>(position)] = it->second;
    }
    LBLK_ALE ale;
    ale.initialize(positions);
    return ale.is_legal();
}

// Whether the output needs its LAB output: it has a load other than the data input of `sharer`, which a LUT
// feeds over the dedicated connection of its half.
bool leaves_alm(const CDB_ATOM_OTERM& oterm, const CDB_ATOM_NODE& sharer)
{
    return std::ranges::any_of(oterm.fanout(), [&](const CDB_ATOM_ITERM* load) {
        return load->get_my_node() != &sharer || load->get_port_type() != DB_IPORT_DATA_IN;
    });
}

// Whether two atoms' outputs leave their ALM through one LAB output (a half's LUT and its second register
// share one), each for its own loads.
bool share_an_output(const CDB_ATOM_NODE& atom, const CDB_ATOM_NODE& other)
{
    const U2B2_PORT_MAP_DB& ports = *U2B2_PORT_MAP_DB::get_instance();
    for (const CDB_ATOM_OTERM* oterm : atom.oterms())
    {
        if (!leaves_alm(*oterm, other))
            continue;
        const std::vector<U2B2_BLOCK_PORT> pins = ports.get(oterm, U2B2_PORT_MAP_TYPE_ROUTING);
        for (const CDB_ATOM_OTERM* other_oterm : other.oterms())
        {
            if (!leaves_alm(*other_oterm, atom))
                continue;
            for (const U2B2_BLOCK_PORT& pin : ports.get(other_oterm, U2B2_PORT_MAP_TYPE_ROUTING))
                if (std::ranges::any_of(
                        pins, [&](const U2B2_BLOCK_PORT& own) { return own.m_top_level_gid == pin.m_top_level_gid; }))
                    return true;
        }
    }
    return false;
}

// Whether an atom of the tile leaves its ALM through the LAB output `atom` leaves by.
bool output_taken(const DYGR_PLACE_INFO& place, const DYGR_PLACE_BLOCK& block, const CDB_ATOM_NODE& atom,
                  const std::map<int, CDB_ATOM_NODE*>& atoms)
{
    return std::ranges::any_of(
        place.get_place_blocks_at(block.get_x(), block.get_y()), [&](const DYGR_PLACE_BLOCK& site) {
            const auto it = atoms.find(site.get_gid());
            return it != atoms.end() && it->second != &atom && share_an_output(atom, *it->second);
        });
}

// Whether the register's data input would enter its ALM by a LAB input pin that another atom of the tile
// takes for another signal: the register has no other pin, so its connection could not be routed.
bool data_pin_taken(const DYGR_PLACE_INFO& place, const DYGR_PLACE_BLOCK& block, const CDB_ATOM_NODE& reg,
                    const std::map<int, CDB_ATOM_NODE*>& atoms)
{
    const CDB_ATOM_ITERM* data = reg.get_input_term_by_type(DB_IPORT_DATA_IN);
    if (data == nullptr || !data->is_connected())
        return false;
    const U2B2_PORT_MAP_DB& ports = *U2B2_PORT_MAP_DB::get_instance();
    const std::vector<U2B2_BLOCK_PORT> pins = ports.get(data, U2B2_PORT_MAP_TYPE_ROUTING);
    const auto holds_pin_for_other_signal = [&](const CDB_ATOM_ITERM* iterm) {
        if (!iterm->is_connected() || iterm->get_source() == data->get_source())
            return false;
        return std::ranges::any_of(ports.get(iterm, U2B2_PORT_MAP_TYPE_ROUTING), [&](const U2B2_BLOCK_PORT& pin) {
            return std::ranges::any_of(
                pins, [&](const U2B2_BLOCK_PORT& own) { return own.m_top_level_gid == pin.m_top_level_gid; });
        });
    };
    return std::ranges::any_of(place.get_place_blocks_at(block.get_x(), block.get_y()),
                               [&](const DYGR_PLACE_BLOCK& site) {
                                   const auto it = atoms.find(site.get_gid());
                                   return it != atoms.end() && it->second != &reg &&
                                          std::ranges::any_of(it->second->iterms(), holds_pin_for_other_signal);
                               });
}

// The registers of the LAB tile use no more distinct control signals than the LAB distributes.
bool lab_control_signals_fit(const DYGR_PLACE_INFO& place, const DYGR_PLACE_BLOCK& block,
                             const std::map<int, CDB_ATOM_NODE*>& atoms)
{
    std::vector<const CDB_ATOM_NODE*> tile_atoms;
    for (const DYGR_PLACE_BLOCK& site : place.get_place_blocks_at(block.get_x(), block.get_y()))
        if (const auto it = atoms.find(site.get_gid()); it != atoms.end())
            tile_atoms.push_back(it->second);
    return lblk_control_signals_fit(tile_atoms);
}
} // namespace

const DYGR_PLACE_INFO* VCM::place_info()
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device != nullptr ? device->get_dygr_die_info()->get_place_info() : nullptr;
}

bool VCM::site_fits(const DYGR_PLACE_BLOCK& block, const CDB_ATOM_NODE& atom)
{
    switch (atom.get_basic_type())
    {
    case CDB_ATOM_FF:
        return block.get_element_enum() == DEV_ELEMENT_FF_SITE &&
               block.is_lab_kelo() == (atom.get_physical_implementation() == DEV_PHYS_IMPL_KELO_REGISTER);
    case CDB_ATOM_LCELL_COMB:
        return block.get_element_enum() == DEV_ELEMENT_LABCELL || block.get_element_enum() == DEV_ELEMENT_MLABCELL;
    default: return false;
    }
}

bool VCM::has_timing_dont_touch(const CDB_ATOM_NODE* atom, const TDB_NETLIST*)
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return sta_cannot_be_updated_incrementally(
        atom, device != nullptr ? device->get_basic_info()->get_base_family_enum() : 0);
}

std::uint8_t VCM::check_moved_atom(const CDB_ATOM_NODE& atom, const std::map<int, int>& atoms_at) const
{
    if (!atom.is_ff() && !atom.is_lcell_comb())
        return VCM_STATUS_UNSUPPORTED_NODE;
    const int gid = atom.get_location_index();
    if (gid == CDB_ATOM_UNPLACED)
        return VCM_STATUS_INCOMPLETE_PLACEMENT;
    int x = 0;
    int y = 0;
    const PLACE_DB* place = PLACE_DB::get();
    if (place == nullptr || !place->get_xy_from_gid(gid, x, y))
        return VCM_STATUS_ILLEGAL_LOCATION;
    const DYGR_PLACE_INFO* places = place_info();
    // Routing gids (kelo registers in the routing) are the kelo manager's to judge.
    if (const DYGR_PLACE_BLOCK* block = places != nullptr ? places->get_place_block(gid) : nullptr)
    {
        if (!is_lab_site(*block))
            return VCM_STATUS_NON_LAB_LOCATION;
        if (!site_fits(*block, atom) || atoms_at.at(gid) != 1)
            return VCM_STATUS_ILLEGAL_LOCATION;
    }
    if (!is_kelo_register(atom))
        return VCM_STATUS_SUCCESS;
    const auto [clock, inverted] = clock_of(atom);
    if (clock == nullptr || !clock->get_my_node()->is_clkbuf())
        return VCM_STATUS_NON_GLOBAL_KELO_CLOCK;
    // The record the optimiser made for the register before the implement is the register itself.
    if (m_pending_kelo_records.contains({gid, clock, inverted}))
        return VCM_STATUS_SUCCESS;
    const auto [allowed, conflict] = m_kelo_legality.get_kelo_manager()->can_place(gid, clock, inverted, true);
    if (allowed)
        return VCM_STATUS_SUCCESS;
    switch (conflict)
    {
    case LCHIP_KELO_CONFLICT_OVERUSE: return VCM_STATUS_KELO_CLOCK_OVERUSE;
    case LCHIP_KELO_CONFLICT_CLOCK: return VCM_STATUS_CLOCK_ILLEGAL;
    default: return VCM_STATUS_KELO_PLACEMENT_FAILED;
    }
}

std::uint8_t VCM::check_site_rules(const CDB_ATOM_NODE& atom, const std::map<int, CDB_ATOM_NODE*>& atoms) const
{
    const DYGR_PLACE_INFO* place = place_info();
    const DYGR_PLACE_BLOCK* block = place != nullptr ? place->get_place_block(atom.get_location_index()) : nullptr;
    const auto subloc = block != nullptr ? m_lab_sublocations.find(block->get_z()) : m_lab_sublocations.end();
    if (subloc == m_lab_sublocations.end())
        return VCM_STATUS_SUCCESS;
    if (!subloc->second.is_kelo &&
        (!alm_is_legal(*place, *block, subloc->second.group, atoms) || output_taken(*place, *block, atom, atoms) ||
         (atom.is_ff() && data_pin_taken(*place, *block, atom, atoms))))
        return VCM_STATUS_ALM_ILLEGAL;
    if (atom.is_ff() && !lab_control_signals_fit(*place, *block, atoms))
        return VCM_STATUS_LAB_ILLEGAL;
    return VCM_STATUS_SUCCESS;
}

bool VCM::site_is_legal(const CDB_ATOM_NODE& atom) const
{
    return check_site_rules(atom, atoms_by_gid(*m_netlist, m_tombstones)) == VCM_STATUS_SUCCESS;
}

std::uint8_t VCM::check_pending_edits() const
{
    std::map<int, int> atoms_at;
    for (const CDB_ATOM_NODE* node : m_netlist->nodes())
        if (!m_tombstones.contains(node))
            ++atoms_at[node->get_location_index()];
    for (const auto& [atom, old_gid] : m_moved_atoms)
        if (!m_tombstones.contains(atom))
            if (const std::uint8_t status = check_moved_atom(*atom, atoms_at); status != VCM_STATUS_SUCCESS)
                return status;

    // The ALMs and LABs the moved atoms entered.
    const std::map<int, CDB_ATOM_NODE*> atoms = atoms_by_gid(*m_netlist, m_tombstones);
    std::uint8_t rule_status = VCM_STATUS_SUCCESS;
    for (const auto& [atom, old_gid] : m_moved_atoms)
        if (!m_tombstones.contains(atom))
        {
            const std::uint8_t status = check_site_rules(*atom, atoms);
            if (status == VCM_STATUS_ALM_ILLEGAL)
                return status;
            if (status != VCM_STATUS_SUCCESS)
                rule_status = status;
        }
    if (rule_status != VCM_STATUS_SUCCESS)
        return rule_status;

    std::uint8_t status = VCM_STATUS_SUCCESS;
    for (const CDB_ATOM_ITERM* iterm : m_affected_iterms)
    {
        const CDB_ATOM_OTERM* driver = iterm->get_source();
        if (m_tombstones.contains(iterm->get_my_node()))
            continue;
        if (driver != nullptr && m_tombstones.contains(driver->get_my_node()))
            return VCM_STATUS_ILLEGAL_OPERATION;
        // A clock buffer drives its global network wherever it sits, and the router chooses the site of a kelo
        // register in the routing: neither needs a placement of its own.
        const bool placed_driver = driver == nullptr || is_placed_end(*driver->get_my_node());
        if (!is_placed_end(*iterm->get_my_node()) || !placed_driver)
            status = VCM_STATUS_INCOMPLETE_PLACEMENT;
    }
    return status;
}

void VCM::place_moved_kelo_registers()
{
    LCHIP_KELO_MANAGER& kelo = *m_kelo_legality.get_kelo_manager();
    for (const auto& [atom, old_gid] : m_moved_atoms)
    {
        if (m_tombstones.contains(atom) || !is_kelo_register(*atom))
            continue;
        const auto [clock, inverted] = clock_of(*atom);
        if (old_gid != CDB_ATOM_UNPLACED)
            kelo.unplace(old_gid, clock, inverted);
        if (m_pending_kelo_records.erase({atom->get_location_index(), clock, inverted}) == 0)
            kelo.place(atom->get_location_index(), clock, inverted, true);
    }
}
