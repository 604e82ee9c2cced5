#include "host/vcm/h/vcm.h"

#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/dygr_route.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/cdb_register_bypass.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/place_db.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/session/h/routing_ripup.h"
#include "host/timing/h/pti_delay_annotator.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/vcm/h/vcm_kelo_connections.h"
#include "host/vcm/h/vcm_portmap_changes.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace
{
constexpr float DEFAULT_CRITICALITY = 0.6f;

// The timing netlist's interconnect delays follow the routing, and incremental timing takes them up.
void retime_from_routing()
{
    if (TDB_NETLIST* timing = TDB_MANAGER::get()->get_tdb_netlist())
    {
        tdc_delay_module_annotate_delays_on_tdb_netlist(timing);
        timing->get_sta().incremental_update();
    }
}

void retime_clock_skew(const CDB_ATOM_NODE& reg)
{
    if (TDB_NETLIST* timing = TDB_MANAGER::get()->get_tdb_netlist())
        timing->retime_clock_skew(reg);
}

// A clock input's edge carries the delay of the row clock the manager has it on.
void retime_rowclock_inputs(const LCHIP_KELO_MANAGER& kelo, const std::vector<CDB_ATOM_ITERM*>& inputs)
{
    if (TDB_NETLIST* timing = TDB_MANAGER::get()->get_tdb_netlist())
        for (const CDB_ATOM_ITERM* iterm : inputs)
            timing->retime_clock_rowclock(*iterm, kelo.get_routed_rowclock_delay(iterm));
}

// The timing graph's interconnect into a load follows the driver the netlist gives it now; a load without a
// timing cell (an atom created since the last implement) is connected when its cell is built.
void retime_connection(const CDB_ATOM_ITERM& iterm)
{
    TDB_NETLIST* timing = TDB_MANAGER::get()->get_tdb_netlist();
    if (timing == nullptr || timing->get_cell_from_atom_id(iterm.get_my_node()->get_id()) == nullptr)
        return;
    const CDB_ATOM_OTERM* source = iterm.get_source(CDB_TRAVERSE::FLATTEN);
    timing->connect_iterm(iterm, source != nullptr ? timing->get_tdb_node_from_oterm(source) : nullptr);
}

// A register whose bypass was switched is a wire or a register stage again: its cell is built anew.
void retime_register_stage(const CDB_ATOM_NODE& reg)
{
    TDB_NETLIST* timing = TDB_MANAGER::get()->get_tdb_netlist();
    if (timing != nullptr && timing->get_cell_from_atom_id(reg.get_id()) != nullptr)
        timing->rebuild_atom(reg);
}

using ITERM_SET = std::set<CDB_ATOM_ITERM*, CDB_ID_LESS>;

// The sinks whose connections an edit of `loads` changes: a kelo register in the routing has no connection of
// its own, so its data input stands for the loads behind it; its other inputs (the clock) are not routed here.
ITERM_SET connection_sinks(const ITERM_SET& loads)
{
    ITERM_SET sinks;
    std::vector<CDB_ATOM_ITERM*> pending(loads.begin(), loads.end());
    std::set<const CDB_ATOM_NODE*> expanded;
    while (!pending.empty())
    {
        CDB_ATOM_ITERM* iterm = pending.back();
        pending.pop_back();
        const CDB_ATOM_NODE* atom = iterm->get_my_node();
        if (!is_routing_kelo_register(atom))
        {
            sinks.insert(iterm);
            continue;
        }
        const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q);
        if (iterm->get_port_type() == DB_IPORT_DATA_IN && q != nullptr && expanded.insert(atom).second)
            pending.insert(pending.end(), q->fanout().begin(), q->fanout().end());
    }
    return sinks;
}

// The connections through kelo registers that the router tore up on its own and routed again: it may have moved
// their registers as well.
std::vector<REROUTE_CONNECTION> torn_up_kelo_connections(const TARVON::IR_RESULT& routed)
{
    ITERM_SET loads;
    if (const auto oterms = routed.get_tarvon_rerouted_oterms(); oterms != nullptr)
        for (const CDB_ATOM_OTERM* oterm : *oterms)
            loads.insert(oterm->fanout().begin(), oterm->fanout().end());
    std::vector<REROUTE_CONNECTION> connections;
    for (const CDB_ATOM_ITERM* sink : connection_sinks(loads))
        if (REROUTE_CONNECTION connection = connection_through_routing_kelos(sink);
            connection.source != nullptr && connection.arcs.size() > 1)
            connections.push_back(std::move(connection));
    return connections;
}

const DYGR_ROUTE_GRAPH* main_route_graph()
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device != nullptr ? device->get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN)
                             : nullptr;
}

} // namespace

VCM_CONNECTION::VCM_CONNECTION(CDB_ATOM_ITERM* iterm)
    : m_constant(iterm->is_vcc()   ? CONSTANT::VCC
                 : iterm->is_gnd() ? CONSTANT::GND
                                   : CONSTANT::NONE),
      m_oterm(iterm->get_source()), m_iterm(iterm), m_inverted(iterm->is_inverted()), m_routing(iterm->get_global())
{
}

VCM::VCM(VCM_STATE /*state*/, bool /*post_route*/, FITCC_ENV* env, std::string client, ROUTER_OPTIONS router_options)
    : m_netlist(env != nullptr ? env->get_atom_netlist() : nullptr), m_editor(m_netlist),
      m_routing(env != nullptr && env->get_chip_db_entry() != nullptr ? env->get_chip_db_entry()->get_routing()
                                                                      : nullptr),
      m_route_graph(main_route_graph()), m_client(std::move(client)), m_router_options(std::move(router_options))
{
    if (const DYGR_PLACE_INFO* place = place_info())
        m_lab_sublocations = LAB::lab_sublocations(*place);
    for (const auto& [z, info] : m_lab_sublocations)
        if (info.is_kelo)
            m_lab_kelo_z.insert(
                {info.group, static_cast<LAB::ALE_HALF>(info.half), static_cast<LAB::LAB_LOCATION_TYPE>(info.type)}, z);
    if (m_netlist != nullptr)
    {
        LCHIP_KELO_MANAGER& kelo = *m_kelo_legality.get_kelo_manager();
        kelo.route_block_clocks_to_rowclocks(*m_netlist);
        std::vector<CDB_ATOM_ITERM*> routed;
        for (const CDB_ATOM_NODE* atom : m_netlist->nodes())
            for (CDB_ATOM_ITERM* iterm : atom->iterms())
                if (kelo.get_routed_rowclock(iterm) != -1)
                    routed.push_back(iterm);
        retime_rowclock_inputs(kelo, routed);
    }
    m_kelo_legality.get_kelo_manager()->set_undo_sink([this](std::function<void()> undo) { log(std::move(undo)); });
}

void VCM::log(std::function<void()> undo)
{
    m_log.push_back(std::move(undo));
}

void VCM::apply(const VCM_CONNECTION& connection)
{
    CDB_ATOM_ITERM* iterm = connection.get_iterm();
    if (connection.get_oterm() != nullptr)
        m_netlist->connect(connection.get_oterm(), iterm);
    else
        m_netlist->disconnect(iterm);
    switch (connection.get_constant())
    {
    case VCM_CONNECTION::CONSTANT::NONE: iterm->untie(); break;
    case VCM_CONNECTION::CONSTANT::GND: iterm->tie_to_gnd(); break;
    case VCM_CONNECTION::CONSTANT::VCC: iterm->tie_to_vcc(); break;
    }
    if (iterm->is_inverted() != connection.is_inverted())
        iterm->invert();
    iterm->set_global(connection.get_routing());
    // An edit reaches the timing graph when it is implemented (its checks passed); an undone one at once.
    if (m_restoring)
        retime_connection(*iterm);
}

VCM_CONNECTION VCM::disconnect(CDB_ATOM_ITERM* iterm, bool /*routing_move*/)
{
    VCM_CONNECTION removed(iterm);
    VCM_CONNECTION none;
    none.set_dest(iterm);
    none.set_routing(removed.get_routing());
    apply(none);
    log([this, removed] { apply(removed); });
    m_affected_iterms.insert(iterm);
    return removed;
}

void VCM::connect(const VCM_CONNECTION& connection)
{
    const VCM_CONNECTION before(connection.get_iterm());
    apply(connection);
    log([this, before] { apply(before); });
    m_affected_iterms.insert(connection.get_iterm());
}

bool VCM::connect_to_constant(const CDB_ATOM_LOGICAL_PORT& port, bool high)
{
    CDB_ATOM_ITERM* iterm = cdb_find_iterm(*m_netlist, port);
    if (iterm == nullptr || m_tombstones.contains(iterm->get_my_node()))
        return false;
    VCM_CONNECTION tie;
    tie.set_dest(iterm);
    tie.set_constant(high ? VCM_CONNECTION::CONSTANT::VCC : VCM_CONNECTION::CONSTANT::GND);
    connect(tie);
    return true;
}

bool VCM::set_location(CDB_ATOM_NODE* atom, int gid)
{
    int x = 0;
    int y = 0;
    const PLACE_DB* place = PLACE_DB::get();
    if (gid != CDB_ATOM_UNPLACED && (place == nullptr || !place->get_xy_from_gid(gid, x, y)))
        return false;
    const int old_gid = atom->get_location_index();
    move_in_place_db(atom, gid);
    log([atom, old_gid] { move_in_place_db(atom, old_gid); });
    m_moved_atoms.try_emplace(atom, old_gid);
    return true;
}

void VCM::set_lutmask(CDB_ATOM_NODE* atom, std::uint64_t mask)
{
    const std::uint64_t old_mask = atom->get_lutmask();
    atom->set_lutmask(mask);
    log([atom, old_mask] { atom->set_lutmask(old_mask); });
}

void VCM::set_atom_parameter(CDB_ATOM_NODE* atom, int param, long long value)
{
    long long old_value = 0;
    const bool had_value = atom->get_parameter(param, old_value);
    atom->set_parameter(param, value);
    // A register's skew setting is a clock-edge delay of the timing graph, which the change and its undo
    // re-time at once (the connection manager leaves the clock routing as it is).
    // A register's bypass makes it a wire or a register stage again, for the change and its undo alike.
    const bool skew = cdb_is_clock_skew_setting(*atom, param);
    const bool bypass = atom->is_ff() && param == CDB_REGISTER_BYPASS_PARAM;
    const auto retime = [atom, skew, bypass] {
        if (skew)
            retime_clock_skew(*atom);
        if (bypass)
            retime_register_stage(*atom);
    };
    retime();
    log([atom, param, had_value, old_value, retime] {
        if (had_value)
            atom->set_parameter(param, old_value);
        else
            atom->erase_parameter(param);
        retime();
    });
}

void VCM::set_powers_up(CDB_ATOM_NODE* atom, bool high)
{
    const CDB_POWER_UP old_value = atom->get_power_up();
    atom->set_power_up(high ? CDB_POWER_UP::HIGH : CDB_POWER_UP::LOW);
    log([atom, old_value] { atom->set_power_up(old_value); });
}

void VCM::move_in_place_db(CDB_ATOM_NODE* atom, int gid)
{
    if (PLACE_DB* db = PLACE_DB::get())
        db->place_atom(atom, gid, 0, false);
    else
        atom->set_location(gid);
}

void VCM::refresh_place_db()
{
    if (PLACE_DB* db = PLACE_DB::get())
        db->update(true);
}

void VCM::log_creation(CDB_ATOM_NODE* atom)
{
    m_untimed_atoms.push_back(atom);
    log([this, atom] { remove_created_atom(atom); });
}

void VCM::remove_created_atom(CDB_ATOM_NODE* atom)
{
    // The timing cell goes first: its nodes point at the terminals the netlist is about to free.
    if (TDB_NETLIST* timing = TDB_MANAGER::get()->get_tdb_netlist())
        timing->delete_atom(atom->get_id());
    m_removed_by_restore.push_back(atom->get_id());
    m_netlist->remove_atom(atom);
}

void VCM::log_routing()
{
    log([this, before = *m_routing] { *m_routing = before; });
}

CDB_ATOM_NODE* VCM::create_atom(CDB_ATOM_BASIC_TYPE kind, int out_port_type, const CDB_ATOM_NODE* template_atom,
                                const std::string& name, int phys_impl)
{
    CDB_ATOM_NODE* atom = m_editor.create_atom(kind, out_port_type, template_atom, name);
    if (atom == nullptr)
        return nullptr;
    atom->set_physical_implementation(phys_impl);
    log_creation(atom);
    return atom;
}

CDB_ATOM_NODE* VCM::duplicate_atom(const CDB_ATOM_NODE* atom, const char* name, int phys_impl)
{
    CDB_ATOM_NODE* copy = nullptr;
    if (!m_editor.duplicate_atom(atom, copy, name))
        return nullptr;
    copy->set_physical_implementation(phys_impl);
    log_creation(copy);
    for (CDB_ATOM_ITERM* iterm : copy->iterms())
        if (iterm->get_source() != nullptr)
            m_affected_iterms.insert(iterm);
    return copy;
}

void VCM::move_port_map_and_routing(CDB_ATOM_OTERM* old_src, CDB_ATOM_OTERM* new_src)
{
    // The new driver answers for the old one's block ports; the old one maps nowhere until a restore.
    U2B2_PORT_MAP_DB& port_map = *U2B2_PORT_MAP_DB::get_instance();
    std::vector<U2B2_BLOCK_PORT> ports = port_map.get(old_src, U2B2_PORT_MAP_TYPE_ROUTING);
    log([&port_map, old_src, new_src, old_before = port_map.get_override(old_src),
         new_before = port_map.get_override(new_src)] {
        port_map.set_override(old_src, old_before);
        port_map.set_override(new_src, new_before);
    });
    port_map.set_override(new_src, std::move(ports));
    port_map.set_override(old_src, std::vector<U2B2_BLOCK_PORT>{});
    if (m_routing == nullptr || m_routing->get_valid_source_re(old_src) == -1)
        return;
    log_routing();
    m_routing->move_source(old_src, new_src);
}

void VCM::reroute(CDB_ATOM_ITERM* iterm, bool, bool)
{
    m_affected_iterms.insert(iterm);
}

std::vector<CDB_ATOM_ITERM*> VCM::move_iterm_to_rowclock(CDB_ATOM_ITERM* iterm, int rowclock_gid)
{
    // Like a register's skew setting, a row-clock move is a clock-edge delay, re-timed at once. The undo
    // re-times after the manager's own undo entries (logged after this one) put the inputs back: the inputs
    // back on the input's row clock are the moved ones.
    LCHIP_KELO_MANAGER& kelo = *m_kelo_legality.get_kelo_manager();
    log([&kelo, iterm] {
        std::vector<CDB_ATOM_ITERM*> group = kelo.get_same_rowclock_shared_iterms(iterm);
        group.push_back(iterm);
        retime_rowclock_inputs(kelo, group);
    });
    std::vector<CDB_ATOM_ITERM*> moved;
    kelo.move_iterm_to_rowclock(moved, iterm, rowclock_gid);
    retime_rowclock_inputs(kelo, moved);
    return moved;
}

void VCM::assign_rowclock_to_delay(int rowclock_gid, int delay_index)
{
    LCHIP_KELO_MANAGER& kelo = *m_kelo_legality.get_kelo_manager();
    const auto retime = [&kelo, rowclock_gid] { retime_rowclock_inputs(kelo, kelo.get_rowclock_iterms(rowclock_gid)); };
    log(retime);
    kelo.set_rowclock_delay(static_cast<std::uint32_t>(rowclock_gid), delay_index);
    retime();
}

void VCM::place_kelo_register(int gid, const CDB_ATOM_OTERM* clock, bool inverted)
{
    m_kelo_legality.get_kelo_manager()->place(gid, clock, inverted, true);
    m_pending_kelo_records.insert({gid, clock, inverted});
}

std::vector<VCM_FOUND_GID> VCM::find_all_locations_at_xy(const CDB_ATOM_NODE* atom, std::pair<int, int> xy) const
{
    std::vector<VCM_FOUND_GID> found;
    const DYGR_PLACE_INFO* place = place_info();
    if (place == nullptr)
        return found;
    std::set<int> taken;
    for (const CDB_ATOM_NODE* node : m_netlist->nodes())
        if (!m_tombstones.contains(node))
            taken.insert(node->get_location_index());
    for (const DYGR_PLACE_BLOCK& block : place->get_place_blocks_at(xy.first, xy.second))
        if (site_fits(block, *atom) && !taken.contains(block.get_gid()))
            found.push_back({block.get_gid(), block.get_z(), 0});
    return found;
}

int VCM::find_location_at_xy(const CDB_ATOM_NODE* atom, std::pair<int, int> xy) const
{
    const std::vector<VCM_FOUND_GID> found = find_all_locations_at_xy(atom, xy);
    return found.empty() ? -1 : found.front().gid;
}

void VCM::delete_atom(CDB_ATOM_NODE* atom)
{
    for (CDB_ATOM_ITERM* iterm : atom->iterms())
        if (iterm->is_connected())
            disconnect(iterm, false);
    for (CDB_ATOM_OTERM* oterm : atom->oterms())
        while (oterm->has_fanout())
            disconnect(oterm->fanout().back(), false);
    m_tombstones.insert(atom);
    log([this, atom] { m_tombstones.erase(atom); });
    // A deleted atom holds no site: the optimiser finds the atom that now takes its site, not the tombstone.
    const int old_gid = atom->get_location_index();
    move_in_place_db(atom, CDB_ATOM_UNPLACED);
    log([atom, old_gid] { move_in_place_db(atom, old_gid); });
}

VCM_RESTORE_RESULT VCM::restore_checkpoint(std::uint64_t id)
{
    if (id > m_log.size())
        return VCM_RESTORE_RESULT{false, {}};
    const bool undoes = m_log.size() > id;
    m_removed_by_restore.clear();
    m_restoring = true;
    while (m_log.size() > id)
    {
        m_log.back()();
        m_log.pop_back();
    }
    m_restoring = false;
    m_affected_iterms.clear();
    m_moved_atoms.clear();
    m_pending_kelo_records.clear();
    m_untimed_atoms.clear();
    m_router.reset();
    refresh_place_db();
    // The delays and the timing go back with the routes and placement, once the netlist is back too.
    if (undoes)
        retime_from_routing();
    return VCM_RESTORE_RESULT{true, std::exchange(m_removed_by_restore, {})};
}

void VCM::clear_checkpoint_data()
{
    m_log.clear();
    U2B2_PORT_MAP_DB& port_map = *U2B2_PORT_MAP_DB::get_instance();
    TDB_NETLIST* timing = TDB_MANAGER::get()->get_tdb_netlist();
    for (const CDB_ATOM_NODE* atom : m_tombstones)
    {
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
            port_map.set_override(oterm, std::nullopt);
        // The timing cell goes first: its nodes point at the terminals the netlist is about to free.
        if (timing != nullptr)
            timing->delete_atom(atom->get_id());
        m_netlist->remove_atom(m_netlist->get_atom_by_id(atom->get_id()));
    }
    m_tombstones.clear();
    refresh_place_db();
}

VCM_RESULT VCM::implement(const VCM_IMPLEMENT_ARGS* args)
{
    ++m_implement_count;
    VCM_RESULT result;
    result.status = check_pending_edits();
    if (m_injected_status)
    {
        result.status = *m_injected_status;
        m_injected_status.reset();
    }
    // The router reads the placement through the database: it must see the moved atoms.
    refresh_place_db();
    if (result.success())
        retime_edits();
    if (result.success() && !reroute_affected(args, result))
        result.status = VCM_STATUS_NO_ROUTE;
    if (result.success())
    {
        place_moved_kelo_registers();
        m_affected_iterms.clear();
        m_moved_atoms.clear();
        m_pending_kelo_records.clear();
        TDB_NETLIST* timing = TDB_MANAGER::get()->get_tdb_netlist();
        if (timing != nullptr)
            timing->get_sta().incremental_update();
    }
    return result;
}

void VCM::retime_edits()
{
    TDB_NETLIST* timing = TDB_MANAGER::get()->get_tdb_netlist();
    for (const CDB_ATOM_NODE* atom : std::exchange(m_untimed_atoms, {}))
        if (timing != nullptr && !m_tombstones.contains(atom) &&
            timing->get_cell_from_atom_id(atom->get_id()) == nullptr)
            timing->insert_atom(*atom);
    for (const CDB_ATOM_ITERM* iterm : m_affected_iterms)
        retime_connection(*iterm);
}

TARVON::INCREMENTAL_ROUTER* VCM::get_incr_router()
{
    if (m_router == nullptr && m_routing != nullptr && m_route_graph != nullptr)
        m_router =
            std::make_unique<TARVON::INCREMENTAL_ROUTER>(m_routing, m_route_graph, m_client, m_router_options, nullptr);
    return m_router.get();
}

bool VCM::reroute_affected(const VCM_IMPLEMENT_ARGS* args, VCM_RESULT& result)
{
    if (m_routing == nullptr || m_route_graph == nullptr)
        return true;
    ITERM_SET edited(m_affected_iterms.begin(), m_affected_iterms.end());
    for (const auto& [atom, old_gid] : m_moved_atoms)
    {
        edited.insert(atom->iterms().begin(), atom->iterms().end());
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
            edited.insert(oterm->fanout().begin(), oterm->fanout().end());
    }
    const ITERM_SET loads = connection_sinks(edited);
    const CDB_RE_ROUTING before = *m_routing;
    // A load that lost its driver (or whose atom was deleted) keeps no routing.
    bool ripped = false;
    for (const CDB_ATOM_ITERM* iterm : loads)
        ripped |= !rip_up_connection_routing(*m_routing, iterm).empty();
    // Clock-network connections are not the incremental router's: they keep their clock routing.
    std::vector<REROUTE_CONNECTION> connections;
    for (const CDB_ATOM_ITERM* iterm : loads)
    {
        REROUTE_CONNECTION connection = connection_through_routing_kelos(iterm);
        if (connection.source != nullptr && !m_tombstones.contains(iterm->get_my_node()) &&
            !m_tombstones.contains(connection.source->get_my_node()) && !connection.source->get_my_node()->is_clkbuf())
            connections.push_back(std::move(connection));
    }
    // The router breaks ties by the order it is given the connections: an order by atom and port, not by
    // address, makes every run route alike.
    std::ranges::sort(connections, {}, [](const REROUTE_CONNECTION& connection) {
        const CDB_ATOM_ITERM& sink = *connection.sink();
        return std::tuple(sink.get_my_node()->get_id(), sink.get_port_type(), sink.get_port_index());
    });
    if (connections.empty())
    {
        if (ripped)
        {
            log([this, before] { *m_routing = before; });
            retime_from_routing();
        }
        return true;
    }
    // A fresh router: its view of the used routing is the records as they stand now.
    m_router.reset();
    TARVON::INCREMENTAL_ROUTER& router = *get_incr_router();
    for (const REROUTE_CONNECTION& connection : connections)
    {
        // One budget per stage, undefined unless the arguments give as many.
        std::vector<TARVON::DELAY_BUDGET> budgets(connection.arcs.size());
        if (args != nullptr)
            if (const auto it = args->budgets.find(connection.sink());
                it != args->budgets.end() && it->second.size() == budgets.size())
                budgets = it->second;
        router.add_connection(connection.source, connection.arcs, budgets, DEFAULT_CRITICALITY);
    }
    // The kelo registers of the rerouted connections leave their sites for the router to choose again.
    LCHIP_KELO_MANAGER kelo_sites(DMGR_UTILITY::get_current_device());
    place_standing_kelo_registers(*m_netlist, connections, kelo_sites);
    TARVON::IR_PARAMS params;
    params.m_host_kelo_manager = &kelo_sites;
    if (args != nullptr)
    {
        params.m_autonomous_ripup = args->auto_ripup;
        params.m_ripup_candidates = args->ripup_callback;
    }
    TARVON::IR_RESULT routed = router.route_all_new_connections(params);
    if (!routed.routing_succeeded() || !router.commit(routed, m_routing) || !take_kelo_sites(routed, connections) ||
        !take_kelo_sites(routed, torn_up_kelo_connections(routed)))
    {
        *m_routing = before;
        m_router.reset();
        return false;
    }
    log([this, before] { *m_routing = before; });
    // The inputs the routes enter by other pins and the LUT outputs they leave by other pins take those pins, as
    // a restore takes them back.
    if (A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance(); a2c != nullptr && routed.get_portmap_diff() != nullptr)
    {
        log([a2c, mappings = *a2c] { *a2c = mappings; });
        apply_sink_portmap_changes(*routed.get_portmap_diff(), *a2c);
        apply_lut_source_portmap_changes(*routed.get_portmap_diff(), *a2c);
    }
    result.ir_result = routed;
    retime_from_routing();
    return true;
}

bool VCM::take_kelo_sites(const TARVON::IR_RESULT& routed, const std::vector<REROUTE_CONNECTION>& connections)
{
    for (const REROUTE_CONNECTION& connection : connections)
    {
        const std::vector<std::uint32_t> sites = routed.get_kelo_placements(connection.source, connection.sink());
        if (sites.size() + 1 != connection.arcs.size() || std::ranges::find(sites, NO_KELO_SITE) != sites.end())
            return false;
        for (std::size_t k = 0; k < sites.size(); ++k)
            move_kelo_register_to(connection.arcs[k].dest_iterm->get_my_node(), static_cast<int>(sites[k]));
    }
    return true;
}

void VCM::move_kelo_register_to(CDB_ATOM_NODE* reg, int gid)
{
    const int old_gid = reg->get_location_index();
    if (old_gid == gid)
        return;
    // The optimiser finds registers by site through the placement database: it follows the router's choice.
    move_in_place_db(reg, gid);
    log([reg, old_gid] { move_in_place_db(reg, old_gid); });
    const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_IPORT_CLK);
    const CDB_ATOM_OTERM* clock_source = clock != nullptr ? clock->get_source() : nullptr;
    const bool inverted = clock != nullptr && clock->is_inverted();
    LCHIP_KELO_MANAGER& kelo = *m_kelo_legality.get_kelo_manager();
    if (old_gid != CDB_ATOM_UNPLACED)
        kelo.unplace(old_gid, clock_source, inverted);
    // A register the optimiser moved is recorded at its final site with the other moved registers.
    if (!m_moved_atoms.contains(reg))
        kelo.place(gid, clock_source, inverted, true);
}
