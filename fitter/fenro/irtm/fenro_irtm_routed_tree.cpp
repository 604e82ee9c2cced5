// Building the routed trees of incremental retiming from the design's routing records: each sink's route
// is walked from the sink toward the driver, and every kelo location on it becomes (or joins) a slot node.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_legality.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"

namespace
{
bool is_routing_gid(int gid)
{
    return gid != -1 && (static_cast<std::uint32_t>(gid) & 0x80000000u) != 0;
}

// The register's driven control input of that port type, or null.
const CDB_ATOM_ITERM* driven_control_input(const CDB_ATOM_NODE& atom, int port_type)
{
    const CDB_ATOM_ITERM* iterm = atom.get_input_term_by_type(port_type);
    return irtm_is_driven(iterm) ? iterm : nullptr;
}

// A register's driven control input, or a LUT RAM's port-6 or port-42 input: it reaches its cell through the
// LAB kelo of its LAB.
bool is_lab_kelo_served(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_NODE& atom = *iterm->get_my_node();
    const int port = iterm->get_port_type();
    if (atom.is_ff())
        return iterm == driven_control_input(atom, DB_IPORT_SCLR) || iterm == driven_control_input(atom, DB_IPORT_ENA);
    return atom.is_lutram() && (port == DB_IPORT_ACLR || port == DB_IPORT_MLAB_ENA1);
}
} // namespace

RE_NON_TERMINAL& IRTM_MANAGER::get_tree(CDB_ATOM_OTERM* driver)
{
    if (RE_NON_TERMINAL* existing = m_trees.find_src(driver))
        return *existing;
    // The sinks are gathered first: building a path may look up the register objects of other sinks.
    const std::vector<CDB_ATOM_ITERM*> sinks = driver->fanout(CDB_TRAVERSE::FLATTEN);
    RE_NON_TERMINAL& src = m_trees.create_src(driver);
    for (CDB_ATOM_ITERM* sink : sinks)
        add_sink_path(driver, sink, true);
    return src;
}

RE_NODE& IRTM_MANAGER::add_sink_path(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* sink, bool continue_above_lab_kelo)
{
    const CDB_RE_ROUTING& routing = *m_design.get_chip_db_entry()->get_routing();
    const IRTM_KELO_UTIL& util = *irtm_util();
    int route = routing.find_iterm_routing(sink);
    const int driver_loc = driver->get_my_node()->get_location_index();
    const CDB_ATOM_NODE& sink_atom = *sink->get_my_node();
    const int sink_loc = sink_atom.get_location_index();

    RE_NODE* current = &m_trees.create_leaf(sink);
    bool walk = true;
    if (util.is_lab_kelo_gid(driver_loc))
    {
        // A LAB kelo drives the control inputs of its own LAB directly: no routing to walk.
        if (sink_atom.is_ff())
        {
            if (find_ff(&sink_atom) == nullptr)
                FENRO_INTERNAL_ERROR("ff != nullptr");
            if (sink != driven_control_input(sink_atom, DB_IPORT_SCLR) &&
                sink != driven_control_input(sink_atom, DB_IPORT_ENA))
                FENRO_INTERNAL_ERROR("0");
            if (driver_loc != util.get_lab_kelo_gid(sink))
                FENRO_INTERNAL_ERROR("oterm_re_gid == util()->get_lab_kelo_gid(iterm)");
        }
        route = -1;
        walk = false;
    }
    else if (route != -1 && is_lab_kelo_served(sink))
    {
        if (sink_atom.is_ff() && find_ff(&sink_atom) == nullptr)
            FENRO_INTERNAL_ERROR("ff != nullptr");
        const int lab_kelo = util.get_lab_kelo_gid(sink);
        if (lab_kelo == DEV_ILLEGAL_GLOBAL_ID)
            FENRO_INTERNAL_ERROR("lab_kelo_gid != DEV_ILLEGAL_GLOBAL_ID");
        if (RE_NON_TERMINAL* shared = m_trees.find_slot(lab_kelo))
        {
            RE_NODE::add_child(*shared, *current);
            return *current;
        }
        RE_NON_TERMINAL& slot = m_trees.create_slot(lab_kelo, route);
        RE_NODE::add_child(slot, *current);
        current = &slot;
        walk = continue_above_lab_kelo;
    }

    // From the sink toward the driver; the first routing element above the sink's own record is skipped
    // unless it is the sink's location.
    int hops = 0;
    for (int index = walk ? route : -1; index != -1; index = routing.get_parent_re(index))
    {
        const int gid = routing.get_re_value(index);
        if (!is_routing_gid(gid))
        {
            if (index == route)
                ++hops;
            continue;
        }
        if (index != route && gid == driver_loc)
            break;
        if (hops < 1 && gid != sink_loc && !util.is_lab_kelo_gid(sink_loc))
            continue;
        if (gid != sink_loc && util.is_kelo_gid(gid))
        {
            if (RE_NON_TERMINAL* shared = m_trees.find_slot(gid))
            {
                RE_NODE::add_child(*shared, *current);
                current = shared;
                break;
            }
            RE_NON_TERMINAL& slot = m_trees.create_slot(gid, index);
            RE_NODE::add_child(slot, *current);
            current = &slot;
        }
        ++hops;
    }

    if (current->get_parent() != nullptr)
        return *current;
    RE_NON_TERMINAL* src = m_trees.find_src(driver);
    if (src == nullptr)
        FENRO_INTERNAL_ERROR("src != nullptr");
    RE_NODE::add_child(*src, *current);
    return *current;
}

RE_LEAF* IRTM_MANAGER::find_leaf(CDB_ATOM_ITERM* iterm)
{
    if (iterm == nullptr)
        return nullptr;
    CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
    if (source == nullptr)
        return nullptr;
    get_tree(source);
    return m_trees.find_leaf(iterm);
}

bool IRTM_MANAGER::mark_feeds_retiming(const CDB_ATOM_ITERM* iterm, std::vector<RE_LEAF*>& marked)
{
    RE_LEAF* leaf = m_trees.find_leaf(iterm);
    if (leaf == nullptr)
        return false;
    if (!leaf->feeds_retiming_ff())
    {
        leaf->set_feeds_retiming_ff(true);
        marked.push_back(leaf);
    }
    return true;
}
