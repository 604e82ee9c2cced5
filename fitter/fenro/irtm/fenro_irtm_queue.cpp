/*
 * Keeps the failing registers of one clock domain in a list, worst slack first, with a map from
 * atom id to list position so that an entry can be removed without a search. initialize filters
 * the netlist, refreshes slacks and builds the list; after an accepted move, update takes out the
 * touched registers and merges back those that still fail. List and map must change together, so
 * insertions are registered through index and removals go through remove. The domain set by
 * initialize also decides membership in later updates.
 */
#include "fitter/fenro/h/fenro_irtm_queue.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "fitter/fenro/h/fenro_irtm_obj.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <utility>

namespace
{
// A register without a timed output (no fanout in any domain) or without a timed data input never queues.
bool has_timed_sides(const IRTM_FF& ff)
{
    for (const int slack : {ff.get_output_slack(), ff.data_input_slack()})
        if (slack == IRTM_SLACK_UNCONSTRAINED || slack == IRTM_SLACK_UNKNOWN)
            return false;
    return true;
}

int domain_wns(const TDC_INCR_WNS_DOMAIN& domain)
{
    const FENRO_WNS_MAP map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    const auto entry = map.find(domain);
    return entry == map.end() ? IRTM_SLACK_UNKNOWN : entry->second.first;
}
} // namespace

// Orders by slack with unknown last, for example -300, -50, unknown. Ties fall back to the atom id
// so that the result does not depend on input order. A null atom sorts after a real one, and
// objects with the same atom pointer are ordered by address.
bool CMP_IRTM_FF_LT::operator()(const IRTM_FF* a, const IRTM_FF* b) const
{
    const int sa = a->get_slack();
    const int sb = b->get_slack();
    if (sa != sb)
    {
        if (sb == IRTM_SLACK_UNKNOWN)
            return true;
        if (sa == IRTM_SLACK_UNKNOWN)
            return false;
        return sa < sb;
    }
    const CDB_ATOM_NODE* atom_a = a->get_atom();
    const CDB_ATOM_NODE* atom_b = b->get_atom();
    if (atom_a == atom_b)
        return std::less<const IRTM_FF*>()(a, b);
    if (atom_a == nullptr || atom_b == nullptr)
        return atom_b == nullptr;
    return atom_a->get_id() < atom_b->get_id();
}

IRTM_FF_QUEUE::IRTM_FF_QUEUE(LOOKUP lookup)
    : m_lookup(std::move(lookup)), m_cache_domains(FENRO_KEYS::IRTM_CACHE_DOMAIN.read())
{
}

void IRTM_FF_QUEUE::initialize(const TDC_INCR_WNS_DOMAIN& domain)
{
    m_ff_list.clear();
    m_ff_to_iter.clear();
    m_candidates.clear();
    m_changed.clear();
    m_domain = domain;
    const CDB_ATOM_NETLIST& netlist = *FENRO_DESIGN::Get()->get_atom_netlist();
    // The domain cache is filled only while its index is empty; later calls reuse it.
    const bool build_cache = m_cache_domains && m_domain_index.empty();
    std::vector<IRTM_FF*> objects;
    objects.reserve(netlist.size());
    for (CDB_ATOM_NODE* atom : netlist.nodes())
    {
        if (!atom->is_ff())
            continue;
        objects.push_back(m_lookup(atom));
        if (build_cache)
            cache_atom_domains(atom);
    }
    // An index of -1, from a disabled cache or a domain not in it, makes in_domain ask the timing
    // database.
    int domain_index = -1;
    if (m_cache_domains)
        if (const auto found = m_domain_index.find(domain); found != m_domain_index.end())
            domain_index = found->second;
    // Each iteration writes only its own slot, so no lock is needed. Rejected registers become
    // null instead of being erased, which keeps the indices stable during the loop.
    tbb::parallel_for(tbb::blocked_range<unsigned>(0, static_cast<unsigned>(objects.size())),
                      [&](const tbb::blocked_range<unsigned>& range) {
                          for (unsigned i = range.begin(); i != range.end(); ++i)
                              if (objects[i] != nullptr && !in_domain(objects[i]->get_atom(), domain_index))
                                  objects[i] = nullptr;
                      });
    for (IRTM_FF* ff : objects)
    {
        if (ff == nullptr)
            continue;
        // Slacks must be fresh before the tests below read them. Marks left from earlier moves are
        // cleared even on registers that do not become candidates.
        ff->update_slacks(true);
        ff->set_last_accepted_kind(IRTM_MOVE_KIND::NONE);
        ff->set_requested_kind(IRTM_MOVE_KIND::NONE);
        ff->set_hold_flag(false);
        if (has_timed_sides(*ff) && ff->get_slack() < 0 && !ff->is_bypassed())
            m_candidates.push_back(ff);
    }
    fenro_debug_printf("Rtm domain {%d %d} : wns=%d num_ffs=%zu", domain.launch_clock, domain.latch_clock,
                       domain_wns(domain), m_candidates.size());
    build_list();
}

// Stores an atom's domains as small indices. An atom may be cached only once; a second entry for
// the same id is an internal error.
void IRTM_FF_QUEUE::cache_atom_domains(const CDB_ATOM_NODE* atom)
{
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
    FENRO_DESIGN::Get()->get_tdb()->get_atom_domains(atom, domains);
    if (domains.empty())
        return;
    const auto [entry, inserted] = m_atom_domains.try_emplace(atom->get_id());
    if (!inserted)
        FENRO_INTERNAL_ERROR("iter.second");
    for (const TDC_INCR_WNS_DOMAIN& domain : domains)
    {
        if (domain.src_clock == -1 && domain.dst_clock == -1)
            continue;
        // The size is read before the insertion, so new domains are numbered 0, 1, 2 and so on,
        // while a known domain keeps its number.
        const auto [index, added] =
            m_domain_index.try_emplace(domain, static_cast<std::uint16_t>(m_domain_index.size()));
        entry->second.push_back(index->second);
    }
}

// An atom absent from the cache is checked in the timing database; one that is present is judged
// by its cached list alone.
bool IRTM_FF_QUEUE::in_domain(const CDB_ATOM_NODE* atom, int domain_index) const
{
    if (m_cache_domains && domain_index != -1)
        if (const auto found = m_atom_domains.find(atom->get_id()); found != m_atom_domains.end())
            return std::find(found->second.begin(), found->second.end(), domain_index) != found->second.end();
    return FENRO_DESIGN::Get()->get_tdb()->ff_in_domain(atom, m_domain, false);
}

void IRTM_FF_QUEUE::sort_candidates(std::vector<IRTM_FF*>& candidates)
{
    if (candidates.size() >= PARALLEL_SORT_THRESHOLD)
        tbb::parallel_sort(candidates.begin(), candidates.end(), CMP_IRTM_FF_LT());
    else
        std::sort(candidates.begin(), candidates.end(), CMP_IRTM_FF_LT());
}

// Records where a register was just inserted. If its id is already mapped, the older list entry is
// erased, so each id has at most one position.
void IRTM_FF_QUEUE::index(IRTM_FF* ff, POSITION position)
{
    if (ff->is_deleted())
        FENRO_INTERNAL_ERROR("!ff->is_deleted()");
    if (ff->atom_id() != ff->get_atom()->get_id())
        FENRO_INTERNAL_ERROR("id == ff->get_atom()->get_id()");
    const auto [entry, inserted] = m_ff_to_iter.try_emplace(ff->atom_id(), position);
    if (!inserted)
    {
        m_ff_list.erase(entry->second);
        entry->second = position;
    }
}

void IRTM_FF_QUEUE::build_list()
{
    m_ff_list.clear();
    m_ff_to_iter.clear();
    sort_candidates(m_candidates);
    for (IRTM_FF* ff : m_candidates)
        index(ff, m_ff_list.insert(m_ff_list.end(), ff));
    m_candidates.clear();
    if (!m_ff_list.empty())
        fenro_debug_printf("QUEUE size: %zu min: %d  max: %d", m_ff_list.size(), m_ff_list.front()->get_slack(),
                           m_ff_list.back()->get_slack());
}

// A deleted register has lost its atom, so the id comparison is skipped and the stored id finds
// its map entry. The returned position follows the removed one, which lets a scan continue.
IRTM_FF_QUEUE::POSITION IRTM_FF_QUEUE::remove(POSITION position)
{
    const IRTM_FF* ff = *position;
    if (!ff->is_deleted() && ff->atom_id() != ff->get_atom()->get_id())
        FENRO_INTERNAL_ERROR("0");
    const auto entry = m_ff_to_iter.find(ff->atom_id());
    if (entry == m_ff_to_iter.end())
        FENRO_INTERNAL_ERROR("fi != m_ff_to_iter.end()");
    if (entry->second != position)
        FENRO_INTERNAL_ERROR("old_iter == iter");
    m_ff_to_iter.erase(entry);
    return m_ff_list.erase(position);
}

IRTM_FF_QUEUE::POSITION IRTM_FF_QUEUE::erase(POSITION position)
{
    if (position == m_ff_list.end())
        FENRO_INTERNAL_ERROR("iter != m_ff_list.end()");
    return remove(position);
}

// Refreshes the slacks of changed registers. Unless the last move was accepted, nothing leaves or
// enters the list and its order stays as it was.
bool IRTM_FF_QUEUE::update(const std::vector<CDB_ATOM_NODE*>& changed, bool last_accepted)
{
    m_changed.clear();
    int refreshed = 0;
    const FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    for (CDB_ATOM_NODE* atom : changed)
    {
        if (!atom->is_ff())
            continue;
        IRTM_FF* ff = m_lookup(atom);
        // Removal comes before the deleted, bypassed and slack tests, so a register that no longer
        // qualifies does not keep its old entry.
        if (last_accepted)
            if (const auto entry = m_ff_to_iter.find(atom->get_id()); entry != m_ff_to_iter.end())
                erase(entry->second);
        if (ff == nullptr || ff->is_deleted() || ff->is_bypassed())
            continue;
        ff->update_slacks(true);
        ++refreshed;
        if (!has_timed_sides(*ff) || ff->get_slack() >= 0)
            continue;
        if (last_accepted && tdb.ff_in_domain(atom, m_domain, false))
            m_changed.push_back(ff);
    }
    // Sorting the changed registers lets a single forward pass place them all.
    std::sort(m_changed.begin(), m_changed.end(), CMP_IRTM_FF_LT());
    POSITION c = m_ff_list.begin();
    std::size_t i = 0;
    int compared = 0;
    // With -300 and -100 in the list, a changed -200 passes the first and goes in before the
    // second; an equal slack goes after the existing entry. Deleted or bypassed entries met on the
    // way are dropped, but the scan stops once the changed registers are placed.
    while (i < m_changed.size())
    {
        if (c == m_ff_list.end())
        {
            index(m_changed[i], m_ff_list.insert(c, m_changed[i]));
            ++i;
        }
        else if ((*c)->is_deleted() || (*c)->is_bypassed())
            c = remove(c);
        else
        {
            if (m_changed[i]->get_slack() < (*c)->get_slack())
            {
                // The position c stays on the same entry, since the next changed register may
                // belong before it too.
                index(m_changed[i], m_ff_list.insert(c, m_changed[i]));
                ++i;
            }
            else
                ++c;
            ++compared;
        }
    }
    fenro_debug_printf("QUEUE changed: %d compared: %d/%zu", refreshed, compared, m_ff_list.size());
    return true;
}
