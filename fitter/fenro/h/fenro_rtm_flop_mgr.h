#pragma once
// The flop records of one retiming or skew algorithm object: it makes and frees them, maps atoms to them,
// keeps them current as the netlist and timing change, and builds the queue (the critical records, most
// critical first) that the algorithm walks. Also the process-wide cache of register timing domains that
// every manager consults.

#include "fitter/fenro/h/fenro_multithreading.h"
#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/timing/h/tdc_incr_domain.h"

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

class FENRO_RTM_FLOP_MGR
{
public:
    // `min_lut_delay`: records whose imbalance does not exceed it are never queued.
    FENRO_RTM_FLOP_MGR(const TDC_INCR_WNS_DOMAIN& domain, int debug_level, int min_lut_delay, bool skew_mode);
    // Frees the records still held (Reset frees them at the end of a run).
    ~FENRO_RTM_FLOP_MGR();
    FENRO_RTM_FLOP_MGR(const FENRO_RTM_FLOP_MGR&) = delete;
    FENRO_RTM_FLOP_MGR& operator=(const FENRO_RTM_FLOP_MGR&) = delete;

    // One-time setup per run: the pending register domains, the three flags, the facade's changed-register
    // tracking.
    void Initialize(bool skew_suppressed, bool q_keyed, bool refresh_all);
    // Frees every record and empties everything; unless `keep_tracking`, switches the tracking off again.
    void Reset(bool keep_tracking);

    // Creates the records of the domain's registers and sets the queue limit: the smaller of
    // `max_queue_size` and flop_range percent of the record slots, raised to the slots capped at
    // `min_queue_size` when below that.
    void CollectFlops(int flop_range, int max_queue_size, int min_queue_size, std::vector<CDB_ATOM_NODE*>& atoms);
    // Appends every register that may carry a record, in netlist order.
    void CollectAllFlops(std::vector<CDB_ATOM_NODE*>& out) const;
    // The queue limit rule of CollectFlops for `slots` record slots.
    static int queue_limit_for(std::size_t slots, int flop_range, int max_queue_size, int min_queue_size);
    // A new record for a valid register, else null.
    FENRO_RTM_FLOP* CreateFlop(CDB_ATOM_NODE* reg);
    // Null for non-registers and atoms without a record.
    FENRO_RTM_FLOP* GetFlop(const CDB_ATOM_NODE* atom) const;
    // Expires the atom's record and forgets it.
    void RemoveFlop(const CDB_ATOM_NODE* atom);
    // The register changed: its record is refreshed (or made) on the next RefreshFlops.
    void AddAtom(CDB_ATOM_NODE* atom);
    // The cached domain id of a register, -1 for none.
    int GetFlopDomain(const CDB_ATOM_NODE* reg) const;

    // Keeps the records current; rebuilds the queue (true) after a successful move or when the walk reached
    // the queue's end.
    bool RefreshFlops(std::vector<FENRO_RTM_FLOP*>& queue, const FENRO_WNS_MAP& map, int position, bool map_changed,
                      bool last_move_succeeded, int crit_range, bool extra);
    void GetFlopList(std::vector<FENRO_RTM_FLOP*>& queue, const FENRO_WNS_MAP& map, bool map_changed, int crit_range,
                     bool extra);
    void MarkChangedFlops(const FENRO_FLOP_MAP& atoms, std::set<FENRO_RTM_FLOP*>& out, bool q_side) const;
    void RefreshFlopCost(FENRO_RTM_FLOP* flop, const FENRO_WNS_MAP& map, bool full) const;
    // Sorts and filters records into the queue: all records (`changed` null) or the changed ones merged
    // into the kept sorted list. Returns the number queued.
    int BuildQueue(std::vector<FENRO_RTM_FLOP*>& queue, std::vector<FENRO_RTM_FLOP*>* changed, int crit_range);

    int queue_length() const { return m_queue_length; }
    int queue_limit() const { return m_queue_limit; }
    int record_slots() const { return static_cast<int>(m_records.size()); }
    const std::set<CDB_ATOM_NODE*, FENRO_ATOM_ID_LESS>& modified_atoms() const { return m_modified_atoms; }

    // ---- the process-wide register domain cache ----
    static void SetFlopDomainCache(bool enabled);
    static bool flop_domain_cache_enabled();
    // Computes and caches (once per register) its domain keys, (r << 16) | pair id; returns r, the register's
    // 16-bit domain id (0xFFFF: none).
    static int CacheFlopDomainKeys(const CDB_ATOM_NODE* reg, bool propagate);
    // The cached keys of a register; null when it has none.
    static const std::vector<std::uint32_t>* cached_domain_keys(const CDB_ATOM_NODE* reg);
    // The register was made or deleted (the netlist observers).
    static void note_register_created(const CDB_ATOM_NODE* reg);
    static void forget_register(const CDB_ATOM_NODE* reg);
    // The design's netlist goes away: its registers leave the cache, which stays on or off as it was.
    static void forget_all_registers();

private:
    using DOMAIN_KEY_MAP = std::unordered_map<const CDB_ATOM_NODE*, std::vector<std::uint32_t>>;
    // The domain keys of the pending registers, or of every register when none is cached yet.
    void SetUpDomainKeys() const;
    // The cache is on and the load-time switch lets the collection use it; otherwise the timing facade
    // tells each register's domains.
    static bool uses_domain_cache();
    // The index of a domain in the process-wide table; -1 when it has none.
    static int domain_index(const TDC_INCR_WNS_DOMAIN& domain);
    static const DOMAIN_KEY_MAP& domain_map();
    bool eligible(const FENRO_RTM_FLOP* flop, int crit_range) const;
    bool keeps_record(const CDB_ATOM_NODE* reg) const;
    static void sort_records(std::vector<FENRO_RTM_FLOP*>& records);

    FENRO_MULTITHREADING m_arena;
    std::unordered_map<const CDB_ATOM_NODE*, FENRO_RTM_FLOP*> m_atom_map;
    std::set<CDB_ATOM_NODE*, FENRO_ATOM_ID_LESS> m_modified_atoms;
    std::vector<std::unique_ptr<FENRO_RTM_FLOP>> m_records;
    std::vector<unsigned> m_free_slots;
    std::vector<std::unique_ptr<FENRO_RTM_FLOP>> m_garbage;
    std::list<FENRO_RTM_FLOP*> m_sorted;
    int m_device_family_code;
    FENRO_TDB_API* m_tdb;
    int m_debug_level;
    int m_min_lut_delay;
    TDC_INCR_WNS_DOMAIN m_domain;
    bool m_initialized = false;
    int m_flop_free_threshold;
    int m_queue_length = 0;
    int m_queue_limit = 0;
    bool m_refresh_all = false;
    bool m_q_keyed = false;
    bool m_skew_mode;
    bool m_skew_suppressed = false;
};
