#pragma once
// The registers of one timing domain with negative slack, worst first, in the order incremental retiming
// tries them. Built once per domain pass from every register of the netlist; after each trial only the
// registers whose timing changed are taken out and merged back at their new place. A list with an
// id-to-position map keeps that proportional to the changed registers plus one walk of the list.

#include "host/timing/h/tdc_incr_domain.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <vector>

class CDB_ATOM_NODE;
class IRTM_FF;

// Worst slack first (an unknown slack last), then by atom id (an object without an atom after one with),
// then by address.
struct CMP_IRTM_FF_LT
{
    bool operator()(const IRTM_FF* a, const IRTM_FF* b) const;
};

class IRTM_FF_QUEUE
{
public:
    using LOOKUP = std::function<IRTM_FF*(CDB_ATOM_NODE*)>;
    using POSITION = std::list<IRTM_FF*>::iterator;

    explicit IRTM_FF_QUEUE(LOOKUP lookup);

    // Rebuilds the queue from the netlist's registers of the domain.
    void initialize(const TDC_INCR_WNS_DOMAIN& domain);
    // Refreshes the changed registers' slacks; after an accepted trial they also move to their new place.
    bool update(const std::vector<CDB_ATOM_NODE*>& changed, bool last_accepted);
    IRTM_FF* front() const { return m_ff_list.empty() ? nullptr : m_ff_list.front(); }
    POSITION begin() { return m_ff_list.begin(); }
    POSITION erase(POSITION position);
    std::size_t size() const { return m_ff_list.size(); }
    bool empty() const { return m_ff_list.empty(); }
    // The queue in order (for reports and tests).
    const std::list<IRTM_FF*>& entries() const { return m_ff_list; }

    // Sorts and lists the candidates: in parallel from this many on.
    static constexpr std::size_t PARALLEL_SORT_THRESHOLD = 500;
    static void sort_candidates(std::vector<IRTM_FF*>& candidates);

private:
    void cache_atom_domains(const CDB_ATOM_NODE* atom);
    bool in_domain(const CDB_ATOM_NODE* atom, int domain_index) const;
    void build_list();
    // Records the object's id -> position; an older entry of the same id leaves the list.
    void index(IRTM_FF* ff, POSITION position);
    POSITION remove(POSITION position);

    std::vector<IRTM_FF*> m_candidates;
    std::list<IRTM_FF*> m_ff_list;
    boost::unordered_flat_map<std::uint32_t, POSITION> m_ff_to_iter;
    std::vector<IRTM_FF*> m_changed;
    TDC_INCR_WNS_DOMAIN m_domain;
    LOOKUP m_lookup;
    bool m_cache_domains;
    // Domain key (first two clocks) -> index in insertion order; atom id -> indices of its domains. Built on
    // the first pass and never updated: later registers fall back to the timing facade.
    std::map<TDC_INCR_WNS_DOMAIN, std::uint16_t> m_domain_index;
    boost::unordered_flat_map<std::uint32_t, std::vector<std::uint16_t>> m_atom_domains;
};
