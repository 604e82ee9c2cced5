/*
 * Passes edits of the atom netlist on to the timing netlist and reports the achievable frequency
 * per corner. Connection edits all end in connect_iterm, where a null source stands for a
 * disconnected input. The frequency report switches the netlist's current corner as it goes and
 * puts it back at the end.
 */
#include "host/timing/h/tdc_incr.h"

#include "host/core/h/msg_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_netlist.h"

#include <cstdio>
#include <iostream>
#include <sstream>

std::unique_ptr<TDC_INCR> TDC_INCR::create_tdc_incr(const CDB_ATOM_NETLIST* atoms, TDB_NETLIST* tdb, const CMP_FACADE*)
{
    return std::make_unique<TDC_INCR>(atoms, tdb);
}

void TDC_INCR::enable_timing_on_all_corners(TDB_NETLIST*, const CMP_FACADE*, bool, bool)
{
}

TDC_INCR::TDC_INCR(const CDB_ATOM_NETLIST* /*edits name their atoms*/, TDB_NETLIST* tdb) : m_tdb(tdb)
{
    HOST_ASSERT(m_tdb != nullptr, "TDC");
}

void TDC_INCR::connect(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm)
{
    HOST_ASSERT(oterm != nullptr && iterm != nullptr, "TDC");
    m_tdb->connect_iterm(*iterm, m_tdb->get_tdb_node_from_oterm(oterm));
}

void TDC_INCR::reconnect_to_node(const CDB_ATOM_ITERM* iterm, TDB_NODE* source)
{
    HOST_ASSERT(iterm != nullptr && source != nullptr, "TDC");
    m_tdb->connect_iterm(*iterm, source);
}

void TDC_INCR::disconnect(const CDB_ATOM_ITERM* iterm)
{
    HOST_ASSERT(iterm != nullptr, "TDC");
    m_tdb->connect_iterm(*iterm, nullptr);
}

// Gives the new input the same source node as the template input. If the template has no
// interconnect edge, the new input is left disconnected.
void TDC_INCR::copy_input(const CDB_ATOM_ITERM* new_iterm, const CDB_ATOM_ITERM* template_iterm)
{
    HOST_ASSERT(new_iterm != nullptr && template_iterm != nullptr, "TDC");
    const TDB_EDGE* edge = m_tdb->get_ic_edge_to_iterm(template_iterm);
    m_tdb->connect_iterm(*new_iterm, edge != nullptr ? edge->get_src_node() : nullptr);
}

// The output terminal only serves to find its atom; the whole atom is inserted.
void TDC_INCR::insert_atom(const CDB_ATOM_OTERM* oterm)
{
    HOST_ASSERT(oterm != nullptr, "TDC");
    m_tdb->insert_atom(*oterm->get_my_node());
}

void TDC_INCR::rebuild_atom(const CDB_ATOM_NODE* atom)
{
    HOST_ASSERT(atom != nullptr, "TDC");
    m_tdb->rebuild_atom(*atom);
}

void TDC_INCR::delete_atom(const CDB_ATOM_NODE* atom)
{
    HOST_ASSERT(atom != nullptr, "TDC");
    m_tdb->delete_atom(atom->get_id());
}

std::string TDC_INCR::print_fmax_across_loaded_corners(const std::string& title, bool, bool)
{
    // The loop changes the corner on the shared netlist, so the original is saved for restoring.
    const int original = m_tdb->get_current_internal_corner();
    STA_ENGINE& sta = m_tdb->get_sta();
    std::ostringstream out;
    out << title << ": Fmax across loaded corners\n";
    for (int corner = 0; corner < m_tdb->get_corner_manager().get_num_corners(); ++corner)
    {
        m_tdb->change_corner(corner);
        // Must follow the corner change and precede the slack query, so that the slacks belong to
        // this corner.
        sta.incremental_update();
        const TDC_INCR_WNS_MAP wns = sta.get_wns_map();
        out << "  " << TDB_CORNER_MANAGER::get_corner_string(corner) << " corner:";
        for (int clock = 0; clock < static_cast<int>(m_tdb->get_clocks().size()); ++clock)
        {
            const TDB_CLOCK_DEFINITION& definition = m_tdb->get_clocks()[static_cast<std::size_t>(clock)];
            // With the same clock in all four key places, only a clock's slack against itself is
            // used, not slacks between different clocks.
            const auto it = wns.find({clock, clock, clock, clock});
            out << "  " << definition.name << ' ';
            const int slack = it == wns.end() ? 0 : it->second.first;
            // The period minus the slack is the shortest workable period: 10000 ps with slack 2000
            // gives 8000 ps, or 125.00 MHz, while slack -2500 gives 12500 ps, or 80.00 MHz.
            const int achievable = definition.period_ps - slack;
            // A clock without an entry, or with slack at least as large as its period, has no
            // meaningful limit; this also keeps the division below from seeing zero.
            if (it == wns.end() || achievable <= 0)
            {
                out << "unconstrained";
                continue;
            }
            char mhz[32];
            std::snprintf(mhz, sizeof(mhz), "%.2f", 1e6 / achievable);
            out << mhz << " MHz";
        }
        out << '\n';
    }
    // Restoring the corner is not enough: the analysis is updated too, so later queries see
    // results for the original corner.
    m_tdb->change_corner(original);
    sta.incremental_update();
    std::cout << out.str();
    return out.str();
}
