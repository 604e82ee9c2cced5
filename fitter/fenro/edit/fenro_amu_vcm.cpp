// The atom-modification layer in connection-manager mode: its construction with the router settings,
// the checkpoint protocol and the implementation of pending changes.

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/tarvon/h/tarvon_mindelay_router.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"

#include <algorithm>
#include <tuple>

namespace
{
// The value sta_get_incremental_updatability() must return for implement_vcm_changes to keep a
// success; another value turns the trial into a failure.
constexpr int STA_SUPPORTED_MODIFICATIONS = 0;

// Router settings of the connection manager when the high-effort settings are on.
const VCM::ROUTER_OPTIONS& high_effort_router_settings()
{
    // Built on the first call and shared afterwards, so construct_vcm copies it before moving the
    // settings into the manager.
    static const VCM::ROUTER_OPTIONS settings{
        {"tarvon_enable_virtual_nodes", "on"},
        {"tarvon_redtax_mode", "5"},
        {"tarvon_output_rotation", "on"},
        {"tarvon_output_rotation_for_lut", "on"},
        {"tarvon_output_rotation_for_ff", "off"},
        {"tarvon_timing_default_astar_fac", "0.1"},
        {"tarvon_enable_lower_astar_strategy_for_setup_failures", "off"},
        {"tarvon_auto_ripup_add_conn", "on"},
        {"tarvon_ir_autonomous_tearup_fanout_limit", "16"},
        {"tarvon_rcv_long_path_quad_coef", "0.08"},
        {"tarvon_enable_congestion_rebate_manager", "on"},
        {"tarvon_max_heap_ops", "20000"},
        {"tarvon_enable_autonomous_ripup", "1"},
        {"tarvon_max_auto_ripped_up_conns", "25"},
        {"tarvon_log_congestion_after_iter", "9999999"},
        {"tarvon_enable_wire_map", "0"},
        {"tarvon_rcv_long_path_linear_coef", "0.6"},
        {"tarvon_rcv_short_path_linear_coef", "1.8"},
    };
    return settings;
}

// Handed to the TARVON::MINDELAY_ROUTER that construct_vcm builds. Unlike the connection manager's
// settings, this set has a tarvon_rcv_astar_fac entry and turns tarvon_exit_on_no_route off.
const TARVON::MINDELAY_ROUTER::OPTIONS& mindelay_router_overrides()
{
    static const TARVON::MINDELAY_ROUTER::OPTIONS overrides{
        {"tarvon_rcv_astar_fac", "0.05"},
        {"tarvon_enable_virtual_nodes", "on"},
        {"tarvon_output_rotation", "on"},
        {"tarvon_output_rotation_for_ff", "off"},
        {"tarvon_output_rotation_for_lut", "on"},
        {"tarvon_redtax_mode", "5"},
        {"tarvon_sink_revisit_budget", "0"},
        {"tarvon_enable_wire_map", "0"},
        {"tarvon_exit_on_no_route", "off"},
        {"tarvon_rcv_long_path_linear_coef", "0.6"},
        {"tarvon_rcv_short_path_linear_coef", "1.8"},
    };
    return overrides;
}

bool is_kelo_family(DEV_FAMILY_ENUM family)
{
    return family == 28 || family == 29 || family == 44 || family == 67;
}

// Two separate keys gate the high-effort settings: the four families accepted by is_kelo_family
// read one, family 52 reads the other. A family outside both groups gets false whatever the keys
// say.
bool high_effort_settings_on(DEV_FAMILY_ENUM family)
{
    if (is_kelo_family(family))
        return FENRO_KEYS::POST_ROUTE_HIGH_EFFORT_TARVON.read();
    if (family == 52)
        return FENRO_KEYS::POST_ROUTE_HIGH_EFFORT_TARVON_JX.read();
    return false;
}
} // namespace

void FENRO_AMU::construct_vcm(const FENRO_DESIGN& design)
{
    // Stays empty unless the high-effort settings are on; the connection manager then gets no
    // router settings from here, and this method creates no minimum-delay router.
    VCM::ROUTER_OPTIONS settings;
    if (high_effort_settings_on(design.get_internal_family_enum()))
    {
        settings = high_effort_router_settings();
        m_mindelay_router = std::make_unique<TARVON::MINDELAY_ROUTER>("fenro", mindelay_router_overrides());
    }
    m_vcm = std::make_unique<VCM>(VCM_STATE_POST_ROUTE, true, design.get_fitcc_env(), "fenro", std::move(settings));
    m_kelo_family = is_kelo_family(design.get_internal_family_enum());
    // m_vcm must exist by now, since the skew legality object is built from what the manager
    // returns.
    if (m_kelo_family)
        m_clock_skew_legality = std::make_unique<VCM_CLOCK_SKEW_LEGALITY>(m_vcm->get_clock_skew_legality());
    m_vcm->set_implement_sta_option(VCM_IMPLEMENT_STA_NONE);
    build_lab_sublocation_table();
}

void FENRO_AMU::build_lab_sublocation_table()
{
    for (const auto& [z, info] : m_vcm->get_lab_sublocation_info())
        m_lab_sublocations.push_back(info);
    // Group first and half last: a (type, half, group) run is contiguous, and the half-0 run of a
    // (type, group) is directly followed by its half-1 run.
    std::sort(m_lab_sublocations.begin(), m_lab_sublocations.end(),
              [](const LAB::LAB_SUBLOCATION_INFO& a, const LAB::LAB_SUBLOCATION_INFO& b) {
                  return std::tie(a.group, a.type, a.element_z, a.half) <
                         std::tie(b.group, b.type, b.element_z, b.half);
              });
    for (int index = 0; index < static_cast<int>(m_lab_sublocations.size()); ++index)
    {
        const LAB::LAB_SUBLOCATION_INFO& info = m_lab_sublocations[static_cast<std::size_t>(index)];
        // Each key maps to {index of its first entry, number of entries}. try_emplace inserts
        // {index, 0} on first sight and leaves an existing pair alone, then the increment counts
        // the entry: three entries starting at index 4 end as {4, 3}.
        ++m_lab_z_map.try_emplace({info.type, info.half, info.group}, index, 0).first->second.second;
    }
}

std::span<const LAB::LAB_SUBLOCATION_INFO> FENRO_AMU::get_lab_sublocation_run(int type, int half, int group) const
{
    // A key not seen while the table was built gives an empty span. The returned span points into
    // m_lab_sublocations, so it is valid only as long as that vector is not changed.
    const auto it = m_lab_z_map.find({type, half, group});
    if (it == m_lab_z_map.end())
        return {};
    return std::span<const LAB::LAB_SUBLOCATION_INFO>(m_lab_sublocations)
        .subspan(static_cast<std::size_t>(it->second.first), static_cast<std::size_t>(it->second.second));
}

std::uint64_t FENRO_AMU::get_vcm_checkpoint()
{
    // A checkpoint may be taken only when no change waits for implement_vcm_changes. A failed
    // implementation leaves the flag set, so the caller has to restore first or implement with
    // success.
    if (m_tdb_api->has_vcm_pending_changes())
        FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
    return m_vcm->get_checkpoint_id();
}

void FENRO_AMU::clear_vcm_checkpoint_data()
{
    if (m_tdb_api->has_vcm_pending_changes())
        FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
    m_vcm->clear_checkpoint_data();
    // restore_vcm_checkpoint reads these id lists but does not empty them, so going back twice to
    // one checkpoint notes the same registers both times; they are dropped here with the
    // checkpoint.
    m_vcm_skew_register_ids.clear();
    m_vcm_bypass_register_ids.clear();
}

VCM_RESTORE_RESULT FENRO_AMU::restore_vcm_checkpoint(std::uint64_t id)
{
    // Whatever was pending goes away with the restore. With the flag left set, the next
    // get_vcm_checkpoint would raise an internal error.
    m_tdb_api->set_has_vcm_pending_changes(false);
    // The changes noted since the checkpoint are undone with it.
    const bool tracking = m_tdb_api->track_changed_flops();
    // Tracking stays off while the restored registers are noted below and comes back on after the
    // timing update.
    if (tracking)
        m_tdb_api->stop_changed_flop_tracking();
    const VCM_RESTORE_RESULT result = m_vcm->restore_checkpoint(id);
    const CDB_ATOM_NETLIST* atoms = FENRO_DESIGN::Get()->get_atom_netlist();
    // Registers are looked up by id after the restore, and an id that no longer resolves to an
    // atom is skipped.
    for (const std::uint32_t reg_id : m_vcm_skew_register_ids)
        if (const CDB_ATOM_NODE* reg = atoms->get_atom_by_id(reg_id))
            m_tdb_api->note_skew_changed(reg);
    for (const std::uint32_t reg_id : m_vcm_bypass_register_ids)
        if (const CDB_ATOM_NODE* reg = atoms->get_atom_by_id(reg_id))
            m_tdb_api->note_atom_changed(reg);
    m_tdb_api->update_timing_netlist();
    if (FENRO_KEYS::SYNC_TAINT_AFTER_NETLIST_UPDATES.read())
        tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
    sta_increm_update_timing();
    if (tracking)
        m_tdb_api->set_changed_flop_tracking(true, true);
    return result;
}

VCM_RESULT FENRO_AMU::implement_vcm_changes(const VCM_IMPLEMENT_ARGS* args)
{
    if (!m_tdb_api->has_vcm_pending_changes())
        return VCM_RESULT{};
    VCM_RESULT result = m_vcm->implement(args);
    // A change the incremental timing update cannot absorb fails the trial.
    if (result.status == VCM_STATUS_SUCCESS && sta_get_incremental_updatability() != STA_SUPPORTED_MODIFICATIONS)
        result.status = VCM_STATUS_TIMING_DONT_TOUCH_ROUTING;
    // A status other than success keeps the changes pending, which blocks get_vcm_checkpoint and
    // clear_vcm_checkpoint_data until restore_vcm_checkpoint clears the flag or a later
    // implementation succeeds.
    m_tdb_api->set_has_vcm_pending_changes(result.status != VCM_STATUS_SUCCESS);
    return result;
}

LCHIP_KELO_MANAGER* FENRO_AMU::get_kelo_manager() const
{
    if (m_in_vcm_mode)
        return m_vcm->get_kelo_legality().get_kelo_manager();
    return m_tdb_api->get_kelo_manager();
}

VCM_CONNECTION FENRO_AMU::disconnect_iterm_vcm(CDB_ATOM_ITERM* iterm)
{
    if (!m_in_vcm_mode)
        FENRO_INTERNAL_ERROR("m_vcm == nullptr");
    // Without this mark a later implement_vcm_changes would return early and leave the disconnect
    // unimplemented.
    mark_vcm_pending();
    return m_vcm->disconnect(iterm, m_vcm_disconnect_option);
}

void FENRO_AMU::connect_iterm_vcm(const VCM_CONNECTION& connection)
{
    if (!m_in_vcm_mode)
        FENRO_INTERNAL_ERROR("m_vcm == nullptr");
    m_vcm->connect(connection);
    mark_vcm_pending();
}
