/*
 * Keeps cost records for flops that can be retimed and turns them into the sorted queue a retiming
 * run works through. Initialize comes first, CollectFlops then creates the records and sets the
 * queue limit, and RefreshFlops, called between moves, updates changed records and rebuilds the
 * queue through GetFlopList and BuildQueue when needed. m_records owns the live records, while
 * m_atom_map, m_sorted and the caller's queue hold plain pointers to them. A removed record is
 * therefore only marked expired at first, and its memory is released later.
 */
#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_retime_keys.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"

#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>

namespace
{

// From this many records on, a sort runs in parallel.
constexpr std::size_t PARALLEL_SORT_SIZE = 500;
constexpr double PERCENT = 0.01;

// Every atom of the netlist and of the child netlists of modifiable black boxes.
void walk_atoms(const CDB_ATOM_NETLIST* netlist, const std::function<void(CDB_ATOM_NODE*)>& visit)
{
    for (CDB_ATOM_NODE* atom : netlist->nodes())
    {
        visit(atom);
        if (atom->is_blackbox() && atom->is_modifiable() && atom->get_child_netlist())
            walk_atoms(atom->get_child_netlist(), visit);
    }
}

} // namespace

FENRO_RTM_FLOP_MGR::FENRO_RTM_FLOP_MGR(const TDC_INCR_WNS_DOMAIN& domain, int debug_level, int min_lut_delay,
                                       bool skew_mode)
    : m_device_family_code(FENRO_DESIGN::Get()->get_internal_family_enum()), m_tdb(FENRO_DESIGN::Get()->get_tdb()),
      m_debug_level(debug_level), m_min_lut_delay(min_lut_delay), m_domain(domain),
      m_flop_free_threshold(FENRO_KEYS::FLOP_FREE_THRESHOLD.read()), m_skew_mode(skew_mode)
{
    m_atom_map.max_load_factor(1.0f);
    m_atom_map.rehash(8);
}

FENRO_RTM_FLOP_MGR::~FENRO_RTM_FLOP_MGR() = default;

bool FENRO_RTM_FLOP_MGR::uses_domain_cache()
{
    return flop_domain_cache_enabled() && fenro_settings().fenro_cache_flop_domain;
}

// Decides which flops are collected. Skew mode admits some flops with flag5 set, namely those
// whose input8 is driven, but demands that the atom is modifiable; the normal mode rejects flag5
// outright.
bool FENRO_RTM_FLOP_MGR::keeps_record(const CDB_ATOM_NODE* reg) const
{
    if (!reg->is_ff())
        return false;
    if (m_skew_mode)
        return !(ff_cga_flag5(reg) && ff_cga_flag5_input8_undriven(reg)) && reg->is_modifiable();
    return !ff_cga_flag5(reg);
}

// A second call before Reset returns at once, and its arguments are ignored.
void FENRO_RTM_FLOP_MGR::Initialize(bool skew_suppressed, bool q_keyed, bool refresh_all)
{
    if (m_initialized)
        return;
    // The keys must exist before CollectFlops runs, because it looks up the domain index and
    // raises an internal error for a register without an entry. The default domain collects
    // without keys, so it skips this step.
    if (uses_domain_cache() && !(m_domain == TDC_INCR_WNS_DOMAIN{}))
        SetUpDomainKeys();
    m_skew_suppressed = skew_suppressed;
    m_q_keyed = q_keyed;
    m_refresh_all = refresh_all;
    if (!m_tdb->track_changed_flops())
        m_tdb->set_changed_flop_tracking(true, true);
    m_initialized = true;
}

// Frees the records, so pointers left in a caller's queue dangle afterwards. With keep_tracking
// the timing side goes on recording changed flops for the next run.
void FENRO_RTM_FLOP_MGR::Reset(bool keep_tracking)
{
    if (!m_initialized)
        return;
    m_skew_suppressed = false;
    m_q_keyed = false;
    m_modified_atoms.clear();
    if (!keep_tracking && m_tdb->track_changed_flops())
        m_tdb->set_changed_flop_tracking(false, false);
    m_atom_map.clear();
    m_records.clear();
    m_garbage.clear();
    m_sorted.clear();
    m_free_slots.clear();
    m_initialized = false;
    m_refresh_all = false;
}

// Looks at the top netlist only; flops inside black boxes are reached just by the walk that
// CollectFlops does for the default domain.
void FENRO_RTM_FLOP_MGR::CollectAllFlops(std::vector<CDB_ATOM_NODE*>& out) const
{
    for (CDB_ATOM_NODE* atom : FENRO_DESIGN::Get()->get_atom_netlist()->nodes())
        if (keeps_record(atom))
            out.push_back(atom);
}

// The default domain takes every flop that keeps_record admits. Another domain filters the atoms
// passed in, or all top-level flops if the list is empty, and leaves null entries in the list for
// those rejected. With the cache in use and the domain unknown to it, nothing is collected.
void FENRO_RTM_FLOP_MGR::CollectFlops(int flop_range, int max_queue_size, int min_queue_size,
                                      std::vector<CDB_ATOM_NODE*>& atoms)
{
    if (m_domain == TDC_INCR_WNS_DOMAIN{})
    {
        walk_atoms(FENRO_DESIGN::Get()->get_atom_netlist(), [this](CDB_ATOM_NODE* atom) {
            if (keeps_record(atom))
                CreateFlop(atom);
        });
    }
    else if (const int index = domain_index(m_domain); index >= 0 || !uses_domain_cache())
    {
        if (atoms.empty())
            CollectAllFlops(atoms);
        const bool use_cache = uses_domain_cache();
        // Each task writes only its own element, so rejected atoms are set to null instead of
        // being erased, which would shift the others. Records are created afterwards in a plain
        // loop, since CreateFlop changes shared containers.
        m_arena.FenroParallelTask(
            [&](std::size_t i) {
                const CDB_ATOM_NODE* reg = atoms[i];
                if (m_skew_mode && m_device_family_code == 44 && FENRO_DESIGN::Get()->ComputeCellMode(reg) != 12)
                {
                    atoms[i] = nullptr;
                    return;
                }
                bool in_domain = false;
                if (use_cache)
                {
                    // The tasks only read the shared map. Filling a missing entry here, as
                    // GetFlopDomain does, would change the map while other tasks read it.
                    const auto found = domain_map().find(reg);
                    if (found == domain_map().end())
                        FENRO_INTERNAL_ERROR("iter != m_flop_domain_map.end()");
                    for (const std::uint32_t key : found->second)
                        in_domain = in_domain || static_cast<int>(key & 0xFFFFU) == index;
                }
                else
                    in_domain = m_tdb->ff_in_domain(reg, m_domain, false);
                if (!in_domain)
                    atoms[i] = nullptr;
            },
            atoms.size());
        for (CDB_ATOM_NODE* atom : atoms)
            if (atom)
                CreateFlop(atom);
    }
    const std::size_t slots = m_records.size();
    fenro_rtm_debug(1, "Collected %lu retime-able flops.", static_cast<unsigned long>(slots));
    m_queue_limit = queue_limit_for(slots, flop_range, max_queue_size, min_queue_size);
    fenro_rtm_debug(1, "Queue size set to %d.", m_queue_limit);
}

// Takes flop_range percent of the slots, capped by the maximum; the minimum is applied last and
// can exceed that cap, but never the slot count. With 2000 slots, a range of 10 and a maximum of
// 150, the share of 200 becomes 150. With 40 slots and a minimum of 50, the share of 4 is raised
// to 40.
int FENRO_RTM_FLOP_MGR::queue_limit_for(std::size_t slots, int flop_range, int max_queue_size, int min_queue_size)
{
    const double share = static_cast<double>(slots) * flop_range * PERCENT;
    int limit = static_cast<int>(std::min<double>(max_queue_size, share));
    if (limit < min_queue_size)
        limit = static_cast<int>(std::min<std::size_t>(slots, static_cast<std::size_t>(std::max(0, min_queue_size))));
    return limit;
}

// Returns null, and stores nothing, if the atom does not give a valid record. Otherwise the record
// takes a slot that the last full BuildQueue listed as free, or a new one at the end.
FENRO_RTM_FLOP* FENRO_RTM_FLOP_MGR::CreateFlop(CDB_ATOM_NODE* reg)
{
    std::uint32_t flags = FENRO_RTM_FLOP::MODIFIED;
    if (m_skew_mode && !m_skew_suppressed)
        flags |= FENRO_RTM_FLOP::SKEW_OPT;
    if (m_q_keyed)
        flags |= FENRO_RTM_FLOP::Q_KEYED;
    auto flop = std::make_unique<FENRO_RTM_FLOP>(reg, flags);
    flop->Refresh();
    if (!flop->is_valid())
        return nullptr;
    FENRO_RTM_FLOP* record = flop.get();
    m_atom_map[reg] = record;
    if (m_free_slots.empty())
    {
        m_records.push_back(std::move(flop));
        return record;
    }
    const unsigned slot = m_free_slots.back();
    m_free_slots.pop_back();
    if (m_records[slot])
    {
        if (!FENRO_RTM_FLOP::IsExpired(m_records[slot].get()))
            FENRO_INTERNAL_ERROR("FENRO_RTM_FLOP::IsExpired(flop_ptr)");
        // The old record moves to the garbage list instead of being destroyed, because the queue
        // or m_sorted may still point to it. RefreshFlops frees it after purging both.
        m_garbage.push_back(std::move(m_records[slot]));
    }
    m_records[slot] = std::move(flop);
    return record;
}

FENRO_RTM_FLOP* FENRO_RTM_FLOP_MGR::GetFlop(const CDB_ATOM_NODE* atom) const
{
    if (!atom || !atom->is_ff())
        return nullptr;
    const auto found = m_atom_map.find(atom);
    return found == m_atom_map.end() ? nullptr : found->second;
}

// The record stays in its slot, marked expired, so that pointers in the queue and m_sorted can
// still be tested. Only the map entry goes, which makes GetFlop return null for this atom.
void FENRO_RTM_FLOP_MGR::RemoveFlop(const CDB_ATOM_NODE* atom)
{
    m_modified_atoms.erase(const_cast<CDB_ATOM_NODE*>(atom));
    const auto found = m_atom_map.find(atom);
    if (found == m_atom_map.end())
        return;
    if (!found->second)
        FENRO_INTERNAL_ERROR("rtm_flop");
    found->second->set(FENRO_RTM_FLOP::EXPIRED, true);
    m_atom_map.erase(found);
}

void FENRO_RTM_FLOP_MGR::AddAtom(CDB_ATOM_NODE* atom)
{
    m_modified_atoms.insert(atom);
}

// Returns true if the queue was rebuilt. That happens after a successful move or once position
// reaches the last entry: with a queue length of 10, position 9 triggers it.
bool FENRO_RTM_FLOP_MGR::RefreshFlops(std::vector<FENRO_RTM_FLOP*>& queue, const FENRO_WNS_MAP& map, int position,
                                      bool map_changed, bool last_move_succeeded, int crit_range, bool extra)
{
    // Freeing waits until the garbage list exceeds the threshold; a negative threshold counts as
    // 0.
    if (m_garbage.size() > static_cast<std::size_t>(std::max(0, m_flop_free_threshold)))
    {
        // Queue and sorted list entries of expired records go first, so that nothing freed is read.
        std::erase_if(queue, [](const FENRO_RTM_FLOP* f) { return f && FENRO_RTM_FLOP::IsExpired(f); });
        m_sorted.remove_if([](const FENRO_RTM_FLOP* f) { return f && FENRO_RTM_FLOP::IsExpired(f); });
        for (std::unique_ptr<FENRO_RTM_FLOP>& record : m_records)
            if (record && FENRO_RTM_FLOP::IsExpired(record.get()))
                record.reset();
        m_garbage.clear();
    }
    if (last_move_succeeded && !m_modified_atoms.empty())
        fenro_rtm_debug(m_debug_level, "Found %lu modified atoms", static_cast<unsigned long>(m_modified_atoms.size()));
    // Modified atoms are handled before any costing, because RefreshFlopCost raises an internal
    // error for a record still marked modified. An atom without a live record goes to CreateFlop,
    // which keeps it only if it proves valid.
    for (CDB_ATOM_NODE* atom : m_modified_atoms)
    {
        FENRO_RTM_FLOP* flop = GetFlop(atom);
        if (flop && !FENRO_RTM_FLOP::IsExpired(flop))
        {
            flop->set(FENRO_RTM_FLOP::MODIFIED, true);
            flop->Refresh();
        }
        else
            CreateFlop(atom);
    }
    m_modified_atoms.clear();
    bool rebuilt = false;
    if (last_move_succeeded || position >= m_queue_length - 1)
    {
        fenro_rtm_debug(3, "Refreshing cost for all flops in design.");
        queue.clear();
        GetFlopList(queue, map, map_changed, crit_range, extra);
        rebuilt = true;
    }
    // This has to follow GetFlopList, which reads the changed flops and their fan-ins.
    if (!m_refresh_all)
        m_tdb->reset_changed_flop_window();
    return rebuilt;
}

// Chooses between a full and an incremental pass. A changed map, or m_refresh_all, costs every
// record and rebuilds the sorted list; otherwise only the flops reported as changed, and their
// fan-ins, are costed and merged into the existing list.
void FENRO_RTM_FLOP_MGR::GetFlopList(std::vector<FENRO_RTM_FLOP*>& queue, const FENRO_WNS_MAP& map, bool map_changed,
                                     int crit_range, bool extra)
{
    std::vector<FENRO_RTM_FLOP*> changed;
    bool incremental = false;
    if (!m_refresh_all && map_changed)
    {
        if (!extra)
            m_tdb->update_timing();
    }
    else
    {
        // A set, because a flop can be both changed itself and a fan-in of another; it then
        // carries both refresh flags but is costed once.
        std::set<FENRO_RTM_FLOP*> gathered;
        if (m_refresh_all)
        {
            for (const std::unique_ptr<FENRO_RTM_FLOP>& record : m_records)
                if (record && !FENRO_RTM_FLOP::IsExpired(record.get()) && record->is_valid())
                {
                    record->set(FENRO_RTM_FLOP::REFRESH_Q | FENRO_RTM_FLOP::REFRESH_INPUTS, true);
                    gathered.insert(record.get());
                }
        }
        else
        {
            if (const FENRO_FLOP_MAP* flops = m_tdb->get_changed_flops(false))
                MarkChangedFlops(*flops, gathered, false);
            if (const FENRO_FLOP_MAP* fanins = m_tdb->get_changed_flop_fanins(false, true))
                MarkChangedFlops(*fanins, gathered, true);
        }
        // Gathers the timing nodes whose slack the costs depend on, so that one call updates them
        // all before any cost is computed. The clock pin is left out.
        std::vector<TDB_NODE*> nodes;
        const TDB_NETLIST* netlist = m_tdb->get_timing_netlist();
        for (FENRO_RTM_FLOP* flop : gathered)
        {
            if (!netlist)
                break;
            if (flop->test(FENRO_RTM_FLOP::REFRESH_Q) && flop->m_q)
                if (TDB_NODE* node = netlist->get_tdb_node_from_oterm(flop->m_q))
                    nodes.push_back(node);
            if (!flop->test(FENRO_RTM_FLOP::REFRESH_INPUTS))
                continue;
            if (!netlist->get_cell_from_atom_id(flop->m_atom->get_id()))
                FENRO_INTERNAL_ERROR("cell != nullptr");
            for (const CDB_ATOM_ITERM* iterm : flop->m_atom->iterms())
            {
                TDB_NODE* node = netlist->get_tdb_node_from_iterm(iterm);
                if (!node)
                    continue;
                const unsigned slot = flop_pin_of_port_type(iterm);
                if (slot >= MAX_INPUT_PINS)
                    FENRO_INTERNAL_ERROR("pin_type < MAX_INPUT_PINS");
                if (slot != CLOCK)
                    nodes.push_back(node);
            }
        }
        if (!nodes.empty())
            sta_nodes_update_slack(nodes);
        if (!m_refresh_all)
        {
            changed.assign(gathered.begin(), gathered.end());
            incremental = true;
        }
    }
    std::vector<FENRO_RTM_FLOP*> targets;
    if (incremental)
        targets = changed;
    else
        for (const std::unique_ptr<FENRO_RTM_FLOP>& record : m_records)
            targets.push_back(record.get());
    const auto refresh = [&](std::size_t i) { RefreshFlopCost(targets[i], map, map_changed); };
    if (m_arena.is_multithreaded())
        m_arena.FenroParallelTask(refresh, targets.size());
    else
        for (std::size_t i = 0; i < targets.size(); ++i)
            refresh(i);
    BuildQueue(queue, incremental ? &changed : nullptr, crit_range);
}

// A changed flop needs its input side refreshed, whereas a fan-in of a changed flop needs its Q
// side refreshed, as q_side selects.
void FENRO_RTM_FLOP_MGR::MarkChangedFlops(const FENRO_FLOP_MAP& atoms, std::set<FENRO_RTM_FLOP*>& out,
                                          bool q_side) const
{
    for (const auto& [id, atom] : atoms)
    {
        FENRO_RTM_FLOP* flop = GetFlop(atom);
        if (!flop || FENRO_RTM_FLOP::IsExpired(flop) || !flop->is_valid())
            continue;
        flop->set(q_side ? FENRO_RTM_FLOP::REFRESH_Q : FENRO_RTM_FLOP::REFRESH_INPUTS, true);
        out.insert(flop);
    }
}

void FENRO_RTM_FLOP_MGR::RefreshFlopCost(FENRO_RTM_FLOP* flop, const FENRO_WNS_MAP& map, bool full) const
{
    if (full)
    {
        if (!flop || FENRO_RTM_FLOP::IsExpired(flop) || !flop->is_valid())
            return;
        if (!flop->m_q || !flop->m_q->has_fanout())
        {
            // Without fan-out on Q there is nothing to cost, so the record turns invalid and
            // BuildQueue passes over it.
            flop->set(FENRO_RTM_FLOP::VALID | FENRO_RTM_FLOP::COST_KNOWN, false);
            return;
        }
    }
    if (flop->is_modified())
        FENRO_INTERNAL_ERROR("!m_is_modified");
    if (full)
        flop->UpdateCost(map, true, true, false);
    else
        flop->UpdateCost(map, flop->test(FENRO_RTM_FLOP::REFRESH_INPUTS), flop->test(FENRO_RTM_FLOP::REFRESH_Q), false);
    flop->set(FENRO_RTM_FLOP::COST_KNOWN, true);
    // An incremental pass leaves the flags set, since BuildQueue uses them to find the outdated
    // entries in m_sorted.
    if (full)
        flop->set(FENRO_RTM_FLOP::REFRESH_Q | FENRO_RTM_FLOP::REFRESH_INPUTS, false);
}

// A crit_range of 0 or less switches the key test off. The imbalance must be strictly greater than
// the minimum LUT delay, so an equal value is rejected.
bool FENRO_RTM_FLOP_MGR::eligible(const FENRO_RTM_FLOP* flop, int crit_range) const
{
    return (crit_range <= 0 || flop->key() <= crit_range) && flop->imbalance() > m_min_lut_delay;
}

// Neither sort is stable, so records that the comparator treats as equal may come out in any
// order.
void FENRO_RTM_FLOP_MGR::sort_records(std::vector<FENRO_RTM_FLOP*>& records)
{
    if (records.size() < PARALLEL_SORT_SIZE)
        std::sort(records.begin(), records.end(), FENRO_RTM_FLOP_PTR_LT());
    else
        tbb::parallel_sort(records.begin(), records.end(), FENRO_RTM_FLOP_PTR_LT());
}

// Appends eligible records to the queue and returns how many were added. A null changed list means
// a full build, which also refreshes the free slots and m_sorted; otherwise the changed records
// are merged into m_sorted.
int FENRO_RTM_FLOP_MGR::BuildQueue(std::vector<FENRO_RTM_FLOP*>& queue, std::vector<FENRO_RTM_FLOP*>* changed,
                                   int crit_range)
{
    const std::size_t before = queue.size();
    if (!changed)
    {
        // The free slots are listed afresh, since slots expire without being noted anywhere else.
        // An invalid record that has not expired keeps its slot.
        m_free_slots.clear();
        for (std::size_t i = 0; i < m_records.size(); ++i)
        {
            FENRO_RTM_FLOP* flop = m_records[i].get();
            if (!flop || FENRO_RTM_FLOP::IsExpired(flop))
            {
                m_free_slots.push_back(static_cast<unsigned>(i));
                continue;
            }
            if (!flop->is_valid())
                continue;
            if (GetRtmDebugChannel().level() > 2)
                fenro_rtm_debug(3, "Flop: %d, Cost: %s", static_cast<int>(flop->m_atom->get_id()),
                                flop->GetCostText().c_str());
            if (eligible(flop, crit_range))
                queue.push_back(flop);
        }
        // Only the length is limited; the queue itself keeps all eligible records.
        m_queue_length = std::min(static_cast<int>(queue.size()), m_queue_limit);
        sort_records(queue);
        m_sorted.assign(queue.begin(), queue.end());
        return static_cast<int>(queue.size() - before);
    }
    sort_records(*changed);
    // Merge example: m_sorted holds A, B, C, and B now sorts before A. At A, B is inserted in
    // front and queued, then A is queued; the old entry of B still carries its refresh flag and is
    // erased; C is queued last, giving B, A, C.
    std::set<FENRO_RTM_FLOP*> inserted;
    auto next_changed = changed->begin();
    for (auto entry = m_sorted.begin(); entry != m_sorted.end();)
    {
        FENRO_RTM_FLOP* flop = *entry;
        // Changed records still carry a refresh flag here, so their old positions, which no longer
        // match their cost, are dropped.
        if (!flop || FENRO_RTM_FLOP::IsExpired(flop) || !flop->is_valid() ||
            flop->test(FENRO_RTM_FLOP::REFRESH_Q | FENRO_RTM_FLOP::REFRESH_INPUTS))
        {
            entry = m_sorted.erase(entry);
            continue;
        }
        for (; next_changed != changed->end() && FENRO_RTM_FLOP_PTR_LT()(*next_changed, flop); ++next_changed)
        {
            if (m_sorted.size() >= m_sorted.max_size())
                throw std::length_error("list too long");
            // The new entry goes in front of the current one, so the walk does not meet it again
            // and erase it for its refresh flag.
            m_sorted.insert(entry, *next_changed);
            inserted.insert(*next_changed);
            if (eligible(*next_changed, crit_range))
                queue.push_back(*next_changed);
        }
        if (eligible(flop, crit_range))
            queue.push_back(flop);
        ++entry;
    }
    for (FENRO_RTM_FLOP* flop : *changed)
    {
        // The flags can be cleared only now, because the walk above relied on them to recognise
        // old entries.
        flop->set(FENRO_RTM_FLOP::REFRESH_Q | FENRO_RTM_FLOP::REFRESH_INPUTS, false);
        // Records merged above were already tested and queued there, so the set keeps them from
        // being queued twice.
        if (!inserted.contains(flop) && eligible(flop, crit_range))
            queue.push_back(flop);
    }
    // An incremental build can shorten the length but not extend it; a full build sets it again
    // from m_queue_limit.
    m_queue_length = std::min(m_queue_length, static_cast<int>(queue.size()));
    return static_cast<int>(queue.size() - before);
}
