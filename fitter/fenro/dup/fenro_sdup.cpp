// Sector copies of the emulation writeback register.

#include "fitter/fenro/h/fenro_sdup.h"

#include <map>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dup_services.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_rdup_keys.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "host/device/h/clk_block_db.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fmain_location_constraint.h"
#include "host/misc/h/acf_variables.h"
#include "host/misc/h/hdb_derived_option.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

namespace
{

// The string assignment kind by which the copies are marked, and the parameter that keeps a register's
// dedicated data path off.
constexpr int SDUP_ASSIGNMENT_KIND = 38;
constexpr int SDUP_CGA_DEDICATED_DATA_PATH = 240;

// The text is formatted first and then passed through "%s", so a percent sign inside an atom name
// is not read as a format.
template <class... Args>
void sdup_debug(std::string_view format, const Args&... args)
{
    fenro_msg_debug(2, "%s", FENRO::safe_sprintf(format, args...).c_str());
}

// An absent option counts as off. Copies receive the same assignment when PlaceSectorFlops creates
// them, so they pass this test too and a later run can find them again.
bool sdup_is_writeback_register(const CDB_ATOM_NODE* atom)
{
    if (!atom->is_ff())
        return false;
    const auto option =
        HDB_DERIVED_OPTION::get_single_option(atom->get_instance_name(), ACF_EMULATION_WRITEBACK_REGISTER, false);
    return option.has_value() && option->get_bool_value();
}

// The atom's location through one of its terminals (its pre-route placement, else its placement block).
bool sdup_atom_xy(const CDB_ATOM_NODE* atom, int& x, int& y)
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    bool found = false;
    if (!atom->oterms().empty())
        found = design.get_term_xy(atom->oterms().front(), x, y);
    else if (!atom->iterms().empty())
        found = design.get_term_xy(atom->iterms().front(), x, y);
    else
        found = atom->get_eplace_location(x, y);
    // A negative coordinate counts as not placed. The outputs may have been written even when the
    // result is false, so callers must test the result first.
    return found && x >= 0 && y >= 0;
}

// Atom names are unique: each copy carries its sector, and a name an earlier run left is not taken again.
std::string copy_name(int i, int j)
{
    const std::string base = std::string(FENRO_SDUP::COPY_NAME) + "_" + std::to_string(i) + "_" + std::to_string(j);
    const CDB_ATOM_NETLIST& netlist = *FENRO_DESIGN::Get()->get_atom_netlist();
    std::string name = base;
    // If the name ending in "_2_3" is taken, "_2_3~1" is tried next, then "_2_3~2", until one is
    // free.
    for (int n = 1; netlist.find_atom(name) != nullptr; ++n)
        name = base + "~" + std::to_string(n);
    return name;
}

} // namespace

FENRO_SDUP::FENRO_SDUP(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain, CLK::BLOCK_DB* clk_db)
    : FENRO_ALGORITHM_BASE(stgy, domain, "fenro_sdup"), m_clk_db(clk_db)
{
}

// The work is split over two phases of the flow: after the BLE placement the copies are made, and
// after the quench the loads are moved to them. Each phase starts by finding the registers again,
// since the later steps read m_writeback_flop and m_flops. The result is true on every path, also
// when there was nothing to do or the sector check failed.
bool FENRO_SDUP::Run()
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    if (!FENRO_KEYS::EMULATION_FLOW.read_or(design.get_options().emulation_flow))
        return true;
    find_writeback_flops();
    if (m_writeback_flop == nullptr)
        return true;
    // A strategy object given to the constructor takes precedence over the design's strategy.
    const FENRO_STRATEGY_TYPE strategy = m_stgy != nullptr ? m_stgy->stgy() : design.get_strategy();
    if (strategy == FENRO_STRATEGY_POST_APL_BLE)
        PlaceSectorFlops();
    else if (strategy == FENRO_STRATEGY_POST_QUENCH && m_clk_db != nullptr && check_sector_flops() &&
             reconnect_fanouts())
        report_reconnections();
    return true;
}

// The located flag must be read along with the sector: {-1, -1} is returned for an atom without a
// location, but also for a placed atom when there is no clock database.
FENRO_SDUP::SECTOR FENRO_SDUP::sector_of(const CDB_ATOM_NODE* atom, bool& located) const
{
    int x = -1;
    int y = -1;
    located = sdup_atom_xy(atom, x, y);
    if (!located || m_clk_db == nullptr)
        return {-1, -1};
    return m_clk_db->get_sector_containing_device_coord(x, y, true);
}

// Gives the centre of a sector's clock region in integer division, so columns 10 to 21 give 15. A
// centre of (0, 0) marks a sector that is left out, as an all-zero region would give. The clock
// database must be present; both callers make sure of that first.
bool FENRO_SDUP::counts(int i, int j, int& cx, int& cy) const
{
    const CLK::SECTOR_REGION region = m_clk_db->get_dygr_clock_region_for_sector(i, j);
    cx = (region.xl + region.xh) / 2;
    cy = (region.yl + region.yh) / 2;
    return cx != 0 || cy != 0;
}

// Sorts the marked registers by their fanout: one whose Q output drives something becomes the
// master, and one that drives nothing yet is filed in m_flops as its sector's copy. Each of them
// must have a location, or the run stops with an internal error.
void FENRO_SDUP::find_writeback_flops()
{
    m_writeback_flop = nullptr;
    FENRO_AMU* amu = FENRO_AMU::Get();
    for (CDB_ATOM_NODE* atom : FENRO_DESIGN::Get()->get_atom_netlist()->nodes(1))
    {
        // A node marked as deleted must not be taken as the master or as a sector's copy.
        if (amu != nullptr && amu->is_deleted_node(atom))
            continue;
        if (!sdup_is_writeback_register(atom))
            continue;
        const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q);
        if (q != nullptr && q->has_fanout(true))
        {
            m_writeback_flop = atom;
            continue;
        }
        bool found = false;
        const SECTOR sector = sector_of(atom, found);
        if (!found)
            FENRO_INTERNAL_ERROR("found");
        m_flops[sector] = atom;
    }
    // Without a master there is nothing to serve the sectors from, and Run ends as soon as it sees
    // the null pointer.
    if (m_writeback_flop == nullptr)
        return;
    bool found = false;
    const SECTOR home = sector_of(m_writeback_flop, found);
    if (!found)
        FENRO_INTERNAL_ERROR("found");
    const auto it = m_flops.find(home);
    // The second test keeps the master from being deleted when the entry already points to it.
    if (it != m_flops.end() && it->second != m_writeback_flop)
    {
        // The master serves its own sector: the copy made for it is not needed.
        CDB_ATOM_NODE* replaced = it->second;
        // The map is changed before the deletion, so it does not keep a pointer to the deleted
        // atom.
        it->second = m_writeback_flop;
        amu->remove_from_lab(replaced);
        amu->delete_atom(replaced);
    }
}

// Creates one copy of the master for each sector that counts and has no register in m_flops. The
// master is not filed there on a first run, so its own sector gets a copy as well;
// find_writeback_flops drops that copy in the later phase, once the sector of the master is known.
void FENRO_SDUP::PlaceSectorFlops()
{
    if (m_clk_db == nullptr)
        FENRO_INTERNAL_ERROR("m_clk_db != nullptr");
    if (m_writeback_flop == nullptr)
        FENRO_INTERNAL_ERROR("m_writeback_flop != nullptr");
    // The master may already hold a site: a host that places before this phase leaves every atom placed. The
    // copies do not depend on it; they join LABs near their sectors' centres, where the LAB placement puts them.
    const int nx = m_clk_db->get_nx();
    const int ny = m_clk_db->get_ny();
    sdup_debug("Sector sizes: %d, %d", nx, ny);
    CDB_ATOM_ITERM* data_in = m_writeback_flop->get_input_term_by_type(DB_IPORT_DATA_IN);
    // The copies take their data from the master's D input, so without a connected one there is
    // nothing to duplicate.
    if (data_in == nullptr || !data_in->is_connected())
    {
        sdup_debug("Writeback flop does not have any D pin");
        return;
    }
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_AMU* amu = FENRO_AMU::Get();
    FENRO_AMU_CONNECTION data;
    // The master's data connection is read once and serves as the template for each copy.
    design.get_amu_util()->get_connection(data_in, data);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
        {
            int cx = 0;
            int cy = 0;
            // A sector served by a copy of an earlier run keeps it: a second copy would be left without loads.
            if (!counts(i, j, cx, cy) || m_flops.contains({i, j}))
                continue;
            const CLK::SECTOR_REGION region = m_clk_db->get_dygr_clock_region_for_sector(i, j);
            CDB_ATOM_NODE* copy = amu->duplicate_atom(m_writeback_flop, copy_name(i, j), false);
            if (copy == nullptr)
                FENRO_INTERNAL_ERROR("new_flop != nullptr");
            // This mark is what lets find_writeback_flops recognise the copy when the later phase
            // runs.
            add_string_assignment(copy->get_instance_name(), SDUP_ASSIGNMENT_KIND, ACF_EMULATION_WRITEBACK_REGISTER,
                                  "ON");
            CDB_ATOM_ITERM* copy_data_in = copy->get_input_term_by_type(DB_IPORT_DATA_IN);
            if (copy_data_in == nullptr)
            {
                sdup_debug("Created flop %s has no D-pin", get_atom_hpath(copy));
                continue;
            }
            // Only the source side of the template is kept. The input is redirected to the copy,
            // and the load atom is cleared because the template was read from the master's input.
            FENRO_AMU_CONNECTION connection = data;
            connection.iterm = copy_data_in;
            connection.load_atom = nullptr;
            amu->connect_iterm(connection, true);
            amu->set_bool_data(copy, SDUP_CGA_DEDICATED_DATA_PATH, false, false);
            // Filed under its sector, so that this sector is no longer treated as unserved.
            m_flops[{i, j}] = copy;
            join_nearest_lab(copy, static_cast<float>(cx), static_cast<float>(cy));
            amu->set_location(copy, -1, static_cast<float>(cx), static_cast<float>(cy), true);
            sdup_debug("Flop : %s, Sector: (%d, %d)", get_atom_hpath(copy), i, j);
            sdup_debug("Location: (%d, %d), Bounding box: (xl, yl, xh, yh) (%d, %d, %d, %d)", cx, cy, region.xl,
                       region.yl, region.xh, region.yh);
            // The upper bounds are lowered by one: a region from 10 to 20 gives a constraint from
            // 10 to 19. The copy is thereby held in its sector, which the later phase relies on
            // when it looks up registers by location.
            const FMAIN_LOCATION_CONSTRAINT constraint = FMAIN_LOCATION_CONSTRAINT::locked(
                {region.xl, region.yl, region.xh - 1, region.yh - 1}, FMAIN_CONSTRAINT_SOURCE_CLOCK_REGION);
            FITCC_DESIGN* fitcc = design.get_fitcc_design();
            // A constraint already on the copy that conflicts with the sector's gives way to it.
            if (!fitcc->may_add_atom_location_constraint(copy->get_id(), constraint))
                fitcc->clear_atom_location_constraint(copy->get_id());
            fitcc->add_atom_location_constraint(copy->get_id(), constraint);
        }
}

// Guards the reconnection: every sector that counts must have a register in m_flops, and the first
// gap ends the check with false, before any load has moved. A register without a location is only
// reported.
bool FENRO_SDUP::check_sector_flops()
{
    // With no clock database or no sector columns there is nothing that could be missing.
    if (m_clk_db == nullptr || m_clk_db->get_nx() < 1)
        return true;
    for (int i = 0; i < m_clk_db->get_nx(); ++i)
        for (int j = 0; j < m_clk_db->get_ny(); ++j)
        {
            int cx = 0;
            int cy = 0;
            if (!counts(i, j, cx, cy))
                continue;
            const auto it = m_flops.find({i, j});
            if (it == m_flops.end() || it->second == nullptr)
            {
                sdup_debug("Missing writeback flop in Sector (%d, %d)", i, j);
                return false;
            }
            int x = -1;
            int y = -1;
            if (sdup_atom_xy(it->second, x, y))
                sdup_debug("Sector: (%d, %d), Emulation Flop: %s, Location: (%d,%d)", i, j, get_atom_hpath(it->second),
                           x, y);
            else
                sdup_debug("Writeback flop in Sector (%d, %d) has no location", i, j);
        }
    return true;
}

// Hands each load of the master to the register of the load's own sector. It works in two passes,
// collecting the loads by sector first and changing drivers afterwards, because a change of driver
// alters the very fanout that the first pass walks.
bool FENRO_SDUP::reconnect_fanouts()
{
    bool located = false;
    const SECTOR home = sector_of(m_writeback_flop, located);
    if (!located)
    {
        sdup_debug("Master writeback flop has no location");
        return false;
    }
    CDB_ATOM_OTERM* q = m_writeback_flop->get_output_term_by_type(DB_OPORT_Q);
    sdup_debug("Fanout for emulation flop: %d", q->get_number_of_fanout());
    std::map<SECTOR, std::vector<CDB_ATOM_ITERM*>> moves;
    for (CDB_ATOM_ITERM* load : q->fanout(CDB_TRAVERSE::FLATTEN))
    {
        const CDB_ATOM_NODE* load_atom = load->get_my_node();
        bool load_located = false;
        const SECTOR sector = load_atom != nullptr ? sector_of(load_atom, load_located) : SECTOR{-1, -1};
        if (!load_located)
        {
            sdup_debug("Location not found for flop %s",
                       load_atom != nullptr ? get_atom_hpath(load_atom) : std::string("(no atom)"));
            // A load without a known location stays on the master, as no sector can be chosen for
            // it.
            continue;
        }
        // Loads in the master's own sector are left where they are.
        if (sector != home)
            moves[sector].push_back(load);
    }
    FENRO_AMU* amu = FENRO_AMU::Get();
    for (const auto& [sector, loads] : moves)
    {
        const auto it = m_flops.find(sector);
        CDB_ATOM_NODE* flop = it != m_flops.end() ? it->second : nullptr;
        // A sector with loads to move must have a register; check_sector_flops has already
        // confirmed this for the sectors that count.
        if (flop == nullptr)
            FENRO_INTERNAL_ERROR("flop != nullptr");
        sdup_debug("Number of Reconnections in Sector (%d, %d): %zu", sector.first, sector.second, loads.size());
        // The loads of one sector move together in a single call.
        amu->change_iterms_driver(loads, flop->get_output_term_by_type(DB_OPORT_Q));
    }
    return true;
}

// Changes nothing in the netlist; it walks the result and reports loads that lie outside the
// sector of their register. The count covers the loads of all registers in m_flops, including
// those without a location and, when the home sector has an entry, those still on the master.
void FENRO_SDUP::report_reconnections()
{
    bool located = false;
    const SECTOR home = sector_of(m_writeback_flop, located);
    if (!located)
    {
        sdup_debug("Master writeback flop has no location");
        return;
    }
    int reconnections = 0;
    for (const auto& [sector, entry] : m_flops)
    {
        // The home sector is served by the master, whatever register its entry names.
        const CDB_ATOM_NODE* flop = sector == home ? m_writeback_flop : entry;
        const CDB_ATOM_OTERM* q = flop->get_output_term_by_type(DB_OPORT_Q);
        if (q == nullptr)
            continue;
        for (const CDB_ATOM_ITERM* load : q->fanout(CDB_TRAVERSE::FLATTEN))
        {
            ++reconnections;
            const CDB_ATOM_NODE* load_atom = load->get_my_node();
            int x = -1;
            int y = -1;
            if (load_atom == nullptr || !sdup_atom_xy(load_atom, x, y))
            {
                sdup_debug("Location not found for flop %s",
                           load_atom != nullptr ? get_atom_hpath(load_atom) : std::string("(no atom)"));
                continue;
            }
            if (m_clk_db->get_clk_sector_containing_device_coord(x, y, true) != sector)
                sdup_debug("Writeback flop %s and its fanout %s are not in same sector", get_atom_hpath(flop),
                           get_atom_hpath(load_atom));
        }
    }
    sdup_debug("Total reconnections done : %d", reconnections);
    sdup_debug("Total fanout for original writeback flop : %d",
               m_writeback_flop->get_output_term_by_type(DB_OPORT_Q)->get_number_of_fanout());
}
