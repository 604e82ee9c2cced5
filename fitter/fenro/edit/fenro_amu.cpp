/*
 * Controls the life of the one shared FENRO_AMU and keeps what it remembers between edits. It has
 * to be created before Get returns anything but null, and outside VCM mode its destruction insists
 * that no tracked change or deleted node is still pending. Construction chooses between the VCM
 * and the host's modification utility, then brings the timing analysis up to date. Global types
 * are remembered per driver, with separate entries only for inputs that differ.
 */
#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_anno.h"

#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/tarvon/h/tarvon_mindelay_router.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/timing/h/pti_dem.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdc_accessories.h"
#include "host/timing/h/tdc_incr.h"

namespace
{
std::unique_ptr<FENRO_AMU> s_amu;

// The remembered form of a terminal's global type: 3 (don't care) counts as 0.
int remembered_global_type(const CDB_ATOM_ITERM* iterm)
{
    const int type = iterm->get_global();
    return type == CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE ? 0 : type;
}
} // namespace

FENRO_AMU* FENRO_AMU::Get()
{
    return s_amu.get();
}

// The argument matters only on the call that builds the object; later calls return the existing
// one unchanged.
FENRO_AMU* FENRO_AMU::create(bool want_pti_dem)
{
    if (!s_amu)
        s_amu = std::make_unique<FENRO_AMU>(want_pti_dem);
    return s_amu.get();
}

// The checks run while the object is still whole, and are skipped in VCM mode. Without an object
// the call does nothing.
void FENRO_AMU::destroy()
{
    if (!s_amu)
        return;
    if (!s_amu->m_in_vcm_mode)
    {
        if (s_amu->is_tracking_enabled())
            FENRO_INTERNAL_ERROR("!is_tracking_enabled()");
        if (!s_amu->m_deleted_nodes.empty())
            FENRO_INTERNAL_ERROR("m_deleted_nodes.empty()");
        if (s_amu->m_ctree)
            s_amu->m_ctree->check_can_destroy();
    }
    s_amu.reset();
}

// The design must exist already. The order matters: the VCM choice decides which modification path
// is set up, and the timing interface must be stored before initial_timing_update uses it.
FENRO_AMU::FENRO_AMU(bool want_pti_dem)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_ASSERT(design != nullptr);
    m_atom_delete_use_flag = FENRO_KEYS::ATOM_DELETE_USE_FLAG.read();
    if (const CDB_CHIP_DB_ENTRY* entry = design->get_chip_db_entry())
        m_routing = entry->get_routing();
    m_in_vcm_mode = design->use_vcm();
    if (m_in_vcm_mode)
        construct_vcm(*design);
    else
    {
        m_amm = design->get_fitcc_env() != nullptr ? design->get_fitcc_env()->get_algorithm_independent_amu() : nullptr;
        // The destructor sets the mode back to true.
        if (m_amm != nullptr)
            m_amm->set_mode(false);
    }
    m_tdb_api = design->get_tdb();
    initial_timing_update(*design);
    if (want_pti_dem && design->get_fitcc_env() != nullptr)
        m_pti_dem = PTI_DEM::get_instance(design->get_fitcc_env()->get_cmp(), 0);
}

// Refreshes the timing netlist first, then annotates the delay estimates, then runs a full
// analysis, since each step builds on the one before.
void FENRO_AMU::initial_timing_update(const FENRO_DESIGN& design)
{
    const FENRO_STRATEGY_TYPE strategy = design.get_strategy();
    const bool skippable_strategy =
        strategy == FENRO_STRATEGY_POST_ROUTE_KELO || strategy == FENRO_STRATEGY_POST_ROUTE_EARLY ||
        strategy == FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY || strategy == FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL ||
        strategy == FENRO_STRATEGY_SKEW_RACAD;
    // The update is skipped only if all three conditions hold: the setting is on, the family is
    // not an ALM family, and the strategy is one of those listed above.
    if (fenro_settings().fenro_post_route_skip_sta_update && !fenro_is_alm_family(design.get_internal_family_enum()) &&
        skippable_strategy)
        return;
    if (m_tdb_api == nullptr)
        return;
    m_tdb_api->update_timing_netlist();
    if (strategy != FENRO_STRATEGY_SKEW_RACAD)
        tdc_get_accessories()->prepare_for_full_update();
    const bool post_route = fenro_is_post_route_strategy(strategy) || strategy == FENRO_STRATEGY_SKEW_RACAD;
    FENRO_ANNO* anno = m_tdb_api->get_anno();
    if (anno == nullptr)
    {
        sta_full_update_timing(post_route);
        return;
    }
    // The estimates reach the analysis in the full update, not one by one through the delay calculator.
    TDC_INCR* delay_calculator = m_tdb_api->get_tdc_incr();
    if (delay_calculator != nullptr)
        delay_calculator->set_on(false);
    anno->annotate_all_edges();
    sta_full_update_timing(post_route);
    // Switched on again only after the full update has taken in the annotated estimates.
    if (delay_calculator != nullptr)
        delay_calculator->set_on(true);
}

// The VCM and the change tree are released before the modification utility is cleaned up and
// returned to its normal mode.
FENRO_AMU::~FENRO_AMU()
{
    m_vcm.reset();
    m_ctree.reset();
    if (m_amm != nullptr)
    {
        if (m_atom_delete_use_flag)
            m_amm->clean_flag_deletions();
        m_amm->set_mode(true);
    }
}

FENRO_CTREE* FENRO_AMU::ctree()
{
    if (!m_ctree)
        m_ctree = std::make_unique<FENRO_CTREE>(m_in_vcm_mode);
    return m_ctree.get();
}

// Tests the pointer directly, because ctree() would create a tree merely to answer the question.
bool FENRO_AMU::is_tracking_enabled() const
{
    return m_ctree && m_ctree->has_markers();
}

void FENRO_AMU::set_deleted_node(CDB_ATOM_NODE* atom, bool deleted)
{
    if (deleted)
        m_deleted_nodes.insert(atom);
    else
        m_deleted_nodes.erase(atom);
}

// The first type remembered for a driver becomes its common type, and an input gets its own entry
// only if it differs. If the first input has type 1 and the second has type 3, which counts as 0,
// the driver holds 1 and the second input holds 0. Existing entries are not overwritten.
void FENRO_AMU::remember_iterm_global_type(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* driver)
{
    if (driver == nullptr)
        driver = iterm->get_source(CDB_TRAVERSE::LOCAL);
    const int type = remembered_global_type(iterm);
    const int driver_type = m_oterm_global_types.try_emplace(driver, type).first->second;
    if (driver_type != type)
        m_iterm_global_types.try_emplace(iterm, driver, type);
}

// Only the first local load is looked at; a driver without loads leaves nothing remembered.
void FENRO_AMU::remember_driver_global_type(CDB_ATOM_OTERM* oterm)
{
    if (CDB_ATOM_ITERM* first = oterm->get_first_fanout(CDB_TRAVERSE::LOCAL))
        remember_iterm_global_type(first, oterm);
}

// An entry holds only while the input still has the driver it was remembered with. When found is
// false, the 0 returned is no answer: the input may have agreed with its driver, whose own entry
// then holds the type.
int FENRO_AMU::get_remembered_iterm_global_type(const CDB_ATOM_ITERM* iterm, bool& found) const
{
    const auto it = m_iterm_global_types.find(iterm);
    found = it != m_iterm_global_types.end() && it->second.first == iterm->get_source(CDB_TRAVERSE::LOCAL);
    return found ? it->second.second : 0;
}

// A driver that was never remembered gives 0, the same as one remembered with type 0.
int FENRO_AMU::get_remembered_driver_global_type(const CDB_ATOM_OTERM* oterm) const
{
    const auto it = m_oterm_global_types.find(oterm);
    return it == m_oterm_global_types.end() ? 0 : it->second;
}
