/*
 * Carries one retiming move from its list of flops to its commit or rollback. Flops are added per
 * driver output, Begin closes the list and saves a baseline cost, and each later cost that is no
 * worse than the last is saved on top of it together with a change-tree marker. Finalize calls the
 * move a success if anything was saved beyond the baseline, and the destructor returns to the
 * newest marker and reports the outcome to the base object. The stack of saved costs is therefore
 * both the record of progress and the means of undoing work.
 */
#include "fitter/fenro/h/fenro_rtm_state.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/h/fenro_verilog.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>
#include <climits>

namespace
{

bool in_vcm_mode()
{
    return FENRO_AMU::Get()->in_vcm_mode();
}

// The result is -1 without a placement facade or LAB manager, which Begin treats like an atom
// outside a LAB.
int lab_of(const CDB_ATOM_NODE* atom)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (!design->get_vpr_facade() || !design->get_lab_mgr())
        return -1;
    return design->get_lab_mgr()->get_lab_of_atom(atom, nullptr, nullptr);
}

} // namespace

bool fenro_rtm_hints_active(const FENRO_RTM_HINTS& hints)
{
    return hints && hints->is_enabled();
}

// Atom ids come first so that the order does not depend on memory addresses. The pointer breaks
// ties, which keeps two flop objects of the same atom distinct.
bool FENRO_RTM_FLOP_ID_LESS::operator()(const FENRO_RTM_FLOP* a, const FENRO_RTM_FLOP* b) const
{
    if (a->m_atom->get_id() != b->m_atom->get_id())
        return a->m_atom->get_id() < b->m_atom->get_id();
    return a < b;
}

// ---- cost ----

template <class T>
FENRO_RTM_STATE_COST::FENRO_RTM_STATE_COST(const FENRO_RTM_STATE<T>& state, bool first)
{
    // The first cost reads the set of unique flops, so BuildUniqueFlops must have run.
    if (!state.unique_flops_built())
        FENRO_INTERNAL_ERROR("state.m_unique_flops_built");
    // No marker is taken in VCM mode; the destructor tests for that, and the state skips its
    // rollback in the same mode.
    if (!in_vcm_mode())
        m_marker = FENRO_AMU::Get()->ctree()->get_marker();
    FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    tdb->update_timing_netlist();
    m_wns_cost = FENRO_TDB_API::get_wns_cost(tdb->get_wns_map());
    const FENRO_WNS_MAP& reference = state.base()->reference_wns_map;
    m_margin = INT_MAX;
    // The baseline takes its margin from the keys of the original flops. Later costs take it from
    // the new atoms that still exist, measured against the base's reference map. With nothing to
    // measure, the margin stays at INT_MAX.
    if (first)
    {
        for (const FENRO_RTM_FLOP* flop : state.unique_flops())
            m_margin = std::min(m_margin, flop->key());
    }
    else
    {
        for (const CDB_ATOM_NODE* atom : state.m_new_atoms)
            if (!FENRO_AMU::Get()->is_deleted_node(atom))
                m_margin = std::min(m_margin, tdb->get_atom_min_margin(atom, reference));
    }
    // Outputs without a timing node are passed over, so INT_MAX can also mean that none was found.
    m_driver_margin = INT_MAX;
    const TDB_NETLIST* netlist = tdb->get_timing_netlist();
    for (const CDB_ATOM_OTERM* output : state.driver_outputs())
        if (const TDB_NODE* node = netlist ? netlist->get_tdb_node_from_oterm(output) : nullptr)
            m_driver_margin = std::min(m_driver_margin, sta_get_min_margin(reference, node, true));
}

// The marker lives exactly as long as the cost, so any return to it must happen before the cost is
// dropped.
FENRO_RTM_STATE_COST::~FENRO_RTM_STATE_COST()
{
    if (m_marker)
        FENRO_AMU::Get()->ctree()->free_marker(m_marker);
}

// ---- state ----

template <class T>
FENRO_RTM_STATE<T>::FENRO_RTM_STATE(FENRO_RETIME_BASE<T>* base, bool is_forward, T driver, int driver_id)
    : m_is_forward(is_forward), m_driver_id(driver_id), m_driver(driver), m_base(base)
{
}

// Flops can be added only until the lists are made unique or the unique set is built. A null or
// expired flop records the driver with an empty list, which is an error if the driver is already
// known; a real flop may still join that list later.
template <class T>
void FENRO_RTM_STATE<T>::AddFlop(CDB_ATOM_OTERM* driver_output, int domain_index, FENRO_RTM_FLOP* flop)
{
    if (!(!m_finalized && !m_uniquified && !m_unique_flops_built))
        FENRO_INTERNAL_ERROR("!m_finalized && !m_uniquified && !m_unique_flops_built");
    if (!flop || FENRO_RTM_FLOP::IsExpired(flop))
    {
        const bool added = m_rtm_flops.emplace(driver_output, std::vector<FENRO_RTM_FLOP*>()).second;
        if (!added)
            FENRO_INTERNAL_ERROR("iter.second");
        // The first appearance of each driver is kept here, so that later walks follow the order
        // of insertion and not that of the map.
        m_driver_order.push_back(driver_output);
        return;
    }
    auto [entry, added] = m_rtm_flops.try_emplace(driver_output);
    if (added)
        m_driver_order.push_back(driver_output);
    entry->second.push_back(flop);
    // The first real flop decides the domain; those after it leave it alone. It stays -1 when the
    // ccycle report is off.
    if (m_domain_index == -1 && FENRO_DESIGN::Get()->ccycle_report())
        m_domain_index = domain_index;
}

// An unknown driver is an error, while a known driver without flops returns an empty list.
template <class T>
const std::vector<FENRO_RTM_FLOP*>& FENRO_RTM_STATE<T>::get_rtm_flop(CDB_ATOM_OTERM* driver_output) const
{
    const auto iter = m_rtm_flops.find(driver_output);
    if (iter == m_rtm_flops.end())
        FENRO_INTERNAL_ERROR("iter != m_rtm_flops.end()");
    return iter->second;
}

// Keeps the first occurrence of each flop within a driver's list, so A, B, A becomes A, B. A flop
// listed under two drivers stays in both lists. It may run only once.
template <class T>
void FENRO_RTM_STATE<T>::Uniquify()
{
    if (m_uniquified)
        FENRO_INTERNAL_ERROR("!m_uniquified");
    for (auto& [output, flops] : m_rtm_flops)
    {
        std::vector<FENRO_RTM_FLOP*> unique;
        for (FENRO_RTM_FLOP* flop : flops)
            if (std::find(unique.begin(), unique.end(), flop) == unique.end())
                unique.push_back(flop);
        flops = std::move(unique);
    }
    m_uniquified = true;
}

// Repeated calls return at once, which lets both Begin and the destructor of a failed move call
// it.
template <class T>
void FENRO_RTM_STATE<T>::BuildUniqueFlops()
{
    if (m_unique_flops_built)
        return;
    for (const CDB_ATOM_OTERM* output : m_driver_order)
        for (FENRO_RTM_FLOP* flop : m_rtm_flops.at(const_cast<CDB_ATOM_OTERM*>(output)))
            m_unique_flops.insert(flop);
    m_unique_flops_built = true;
    // One flop whose power-up value matters is enough to clear this; with no flops at all it stays
    // true.
    m_all_power_up_dont_care = true;
    for (const FENRO_RTM_FLOP* flop : m_unique_flops)
        if (!fenro_rtm_power_up_dont_care(flop->m_atom))
        {
            m_all_power_up_dont_care = false;
            break;
        }
}

template <class T>
void FENRO_RTM_STATE<T>::Begin(bool dump, const FENRO_RTM_HINTS& hints, bool skew)
{
    BuildUniqueFlops();
    if (fenro_rtm_hints_active(hints))
        hints->clear_pending_info();
    if (!(!m_finalized && m_saved_costs.empty()))
        FENRO_INTERNAL_ERROR("!m_finalized && m_saved_costs.empty()");
    // With no cost saved yet this one is kept unconditionally. Its marker is taken before the
    // annotation records below are pushed, so a rollback to the baseline covers them too.
    SaveCostIfImproved();
    FENRO_AMU* amu = FENRO_AMU::Get();
    if (FENRO_DESIGN::Get()->get_vpr_facade() && !amu->in_vcm_mode() && amu->is_tracking_enabled())
    {
        for (CDB_ATOM_OTERM* output : m_driver_order)
        {
            // A driver outside a LAB is skipped along with all its flops.
            if (lab_of(output->get_my_node()) == -1)
                continue;
            amu->ctree()->push_change(
                std::make_unique<FENRO_CTREE_ANNO_RECORD>(output->get_my_node(), nullptr, true, true, true, false));
            for (const FENRO_RTM_FLOP* flop : m_rtm_flops.at(output))
                if (lab_of(flop->m_atom) != -1)
                    amu->ctree()->push_change(
                        std::make_unique<FENRO_CTREE_ANNO_RECORD>(flop->m_atom, nullptr, true, true, true, skew));
        }
    }
    if (!dump)
        return;
    std::vector<CDB_ATOM_NODE*> seeds;
    const CDB_ATOM_OTERM* clock = nullptr;
    for (CDB_ATOM_OTERM* output : m_driver_order)
    {
        seeds.push_back(output->get_my_node());
        for (const FENRO_RTM_FLOP* flop : m_rtm_flops.at(output))
        {
            seeds.push_back(flop->m_atom);
            if (!clock && flop->m_pins[CLOCK])
                clock = flop->m_pins[CLOCK]->get_source();
        }
    }
    // A dump needs a clock, taken from the first flop that has a clock pin; without one this is an
    // error.
    if (!(m_vl == nullptr && clock != nullptr))
        FENRO_INTERNAL_ERROR("m_vl == nullptr && clk != nullptr");
    m_vl = std::make_unique<FENRO_VERILOG>(seeds, 1, "place", "retime", clock);
    m_vl->write_module("rtm_orig", "golden", &GetRtmDebugChannel());
}

// Atoms may be added only between Begin and Finalize. Add them before saving a cost, because the
// margin of later costs is computed from this list.
template <class T>
void FENRO_RTM_STATE<T>::AddNewAtom(CDB_ATOM_NODE* atom)
{
    if (!(!m_finalized && !m_saved_costs.empty()))
        FENRO_INTERNAL_ERROR("!m_finalized && !m_saved_costs.empty()");
    m_new_atoms.push_back(atom);
}

template <class T>
void FENRO_RTM_STATE<T>::AddReusedLoad(CDB_ATOM_ITERM* load)
{
    if (m_finalized)
        FENRO_INTERNAL_ERROR("!m_finalized");
    m_reused_loads.push_back(load);
}

// The registers matter only when some original flop has a power-up value to keep, and that is
// known only once the unique flops are built.
template <class T>
void FENRO_RTM_STATE<T>::AddReusedRegister(CDB_ATOM_NODE* reg)
{
    if (!m_unique_flops_built)
        FENRO_INTERNAL_ERROR("m_unique_flops_built");
    if (!m_all_power_up_dont_care)
        m_reused_registers.insert(reg);
}

// The comparison is with the last saved cost, not the baseline, and a tie is accepted. The flag
// for a changed WNS cost is set even when the new cost is rejected; it is false for the baseline.
// A rejected cost frees its marker on return.
template <class T>
bool FENRO_RTM_STATE<T>::SaveCostIfImproved(bool* wns_cost_changed)
{
    if (m_finalized)
        FENRO_INTERNAL_ERROR("!m_finalized");
    const bool first = m_saved_costs.empty();
    auto cost = std::make_shared<FENRO_RTM_STATE_COST>(*this, first);
    if (wns_cost_changed)
        *wns_cost_changed = !first && cost->m_wns_cost != m_saved_costs.back()->m_wns_cost;
    if (first || cost->is_better_than(*m_saved_costs.back()) || cost->is_not_worse_than(*m_saved_costs.back()))
    {
        m_saved_costs.push_back(std::move(cost));
        return true;
    }
    return false;
}

// Builds a temporary cost and saves nothing. At least one cost must have been saved before.
template <class T>
bool FENRO_RTM_STATE<T>::IsNotWorseThanLast() const
{
    const FENRO_RTM_STATE_COST cost(*this, false);
    const FENRO_RTM_STATE_COST& last = *m_saved_costs.back();
    return cost.is_better_than(last) || cost.is_not_worse_than(last);
}

// Returns the margin of the baseline, not that of the latest cost.
template <class T>
int FENRO_RTM_STATE<T>::get_saved_cost() const
{
    if (m_saved_costs.empty())
        FENRO_INTERNAL_ERROR("!m_saved_costs.empty()");
    return m_saved_costs.front()->m_margin;
}

template <class T>
void FENRO_RTM_STATE<T>::Finalize(const FENRO_RTM_HINTS& hints)
{
    if (m_finalized)
        FENRO_INTERNAL_ERROR("!m_finalized");
    // One entry is the baseline alone and means failure; two or more mean that at least one step
    // was accepted.
    m_operation_succeeded = m_saved_costs.size() > 1;
    if (m_operation_succeeded)
    {
        // The run of non-critical accepts starts again at zero if the WNS cost moved or the
        // drivers had a margin of exactly 0 at the start; otherwise it grows by one. Going from a
        // WNS cost of 120 to 100 resets it and also marks the WNS as changed.
        if (m_saved_costs.front()->m_wns_cost != m_saved_costs.back()->m_wns_cost)
        {
            m_base->consecutive_non_crit_accepts = 0;
            m_wns_changed = true;
        }
        else if (m_saved_costs.front()->m_driver_margin == 0)
            m_base->consecutive_non_crit_accepts = 0;
        else
            ++m_base->consecutive_non_crit_accepts;
    }
    if (m_operation_succeeded && fenro_rtm_hints_active(hints))
    {
        hints->validate_pending_rtm_luts();
        for (const CDB_ATOM_OTERM* output : m_driver_order)
            hints->validate_hint_with_key(output);
        hints->validate_pending_hint_inversions();
        hints->commit_demux_ffs();
    }
    m_finalized = true;
}

// Marked noexcept(false) because the checks below may raise an internal error, which would
// otherwise end the program if it were thrown from a destructor.
template <class T>
FENRO_RTM_STATE<T>::~FENRO_RTM_STATE() noexcept(false)
{
    FENRO_AMU* amu = FENRO_AMU::Get();
    if (m_operation_succeeded)
    {
        if (!(!m_operation_succeeded || m_finalized))
            FENRO_INTERNAL_ERROR("!m_operation_succeeded || m_finalized");
        if (!m_unique_flops_built)
            FENRO_INTERNAL_ERROR("m_unique_flops_built");
        if (m_all_power_up_dont_care)
            for (CDB_ATOM_NODE* atom : m_new_atoms)
                amu->set_power_up(atom, false, true);
        else
            for (CDB_ATOM_NODE* reg : m_reused_registers)
                amu->set_power_up(reg, reg->powers_up_high(), false);
    }
    else
    {
        // A state destroyed before Begin has no unique set yet, so it is built here. Clearing the
        // flag lets another move take these flops as unmodified.
        BuildUniqueFlops();
        for (FENRO_RTM_FLOP* flop : m_unique_flops)
            flop->set(FENRO_RTM_FLOP::MODIFIED, false);
    }
    if (!m_finalized)
        m_base->OnMoveFailed(m_driver, m_is_forward);
    if (!m_saved_costs.empty())
    {
        // After a failure the newest cost is the baseline, so this undoes the whole move; after a
        // success it is the last accepted step.
        if (!amu->in_vcm_mode())
            amu->ctree()->goto_marker(m_saved_costs.back()->m_marker);
        if (m_operation_succeeded)
            m_base->OnMoveSucceeded(m_driver, m_is_forward);
        else if (m_base->cost_check)
        {
            // Following a rollback, the refreshed timing must match the reference map again; a
            // difference means that the undo did not restore the netlist's timing.
            FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
            tdb->update_timing_netlist();
            if (!compare_wns_maps(tdb->get_wns_map(), m_base->reference_wns_map, nullptr))
                FENRO_INTERNAL_ERROR("WNS Cost Mismatch");
        }
    }
    if (m_vl)
    {
        if (m_operation_succeeded)
            m_vl->write_module("rtm_retimed", "improved", &GetRtmDebugChannel());
        else
            m_vl->remove_dump_files();
        m_vl.reset();
    }
    // Only the instantiation with a pointer driver has a node to pass on, so the block is left out
    // for long long.
    if constexpr (std::is_pointer_v<T>)
    {
        if (m_operation_succeeded && m_is_forward && m_all_power_up_dont_care && m_domain_index != -1 && m_driver)
            FENRO_DESIGN::Get()->update_ccycle_count(m_driver, m_domain_index, 0, true);
    }
    // Each destroyed state counts as a try, even one that never reached Begin.
    ++m_base->moves_tried;
    if (m_operation_succeeded)
    {
        ++m_base->moves_succeeded;
        if (m_wns_changed)
            ++m_base->fmax_improving_moves;
    }
    // The kept costs go last, releasing their markers (newest first).
    while (!m_saved_costs.empty())
        m_saved_costs.pop_back();
}

// The member bodies live in this source file, so a further driver type needs its own instantiation
// here.
template class FENRO_RTM_STATE<CDB_ATOM_NODE*>;
template class FENRO_RTM_STATE<long long>;
