/*
 * Keeps one shared cache that maps registers to packed clock-domain keys, so that collecting flops
 * for a domain needs no timing query per register. SetUpDomainKeys fills it ahead of a collection,
 * and CacheFlopDomainKeys works out the keys of one register from the timing data. A key holds the
 * index of a source/destination clock pair in its low 16 bits and a launch clock in its high 16
 * bits. Switching the cache on or off also empties it.
 */
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"

#include <map>
#include <utility>

namespace
{

// Marks a missing launch clock and doubles as the mask that keeps a clock number within its 16-bit
// half of a key.
constexpr std::uint32_t NO_DOMAIN = 0xFFFF;

// Shared by every manager and the skew optimiser; used from the algorithm thread only.
struct DOMAIN_CACHE
{
    bool enabled = false;
    // Indexes start at 1, so a low half of 0 in a key matches no clock pair.
    std::map<std::pair<int, int>, int> index_of_pair;
    std::unordered_map<const CDB_ATOM_NODE*, std::vector<std::uint32_t>> keys_of_register;
    std::set<const CDB_ATOM_NODE*, FENRO_ATOM_ID_LESS> pending;
};

DOMAIN_CACHE& cache()
{
    static DOMAIN_CACHE instance;
    return instance;
}

} // namespace

void FENRO_RTM_FLOP_MGR::SetFlopDomainCache(bool enabled)
{
    cache().enabled = enabled;
    forget_all_registers();
}

void FENRO_RTM_FLOP_MGR::forget_all_registers()
{
    DOMAIN_CACHE& c = cache();
    c.index_of_pair.clear();
    c.keys_of_register.clear();
    c.pending.clear();
}

bool FENRO_RTM_FLOP_MGR::flop_domain_cache_enabled()
{
    return cache().enabled;
}

const FENRO_RTM_FLOP_MGR::DOMAIN_KEY_MAP& FENRO_RTM_FLOP_MGR::domain_map()
{
    return cache().keys_of_register;
}

// Returns -1 for a pair that no register has brought into the table; with the cache in use,
// CollectFlops then creates no records.
int FENRO_RTM_FLOP_MGR::domain_index(const TDC_INCR_WNS_DOMAIN& domain)
{
    const auto& table = cache().index_of_pair;
    const auto found = table.find({domain.src_clock, domain.dst_clock});
    return found == table.end() ? -1 : found->second;
}

const std::vector<std::uint32_t>* FENRO_RTM_FLOP_MGR::cached_domain_keys(const CDB_ATOM_NODE* reg)
{
    const auto found = cache().keys_of_register.find(reg);
    return found == cache().keys_of_register.end() ? nullptr : &found->second;
}

void FENRO_RTM_FLOP_MGR::note_register_created(const CDB_ATOM_NODE* reg)
{
    cache().pending.insert(reg);
}

void FENRO_RTM_FLOP_MGR::forget_register(const CDB_ATOM_NODE* reg)
{
    cache().keys_of_register.erase(reg);
    cache().pending.erase(reg);
}

void FENRO_RTM_FLOP_MGR::SetUpDomainKeys() const
{
    DOMAIN_CACHE& c = cache();
    for (const CDB_ATOM_NODE* reg : c.pending)
        CacheFlopDomainKeys(reg, false);
    c.pending.clear();
    // Every register the collection may ask about gets its keys, not only those of an empty cache: a
    // register made while no retiming run listened would otherwise have none.
    std::vector<CDB_ATOM_NODE*> registers;
    CollectAllFlops(registers);
    for (const CDB_ATOM_NODE* reg : registers)
        if (!c.keys_of_register.contains(reg))
            CacheFlopDomainKeys(reg, false);
}

// Returns the launch clock, with NO_DOMAIN (65535) for none; GetFlopDomain turns that into -1.
int FENRO_RTM_FLOP_MGR::CacheFlopDomainKeys(const CDB_ATOM_NODE* reg, bool propagate)
{
    DOMAIN_CACHE& c = cache();
    FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    std::uint32_t r = NO_DOMAIN;
    const TDB_NETLIST* netlist = tdb->get_timing_netlist();
    const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_OPORT_Q);
    if (const TDB_NODE* node = (netlist && q) ? netlist->get_tdb_node_from_oterm(q) : nullptr)
    {
        // The first entry with a real clock pair decides the launch clock; later entries are not
        // looked at.
        for (const auto& [key, values] : sta_get_node_wns_map(node, propagate))
        {
            if (key.src_clock == -1 && key.dst_clock == -1)
                continue;
            r = key.launch_clock >= 0 ? static_cast<std::uint32_t>(key.launch_clock) & NO_DOMAIN : NO_DOMAIN;
            break;
        }
    }
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
    tdb->get_atom_domains(reg, domains);
    std::vector<std::uint32_t> keys;
    std::set<std::pair<int, int>> seen;
    for (const TDC_INCR_WNS_DOMAIN& domain : domains)
    {
        const std::pair<int, int> pair{domain.src_clock, domain.dst_clock};
        if (pair == std::pair<int, int>{-1, -1} || !seen.insert(pair).second)
            continue;
        // A known pair keeps its index. A new one gets the table size plus one, computed before
        // the insertion.
        const auto [entry, added] = c.index_of_pair.emplace(pair, static_cast<int>(c.index_of_pair.size()) + 1);
        // Pair index 3 with launch clock 2 gives 3 | (2 << 16) = 0x20003.
        keys.push_back(static_cast<std::uint32_t>(entry->second) | (r << 16));
    }
    // A register without a usable pair still gets one key, so that its launch clock is kept and
    // CollectFlops finds an entry for it.
    if (keys.empty())
        keys.push_back(r << 16);
    // An existing entry is left as it is, so new keys take effect only after forget_register or a
    // full clear.
    c.keys_of_register.emplace(reg, std::move(keys));
    return static_cast<int>(r);
}

int FENRO_RTM_FLOP_MGR::GetFlopDomain(const CDB_ATOM_NODE* reg) const
{
    const auto& keys = cache().keys_of_register;
    std::uint32_t r = NO_DOMAIN;
    // The keys of one register share the same high half, so the last one serves as well as any
    // other.
    if (const auto found = keys.find(reg); found != keys.end() && !found->second.empty())
        r = found->second.back() >> 16;
    else
        r = static_cast<std::uint32_t>(CacheFlopDomainKeys(reg, false));
    return r == NO_DOMAIN ? -1 : static_cast<int>(r);
}
