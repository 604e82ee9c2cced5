/*
 * Finds the routing ports a netlist terminal may use, and derives LUT modes and LAB clock names
 * for timing. A port lookup takes an injected mapping first, then the terminal's cell mapping,
 * then its placement. U2B2_TIMING_UTIL builds on that lookup: its alternatives are the mapped
 * ports plus, for some LUT6 inputs, the matching pin of the other ALM half. The injected maps
 * share one mutex; the LAB clock ranks are cached for one netlist under another.
 */
#include "host/place/h/u2b2_port_map.h"

#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/lab_port_map.h"

#include <algorithm>
#include <string>
#include <type_traits>

namespace
{
// Turns the gid -1, meaning no port, into an empty list, so callers test for emptiness and never
// see -1 as a port.
std::vector<U2B2_BLOCK_PORT> single_port(int gid)
{
    if (gid == -1)
        return {};
    return {U2B2_BLOCK_PORT{gid}};
}

// The pins the terminal's cell mapping names when it names LAB pins of its ALM (the router commits the pins it
// routed through there), else the pin of its placement.
template <class TERM>
std::vector<U2B2_BLOCK_PORT> placed_ports(const TERM* term)
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr)
        return {};
    const LAB_PORT_MAP ports(*device);
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    const A2C_MAPPING mapping = a2c != nullptr ? a2c->get_atom_mapping(term) : A2C_MAPPING();
    std::vector<U2B2_BLOCK_PORT> mapped;
    for (const KSYM cell_port : mapping)
    {
        // The mapping counts as a whole or not at all. If the second of two cell ports gives -1,
        // mapped holds 1 entry against 2, the size test below fails, and the placement pin is used
        // instead.
        const int gid = ports.get_cell_port_tlp(term->get_my_node(), cell_port);
        if (gid == -1)
            break;
        mapped.push_back({gid});
    }
    if (!mapping.empty() && mapped.size() == mapping.size())
        return mapped;
    // The choice is made at compile time because each lookup takes its own terminal type; a
    // run-time branch would have to compile both calls for both types.
    if constexpr (std::is_same_v<TERM, CDB_ATOM_ITERM>)
        return single_port(ports.get_iterm_tlp(term));
    else
        return single_port(ports.get_oterm_tlp(term));
}

// LAB index offset from a C/D LEIM to its twin of the other ALM half; 0 for the other LEIMs.
int twin_leim_offset(int lab_index)
{
    // LEIM roles repeat every 8 indices, and the offset stays inside the same group of 8: index 8
    // + DEV_LEIM_C0 moves to 8 + DEV_LEIM_C1. Offsets of a pair cancel, so applying the function
    // twice leads back to the start.
    switch (lab_index % 8)
    {
    case DEV_LEIM_C0: return DEV_LEIM_C1 - DEV_LEIM_C0;
    case DEV_LEIM_D0: return DEV_LEIM_D1 - DEV_LEIM_D0;
    case DEV_LEIM_C1: return DEV_LEIM_C0 - DEV_LEIM_C1;
    case DEV_LEIM_D1: return DEV_LEIM_D0 - DEV_LEIM_D1;
    default: return 0;
    }
}

// Restricts the extra pin to DATAC and DATAD of a combinational cell in LUT6 mode. The mode test
// comes last, so other terminals skip the metadata lookup.
bool is_shared_lut6_candidate(const U2B2_TIMING_UTIL& util, const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    return atom->is_lcell_comb() &&
           (iterm->get_port_type() == DB_IPORT_DATAC || iterm->get_port_type() == DB_IPORT_DATAD) &&
           std::string_view(util.get_lut_mode(atom).cname()) == "LUT6";
}
} // namespace

U2B2_PORT_MAP_DB* U2B2_PORT_MAP_DB::get_instance()
{
    static U2B2_PORT_MAP_DB instance;
    return &instance;
}

// Mapping types other than routing give an empty list, even for a terminal with an injected
// mapping.
std::vector<U2B2_BLOCK_PORT> U2B2_PORT_MAP_DB::get(const CDB_ATOM_ITERM* iterm, int mapping_type) const
{
    if (mapping_type != U2B2_PORT_MAP_TYPE_ROUTING)
        return {};
    {
        // The lock covers just the map search and the copy of its result; the placement lookup
        // runs after it is released. An injected empty list is returned as it is, which hides the
        // placed ports.
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_iterm_mappings.find(iterm); it != m_iterm_mappings.end())
            return it->second;
    }
    return placed_ports(iterm);
}

std::vector<U2B2_BLOCK_PORT> U2B2_PORT_MAP_DB::get(const CDB_ATOM_OTERM* oterm, int mapping_type) const
{
    if (mapping_type != U2B2_PORT_MAP_TYPE_ROUTING)
        return {};
    {
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_oterm_mappings.find(oterm); it != m_oterm_mappings.end())
            return it->second;
    }
    return placed_ports(oterm);
}

// Replaces any earlier list for the terminal instead of adding to it.
void U2B2_PORT_MAP_DB::inject_mapping(const CDB_ATOM_ITERM* iterm, std::vector<U2B2_BLOCK_PORT> ports)
{
    const std::lock_guard lock(m_mutex);
    m_iterm_mappings[iterm] = std::move(ports);
}

void U2B2_PORT_MAP_DB::inject_mapping(const CDB_ATOM_OTERM* oterm, std::vector<U2B2_BLOCK_PORT> ports)
{
    const std::lock_guard lock(m_mutex);
    m_oterm_mappings[oterm] = std::move(ports);
}

// Tells an injected empty list apart from no injection, which get cannot do. The result can be
// handed to set_override later to restore the present state.
std::optional<std::vector<U2B2_BLOCK_PORT>> U2B2_PORT_MAP_DB::get_override(const CDB_ATOM_OTERM* oterm) const
{
    const std::lock_guard lock(m_mutex);
    if (const auto it = m_oterm_mappings.find(oterm); it != m_oterm_mappings.end())
        return it->second;
    return std::nullopt;
}

void U2B2_PORT_MAP_DB::set_override(const CDB_ATOM_OTERM* oterm, std::optional<std::vector<U2B2_BLOCK_PORT>> ports)
{
    const std::lock_guard lock(m_mutex);
    // No value erases the entry, so get falls back to the placed ports; an empty vector keeps an
    // entry that says the terminal has none.
    if (ports)
        m_oterm_mappings[oterm] = std::move(*ports);
    else
        m_oterm_mappings.erase(oterm);
}

// Kept apart from the mappings: get does not look here, while get_port_map_alternatives returns
// this list whole and adds no twin pin to it.
void U2B2_PORT_MAP_DB::inject_alternatives(const CDB_ATOM_ITERM* iterm, std::vector<U2B2_BLOCK_PORT> ports)
{
    const std::lock_guard lock(m_mutex);
    m_alternatives[iterm] = std::move(ports);
}

void U2B2_PORT_MAP_DB::clear_injections()
{
    const std::lock_guard lock(m_mutex);
    m_iterm_mappings.clear();
    m_oterm_mappings.clear();
    m_alternatives.clear();
}

std::unique_ptr<U2B2_TIMING_UTIL> U2B2_TIMING_UTIL::create_util()
{
    if (DMGR_UTILITY::get_current_device() == nullptr)
        return nullptr;
    return std::make_unique<U2B2_TIMING_UTIL>();
}

// A LUT_MODE set in the atom's metadata wins; the DATAF test decides just when there is none.
KSYM U2B2_TIMING_UTIL::get_lut_mode(const CDB_ATOM_NODE* atom) const
{
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    const KSYM mode = a2c != nullptr ? a2c->get_atom_metadata(atom, KSYM::use("LUT_MODE")) : KSYM::NULL_VALUE;
    if (!mode.is_null())
        return KSYM::use(mode.cname());
    // A fractured LUT half has five inputs: a LUT reading DATAF runs as one six-input LUT.
    const CDB_ATOM_ITERM* data_f = atom->get_input_term_by_type(DB_IPORT_DATAF);
    return KSYM::use(data_f != nullptr && data_f->is_connected() ? "LUT6" : "FRAC");
}

std::vector<U2B2_BLOCK_PORT> U2B2_TIMING_UTIL::get_port_map_alternatives(const U2B2_PORT_MAP_DB& db,
                                                                         const CDB_ATOM_ITERM* iterm) const
{
    {
        // This block must end before db.get is called, since db.get locks the same mutex.
        const std::lock_guard lock(db.m_mutex);
        if (const auto it = db.m_alternatives.find(iterm); it != db.m_alternatives.end())
            return it->second;
    }
    std::vector<U2B2_BLOCK_PORT> ports = db.get(iterm, U2B2_PORT_MAP_TYPE_ROUTING);
    const int extra_gid = get_shared_lut6_extra_gid(iterm);
    if (extra_gid != -1)
        ports.push_back({extra_gid});
    return ports;
}

// Gives the gid of the twin C or D pin, or -1 when there is no device, the terminal does not
// qualify, it has no port, or its first port is not a LAB element with a twin.
int U2B2_TIMING_UTIL::get_shared_lut6_extra_gid(const CDB_ATOM_ITERM* iterm) const
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr || !is_shared_lut6_candidate(*this, iterm))
        return -1;
    const std::vector<U2B2_BLOCK_PORT> ports = U2B2_PORT_MAP_DB::get_instance()->get(iterm, U2B2_PORT_MAP_TYPE_ROUTING);
    if (ports.empty())
        return -1;
    const DYGR_ROUTE_INFO* route = device->get_dygr_die_info()->get_route_info();
    const DYGR_ROUTE_ELEMENT* tlp = route->get_route_element(ports.front().m_top_level_gid);
    if (tlp == nullptr || tlp->get_element_enum() != DEV_ELEMENT_LAB_RE)
        return -1;
    const int offset = twin_leim_offset(tlp->get_index());
    if (offset == 0)
        return -1;
    // x, y and z stay the same, so the twin lies in the same LAB and differs in index alone.
    return route->get_route_element_gid(DEV_ELEMENT_LAB_RE, tlp->get_x(), tlp->get_y(), tlp->get_z(),
                                        tlp->get_index() + offset);
}

// Metadata comes first here too. Otherwise the name comes from the rank of the register's clock
// among the distinct clocks of its LAB, and stays null for an unclocked register or one not marked
// for a LAB or MLAB.
KSYM U2B2_TIMING_UTIL::get_lab_clock(const CDB_ATOM_NODE* reg) const
{
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    const KSYM given = a2c != nullptr ? a2c->get_atom_metadata(reg, KSYM::use("LAB_CLOCK")) : KSYM::NULL_VALUE;
    if (!given.is_null())
        return KSYM::use(given.cname());
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_IPORT_CLK);
    if (device == nullptr || clock == nullptr || clock->get_source() == nullptr ||
        !(CUT_ATOM_UTIL::is_lab_marked_reg(reg) || CUT_ATOM_UTIL::is_mlab_marked_reg(reg)))
        return KSYM::NULL_VALUE;
    const DYGR_PLACE_BLOCK* own =
        device->get_dygr_die_info()->get_place_info()->get_place_block(reg->get_location_index());
    // Held to the end of the function because clocks refers to the shared cache, which a call for
    // another netlist would rebuild.
    const std::lock_guard lock(m_lab_clocks_mutex);
    const LAB_CLOCKS& clocks = lab_clocks_of(reg->get_parent_netlist());
    const auto lab = clocks.by_lab.find({own->get_x(), own->get_y()});
    if (lab == clocks.by_lab.end())
        return KSYM::NULL_VALUE;
    const std::vector<const CDB_ATOM_OTERM*>& lab_clocks = lab->second;
    // With LAB clocks a then b, a register clocked by b has rank 1 and gets NCLK_1. Ranks of 3 and
    // above give null.
    const auto rank = std::find(lab_clocks.begin(), lab_clocks.end(), clock->get_source()) - lab_clocks.begin();
    return rank < 3 ? KSYM::use("NCLK_" + std::to_string(rank)) : KSYM::NULL_VALUE;
}

// The caller must hold m_lab_clocks_mutex and have checked that a current device exists. One
// netlist is cached at a time, keyed by its pointer; asking for another discards the old ranks.
const U2B2_TIMING_UTIL::LAB_CLOCKS& U2B2_TIMING_UTIL::lab_clocks_of(const CDB_ATOM_NETLIST* netlist) const
{
    if (m_lab_clocks.netlist == netlist)
        return m_lab_clocks;
    const DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_dygr_die_info()->get_place_info();
    // The clocks of each LAB's registers by site, then ranked in site order.
    std::map<std::pair<int, int>, std::map<int, const CDB_ATOM_OTERM*>> clock_by_site;
    for (const CDB_ATOM_NODE* atom : netlist->nodes())
    {
        const CDB_ATOM_ITERM* atom_clock = atom->is_ff() ? atom->get_input_term_by_type(DB_IPORT_CLK) : nullptr;
        if (atom_clock == nullptr || atom_clock->get_source() == nullptr ||
            !(CUT_ATOM_UTIL::is_lab_marked_reg(atom) || CUT_ATOM_UTIL::is_mlab_marked_reg(atom)))
            continue;
        const DYGR_PLACE_BLOCK* site = place->get_place_block(atom->get_location_index());
        // emplace keeps the first clock met for a z, and the inner map sorts by z, so ranks do not
        // depend on the netlist's node order when sites are distinct.
        clock_by_site[{site->get_x(), site->get_y()}].emplace(site->get_z(), atom_clock->get_source());
    }
    m_lab_clocks = LAB_CLOCKS{netlist, {}};
    for (const auto& [lab, by_site] : clock_by_site)
    {
        std::vector<const CDB_ATOM_OTERM*>& lab_clocks = m_lab_clocks.by_lab[lab];
        // Each clock is ranked by its lowest site: z 4 on a, 5 on b and 8 on a give the list a, b.
        for (const auto& [z, source] : by_site)
            if (std::find(lab_clocks.begin(), lab_clocks.end(), source) == lab_clocks.end())
                lab_clocks.push_back(source);
    }
    return m_lab_clocks;
}
