/*
 * Builds and dismantles the timing facade that one fitting strategy works through, and answers
 * which atoms are marked as not to be touched for timing. The constructor reads its keys, takes
 * the host's timing netlist and then creates helpers according to whether the strategy is
 * post-route and whether use_vcm is set. It also alters state outside the object, namely TDC
 * tainting and the STA edge-delay and incremental-update switches. The destructor first settles
 * outstanding netlist changes, then frees helpers and puts that state back, so the object's
 * lifetime brackets the altered behaviour.
 */
#include "fitter/fenro/h/fenro_tdb_api.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_u2b2_ff.h"
#include "host/core/h/host_call_log.h"
#include "host/device/h/dev_device.h"
#include "host/fitcc/h/cmp_facade.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing_incremental_db.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/timing/h/fdi_timing_model.h"
#include "host/timing/h/pti_delay_annotator.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_timing_model.h"
#include "host/timing/h/tdc_accessories.h"
#include "host/timing/h/tdc_clock_util.h"
#include "host/timing/h/tdc_incr.h"

#include <string>

// Orders by ID instead of by address, so a container using this iterates in the same order
// whatever the memory layout. Two atoms with equal IDs count as one key.
bool FENRO_ATOM_ID_LESS::operator()(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const
{
    return a->get_id() < b->get_id();
}

// Only the owning atoms are compared, so two output terminals of the same atom are equivalent and
// a set or map ordered this way keeps just one of them.
bool FENRO_OTERM_ATOM_ID_LESS::operator()(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) const
{
    return a->get_my_node()->get_id() < b->get_my_node()->get_id();
}

namespace
{
constexpr DEV_FAMILY_ENUM FAMILY_WITHOUT_STRATEGY_ONE_MODE = 54;

// Moves the analysis to the default model's corner (post-route timing is signed off there).
void use_default_corner(TDB_NETLIST* tdb, const CMP_FACADE* cmp)
{
    const auto default_model = TDB_TIMING_MODEL::create_default_timing_model(cmp, 0, false);
    const auto current = tdb->get_corner_manager().get_current_corner();
    // The models are compared by content, not by pointer, because the default model was just
    // created and is a separate object. Returning here avoids a corner change that would alter
    // nothing.
    if (current != nullptr && *current == *default_model)
        return;
    const std::string from = current != nullptr ? current->get_debug_string() : std::string("none");
    fenro_msg_debug(
        FENRO_DEBUG_LEVEL, "%s",
        ("Changing post route default corner from '" + from + "' -> '" + default_model->get_debug_string() + "'")
            .c_str());
    tdb->change_corner(default_model->get_corner());
}
} // namespace

FENRO_TDB_API::FENRO_TDB_API(FITCC_ENV* env, CDB_ATOM_NETLIST* netlist, FENRO_STRATEGY_TYPE strategy, bool use_vcm,
                             const FENRO_OPTIONS* options)
    : m_env(env), m_atom_netlist(netlist), m_strategy(strategy)
{
    host_call_log_record("FENRO_TDB_API::FENRO_TDB_API");
    // Must be read before the tainting switch is turned off further down, since the destructor
    // restores this value.
    m_saved_tdc_tainting = env->is_tdc_tainting_enabled();
    m_is_post_route = fenro_is_post_route_strategy(strategy);
    m_is_skew_based_racad = strategy == FENRO_STRATEGY_SKEW_RACAD;
    m_report_fmax_per_phase = FENRO_KEYS::REPORT_FMAX_PER_PHASE.read();
    m_no_show_fmax = FENRO_KEYS::NO_SHOW_FMAX.read();
    // The strategy supplies the default: unless the key is set, tainting is used for post-route
    // strategies and not for the others.
    m_use_tdc_taint = FENRO_KEYS::USE_TDC_TAINT.read_or(m_is_post_route);
    m_disable_incr_timing_for_taint = FENRO_KEYS::DISABLE_INCR_TIMING_FOR_TAINT.read();
    m_enhanced_u2b2_incr_mode = FENRO_KEYS::USE_ENHANCED_U2B2_INCR_MODE.read();
    m_skip_cross_domains = FENRO_KEYS::SKIP_CROSS_DOMAINS.read();

    m_tdb_netlist = tdc_get_accessories()->get_tdb_netlist();
    if (m_tdb_netlist == nullptr)
        FENRO_INTERNAL_ERROR("m_tdb_netlist");
    m_chip_db_entry = env->get_chip_db_entry();
    m_cmp = env->get_cmp();
    // Stays null for post-route strategies, which is why reannotate_ale_inputs tests it before
    // doing anything.
    if (!m_is_post_route)
        m_anno = std::make_unique<FENRO_ANNO>(m_cmp, m_tdb_netlist, strategy);

    if (m_is_post_route && !use_vcm)
    {
        m_kelo_manager = std::make_unique<LCHIP_KELO_MANAGER>();
        m_kelo_manager->initialize(true, false, false, false, false);
        if (m_enhanced_u2b2_incr_mode)
        {
            m_incr_routing_db = std::make_unique<CDB_RE_ROUTING_INCREMENTAL_DB>();
            m_incr_routing_db->reset();
        }
    }
    // The skew strategy joins the post-route set-up only once the placer is done. The options
    // pointer is read for that strategy alone, so it must be valid there.
    if (m_is_post_route || (m_is_skew_based_racad && options->placer_done))
    {
        TDC_INCR::enable_timing_on_all_corners(m_tdb_netlist, m_cmp, true,
                                               FENRO_KEYS::POST_ROUTE_ALL_STA_ANALYSIS_TYPES.read());
        env->set_tdc_tainting_enabled(false);
        use_default_corner(m_tdb_netlist, m_cmp);
    }
    m_tdc_incr = TDC_INCR::create_tdc_incr(netlist, m_tdb_netlist, m_cmp);
    m_tracker = std::make_unique<FENRO_TRACKER>(m_tdb_netlist);
    if (!use_vcm)
    {
        m_pti_annotator = std::make_unique<PTI_DELAY_ANNOTATOR>(m_cmp, true);
        if (!m_is_post_route)
            m_pti_annotator->set_use_placement_estimates(true);
    }
    AMM_ATOM_MOD_UTILITY* amu = env->get_algorithm_independent_amu();
    // The seen attribute is created only when tainting is off. Its presence later decides how the
    // destructor settles changes: with it the recorded atoms are processed, without it the timing
    // netlist is updated.
    if (m_use_tdc_taint)
    {
        if (!m_is_post_route)
            m_keep_placer_data = fenro_any_lut_has_placer_data(netlist);
    }
    else if (strategy == FENRO_STRATEGY_POST_APL_BLE || strategy == FENRO_STRATEGY_PRE_APL_BLE ||
             (FENRO_KEYS::U2B2_ALL_STAGE.read() && !RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro()))
        m_seen_attr = std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>("seen", amu);
    // Has to exist before the marking call that follows, because the setter and both queries of
    // the don't-touch marks go through it.
    m_dont_touch_attr = std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>("Timing Dont-touch", amu);
    mark_timing_dont_touch(netlist);

    if (strategy == FENRO_STRATEGY_POST_APL_BLE && m_cmp->get_device_family_code() != FAMILY_WITHOUT_STRATEGY_ONE_MODE)
        m_tdc_incr->set_strategy_one_mode(true);
    // One branch loads a device timing model, which get_comb_cell_delay then prefers over the
    // placer's LUT delays; the other disables the edge-delay callback. The destructor tests the
    // same two flags to undo the matching branch.
    if (m_is_post_route || m_is_skew_based_racad)
    {
        if (use_vcm)
            sta_dont_ie_if_changes_unsupported_by_increm_update(true);
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        const DEV_TIMING_MODEL_ENUM model = DMGR_UTILITY::get_loaded_timing_model_enum(0);
        if (model == DEV_TIMING_MODEL_INVALID)
            FENRO_INTERNAL_ERROR("dev_timing_model_enum != DEV_TIMING_MODEL_INVALID");
        m_fdi_timing_model =
            FDI_TIMING_MODEL::get_timing_model(device != nullptr ? device->get_basic_info()->get_device_enum() : 0,
                                               model, 0, nullptr, nullptr, false, false, true);
    }
    else
        sta_disable_edge_delay_callback_i_know_what_im_doing();
    // If a clock ID comes up more than once, try_emplace keeps the period of its first record.
    if (strategy == FENRO_STRATEGY_POST_ROUTE_KELO)
        for (const TDC_CLOCK_RECORD& clock : tdc_get_clock_util()->get_clocks(0, true, true))
            m_clock_map.try_emplace(clock.id, clock.min_period_ps);
}

// Settling the changes comes first, while the tracker, annotator and other helpers still exist.
// The host switches are restored last.
FENRO_TDB_API::~FENRO_TDB_API()
{
    // The atoms seen changing get their port mapping re-run; without that record the notes still pending
    // are applied so the host's timing netlist matches the atom netlist it outlives.
    if (m_seen_attr != nullptr)
    {
        fenro_u2b2_ff(m_seen_attr.get());
        m_seen_attr.reset();
    }
    else
        update_timing_netlist();
    m_tracker.reset();
    m_dont_touch_attr.reset();
    m_pti_annotator.reset();
    m_kelo_manager.reset();
    m_incr_routing_db.reset();
    if (m_is_post_route || m_is_skew_based_racad)
    {
        sta_dont_ie_if_changes_unsupported_by_increm_update(false);
        m_env->set_tdc_tainting_enabled(m_saved_tdc_tainting);
    }
    else
        sta_reenable_edge_delay_callback();
}

TDB_NODE* FENRO_TDB_API::get_tdb_node_from_iterm(const CDB_ATOM_ITERM* iterm) const
{
    return m_tdb_netlist->get_tdb_node_from_iterm(iterm);
}

bool FENRO_TDB_API::get_timing_dont_touch_reason(const CDB_ATOM_NODE* atom, int& reason) const
{
    return m_dont_touch_attr->get(atom, reason);
}

// Only the presence of a mark counts here; the reason is fetched because the lookup needs
// somewhere to put it, and is then dropped.
bool FENRO_TDB_API::is_timing_dont_touch(const CDB_ATOM_NODE* atom) const
{
    int reason = 0;
    return m_dont_touch_attr->get(atom, reason);
}

void FENRO_TDB_API::set_timing_dont_touch(const CDB_ATOM_NODE* atom, int reason)
{
    m_dont_touch_attr->set(atom, reason);
}
