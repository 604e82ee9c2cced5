/*
 * Owns the one process-wide design object, which gathers the host's netlist, device, placer and
 * timing handles for a given strategy. The constructor sets up either routing data and stored
 * c-cycle counts, for post-route strategies, or the placer facade and I/O pin locations, for the
 * others. It then fills sets of kelo registers, atoms on nets with mixed connections and protected
 * LABs, which stay empty where the strategy has no use for them. fenro_create_design and
 * fenro_delete_design bracket the object's life, and deletion releases dependent helpers before
 * the design itself.
 */
#include "fitter/fenro/h/fenro_design.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/kelo_util.h"
#include "host/fitcc/h/cmp_facade.h"
#include "host/fitcc/h/cut_dev_kelo_util.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/misc/h/khd_root.h"
#include "host/netlist/h/cdb_atom_iterators.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/place/h/fmain_vpr_facade.h"
#include "host/place/h/io_pin_loc.h"
#include "host/place/h/place_db.h"
#include "host/timing/h/rtm_generic_db.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"
#include "host/timing/h/tdc_clock_util.h"

#include <string>
#include <vector>

// Null before fenro_create_design and again after fenro_delete_design, so callers of Get must
// expect null.
std::unique_ptr<FENRO_DESIGN> FENRO_DESIGN::s_design;

namespace
{
void debug_line(const std::string& text)
{
    fenro_msg_debug(FENRO_DEBUG_LEVEL, "%s", text.c_str());
}

// The kind of connection an input terminal takes from its driver: its global kind, with "off" and "don't
// care" alike, for both mean an ordinary local connection.
int connection_kind(const CDB_ATOM_ITERM* iterm)
{
    const int kind = iterm->get_global();
    return kind == CDB_ATOM_ITERM_GLOBAL_TYPE_OFF ? CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE : kind;
}
} // namespace

FENRO_DESIGN* FENRO_DESIGN::Get()
{
    return s_design.get();
}

FENRO_DESIGN::FENRO_DESIGN(FENRO_STRATEGY_TYPE strategy, FENRO_OPTIONS options)
    : m_disable_retime_in_pr(FENRO_KEYS::DISABLE_RETIME_IN_PR.read()),
      m_ccycle_hybrid_retiming(FENRO_KEYS::RTM_CCYCLE_HYBRID_RETIMING.read()), m_strategy(strategy), m_options(options),
      m_kelo_util(KELO::UTIL::obtain(DMGR_UTILITY::get_current_device()))
{
    const bool post_route = fenro_is_post_route_strategy(m_strategy);
    // Settle this choice first: the LAB manager, the timing facade and m_has_placer below all
    // derive from it.
    if (post_route)
        m_use_vcm = FENRO_KEYS::USE_VCM.read();
    else
        m_vpr_facade = FMAIN_ENV::get_vpr_facade();
    if (m_disable_retime_in_pr)
        debug_line("FENRO retimer is disabled in Partial Reconfiguration");
    m_is_place_fixup = RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro();
    m_full_reroute = FENRO_KEYS::POST_ROUTE_FULL_REROUTE.read();

    m_fitcc_env = FITAPI_FITCC::get_ptr_to_fitcc_env();
    m_fitcc_design = m_fitcc_env->get_design();
    m_chip_db_entry = m_fitcc_env->get_chip_db_entry();
    m_atom_netlist = m_chip_db_entry->get_atom_netlist();
    const CMP_FACADE* cmp = m_fitcc_env->get_cmp();
    m_rfpar_enabled = CUT_DEV_KELO_UTIL::is_rfpar_enabled(cmp, m_atom_netlist);
    m_base_family = m_fitcc_env->get_base_family_code();
    m_core_kelo_family = KELO::is_core_kelo_support_family(m_base_family);
    m_amu_util = m_fitcc_env->get_algorithm_independent_amu();
    m_internal_family = cmp->get_device_family_code();
    m_max_lut_inputs = CUT_LCELL_UTIL::max_lutmask_inputs(m_internal_family);
    m_ccycle_report = FENRO_KEYS::RTM_CCYCLE_REPORT.read() && KELO::is_core_kelo_support_family(m_internal_family);

    m_lab_mgr = m_vpr_facade != nullptr ? m_vpr_facade->get_lab_manager() : nullptr;
    // The facade is handed the address of the m_options member, not of the constructor's
    // parameter, which is gone once construction ends.
    m_tdb = std::make_unique<FENRO_TDB_API>(m_fitcc_env, m_atom_netlist, m_strategy, m_use_vcm, &m_options);

    // One reconfigurable partition is enough to set the flag, so the walk ends at the first.
    // Without a root or a design the flag is left alone.
    if (const KHD_ROOT* root = KHD_ROOT::get(); root != nullptr)
        if (const KHD_DESIGN* design = root->get_design(""); design != nullptr)
            for (const auto& partition : design->get_partitions())
                if (root->is_pr_partition(partition.get()))
                {
                    m_has_pr_partition = true;
                    break;
                }

    m_has_placer = m_vpr_facade != nullptr;
    const DYGR_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_dygr_die_info();
    m_die_info = die;
    // Must be set before record_io_pin_locations, which builds its pin lookup from it.
    m_place_info = die->get_place_info();
    if (post_route)
    {
        m_route_info = die->get_route_info();
        PLACE_DB::get()->update(false);
        if (m_ccycle_report)
            load_ccycle_counts();
    }
    else
        record_io_pin_locations();

    // The collectors read the LAB manager, the family codes, the netlist and the timing facade, so
    // they have to run after all of these are set.
    collect_placer_kelo_regs();
    collect_mixed_fanout_atoms();
    collect_unmodifiable_labs();
}

FENRO_DESIGN::~FENRO_DESIGN()
{
    m_lutram_grid.clear();
    m_tdb.reset();
    m_hf_cnt_attr.reset();
    m_ccycle_attr_per_domain_map.clear();
    if (m_ccycle_report)
        store_ccycle_counts();
}

void FENRO_DESIGN::load_ccycle_counts()
{
    const RTM_GENERIC_DB* db = rtm_get_generic_rtm_db();
    // Without a host database the count maps are left as they are.
    if (db == nullptr)
        return;
    const TDC_CLOCK_UTIL* clocks = tdc_get_clock_util();
    for (const TDC_CLOCK_RECORD& clock : clocks->get_clocks())
    {
        const std::string name = clocks->get_clock_name(clock.id);
        const auto entry = db->ccycle_counts.find(name);
        if (entry == db->ccycle_counts.end())
            continue;
        // Both maps start from the same stored count, keyed by clock id here although the database
        // is keyed by clock name.
        m_max_ccycle_per_domain_map.try_emplace(clock.id, entry->second);
        m_ccycle_per_domain_map.try_emplace(clock.id, entry->second);
        debug_line("Reading c-cycle count of " + name + " is " + std::to_string(entry->second));
    }
}

void FENRO_DESIGN::store_ccycle_counts() const
{
    RTM_GENERIC_DB* host_db = rtm_get_generic_rtm_db();
    // Takes the counts when the host has no database, so that the write at the end has something
    // to write from.
    RTM_GENERIC_DB temporary;
    RTM_GENERIC_DB& db = host_db != nullptr ? *host_db : temporary;
    const TDC_CLOCK_UTIL* clocks = tdc_get_clock_util();
    for (const TDC_CLOCK_RECORD& clock : clocks->get_clocks())
    {
        // Clocks without a count, or with a count of zero, are skipped before the name lookup
        // below, which would otherwise create an entry for them.
        const auto max = m_max_ccycle_per_domain_map.find(clock.id);
        if (max == m_max_ccycle_per_domain_map.end() || max->second == 0)
            continue;
        const std::string name = clocks->get_clock_name(clock.id);
        debug_line("c-cycle count of " + name + " is " + std::to_string(max->second));
        db.ccycle_counts[name] += max->second;
    }
    rtm_write_to_generic_rtm_db(db);
}

void FENRO_DESIGN::record_io_pin_locations()
{
    const IO_PIN_LOC pins(m_place_info);
    for (const CDB_ATOM_NODE* atom : m_atom_netlist->nodes())
    {
        if (!CUT_ATOM_UTIL::must_be_in_periphery(atom) && !CUT_ATOM_UTIL::is_periphery_ff(atom))
            continue;
        int x = 0;
        int y = 0;
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (iterm->is_connected() && pins.get_pin_loc_for_iterm(iterm, x, y))
                m_io_pin_locs.try_emplace(iterm, x, y);
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
            if (oterm->has_fanout() && pins.get_pin_loc_for_oterm(oterm, x, y))
                m_io_pin_locs.try_emplace(oterm, x, y);
    }
}

void FENRO_DESIGN::collect_placer_kelo_regs()
{
    // Clearing comes before the early return, so the set is empty, not stale, whenever the
    // conditions below do not hold.
    m_placer_kelo_regs.clear();
    if (!m_rfpar_enabled || m_strategy != FENRO_STRATEGY_POST_QUENCH || m_lab_mgr == nullptr)
        return;
    std::vector<CDB_ATOM_NODE*> regs;
    for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab)
        m_lab_mgr->get_lab_kelo_regs(lab, regs);
    m_placer_kelo_regs.insert(regs.begin(), regs.end());
}

// Finds nets whose loads differ in connection kind and records the driver together with the atoms
// of all its loads. For example, loads marked "off" and "don't care" count as equal and record
// nothing, but adding a load of another global kind puts the whole net's atoms into the set.
void FENRO_DESIGN::collect_mixed_fanout_atoms()
{
    m_mixed_fanout_atoms.clear();
    if (m_strategy != FENRO_STRATEGY_POST_QUENCH || !fenro_is_alm_family(m_internal_family))
        return;
    for (const CDB_ATOM_NODE* atom : cdb_atom_walk(m_atom_netlist, CDB_TRAVERSE::LEAVES_AND_CROSSINGS))
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        {
            const auto loads = cdb_fanout_walk(oterm, CDB_TRAVERSE::FLATTEN);
            auto load = loads.begin();
            if (load == loads.end())
                continue;
            // The first load is the reference, and comparison stops at the first difference. A net
            // with a single load can therefore not be mixed.
            const int first_kind = connection_kind(*load);
            bool mixed = false;
            while (!mixed && ++load != loads.end())
                mixed = connection_kind(*load) != first_kind;
            if (!mixed)
                continue;
            m_mixed_fanout_atoms.insert(atom);
            for (const CDB_ATOM_ITERM* sink : loads)
                m_mixed_fanout_atoms.insert(sink->get_my_node());
        }
}

// Marks the LABs that hold an atom driving the clock network. The meaning of the stored key
// depends on the strategy: a LAB number from the LAB manager after quench, a location key after
// routing. Whoever queries the set must form the key in the same way.
void FENRO_DESIGN::collect_unmodifiable_labs()
{
    m_unmodifiable_labs.clear();
    if (m_strategy != FENRO_STRATEGY_POST_QUENCH && !fenro_is_post_route_strategy(m_strategy))
        return;
    const TDB_NETLIST* tdb = m_tdb->get_timing_netlist();
    for (const CDB_ATOM_NODE* atom : m_atom_netlist->nodes())
    {
        // An atom without a location (a clock source outside the LABs) holds no LAB to protect.
        if (m_strategy != FENRO_STRATEGY_POST_QUENCH && atom->get_location_index() == CDB_ATOM_UNPLACED)
            continue;
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
            if (tdb != nullptr && sta_is_node_in_clock_network(tdb->get_tdb_node_from_oterm(oterm)))
            {
                // With no LAB manager the key is -1, which is no LAB number.
                const int key = m_strategy == FENRO_STRATEGY_POST_QUENCH
                                    ? (m_lab_mgr != nullptr ? m_lab_mgr->get_lab_of_atom(atom, nullptr, nullptr) : -1)
                                    : get_lab_location_key(atom);
                m_unmodifiable_labs.insert(key);
                // One output in the clock network settles the matter for the atom.
                break;
            }
    }
}

FENRO_DESIGN* fenro_create_design(FENRO_STRATEGY_TYPE strategy, const FENRO_OPTIONS& options)
{
    // An existing design is returned as it stands, and the strategy and options passed in are then
    // ignored. To change them, delete the design first.
    if (!FENRO_DESIGN::s_design)
        FENRO_DESIGN::s_design = std::make_unique<FENRO_DESIGN>(strategy, options);
    return FENRO_DESIGN::s_design.get();
}

// Does nothing when there is no design. The strategy is consulted along the way, so the design
// itself must go last.
void fenro_delete_design()
{
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (design == nullptr)
        return;
    FENRO_AMU::destroy();
    // The register domain cache outlives the design but must not keep its atoms: the netlist may be freed
    // next, and a new atom at a freed address would inherit stale keys.
    FENRO_RTM_FLOP_MGR::forget_all_registers();
    // Under the skew strategy the manager is left in place for use after the design is gone.
    if (design->get_strategy() != FENRO_STRATEGY_SKEW_RACAD)
        FENRO_RACAD_MGR::destroy();
    if (FENRO_KEYS::DESTRUCTOR_SYNC_TAINT.read())
        tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
    if (design->get_strategy() == FENRO_STRATEGY_PRE_APL_BLE && FENRO_KEYS::PRE_APL_BLE_CLEAR_PLACEMENT.read())
    {
        int cleared = 0;
        for (CDB_ATOM_NODE* atom : design->get_atom_netlist()->nodes())
        {
            float x = 0.0f;
            float y = 0.0f;
            // Skips placed atoms and those without a strictly positive estimate. An unplaced atom
            // at (12, 7) is reset to (-1, -1), while one at (0, 7) keeps its location.
            if (atom->get_location_index() != CDB_ATOM_UNPLACED || !atom->get_eplace_location(x, y) || x <= 0.0f ||
                y <= 0.0f)
                continue;
            atom->set_eplace_location(-1.0f, -1.0f);
            ++cleared;
        }
        if (cleared != 0)
            debug_line("Cleared BLE placment on " + std::to_string(cleared) + " node");
    }
    // The facade's last update annotates through the design, so the facade goes while the design is current.
    design->m_tdb.reset();
    FENRO_DESIGN::s_design.reset();
}
