#pragma once
// The function under division for one resynthesis candidate, and the computed table that memoises the
// recursive cover computation on (lower bound, upper bound) pairs.

#include "host/bdd/h/bdd_qbdd.h"

#include <memory>
#include <vector>

// The function being divided: an interval between two bounds and the current cover inside it.
struct FENRO_DIV_FUNCTION
{
    BDD_QBDD m_lower; // the cover must contain it
    BDD_QBDD m_upper; // the cover must lie inside it
    BDD_QBDD m_cover;
    std::vector<int> m_support; // the cover's variables
    int m_literals = 0;
};

// One slot of the computed table: a key pair and the cover computed for it.
struct FENRO_DIV_CACHE_ENTRY
{
    BDD_QBDD m_lower;
    BDD_QBDD m_upper;
    BDD_QBDD m_cover;
    int m_literals = 0;
    int m_cubes = 0;
};

class FENRO_DIV
{
public:
    // A prime, so that handle patterns spread over the slots.
    static constexpr int CACHE_SLOTS = 9973;

    // Every slot starts as the pair (false, true), whose cover is false with no cubes and no literals: the
    // table needs no empty marker. The manager is not owned and must outlive the object.
    explicit FENRO_DIV(BDD_QBDD_MGR* mgr);
    FENRO_DIV(const FENRO_DIV&) = delete;
    FENRO_DIV& operator=(const FENRO_DIV&) = delete;
    ~FENRO_DIV();

    // The slot of a key pair, always in [0, CACHE_SLOTS).
    static int cache_slot(const BDD_QBDD& lower, const BDD_QBDD& upper);
    // On a hit, the stored cover and its counts.
    bool lookup(const BDD_QBDD& lower, const BDD_QBDD& upper, BDD_QBDD& cover, int& cubes, int& literals) const;
    // Direct-mapped: the pair replaces whatever its slot held.
    void store(const BDD_QBDD& lower, const BDD_QBDD& upper, const BDD_QBDD& cover, int literals, int cubes);
    const FENRO_DIV_CACHE_ENTRY& cache_entry(int slot) const { return m_cache[static_cast<std::size_t>(slot)]; }

    // A sum-of-products cover of the interval [lower, upper] with its cube and literal counts, memoised in
    // the table (every miss ends in a store, also for the terminal cases).
    BDD_QBDD compute_cover(const BDD_QBDD& lower, const BDD_QBDD& upper, int& cubes, int& literals);
    // The literals saved if `divisor` fed the function as the new variable `var`; `support_size` (may be null)
    // receives the variable count of the cover that would result.
    int division_gain(const BDD_QBDD& divisor, int var, int* support_size);
    // Re-expresses the function with the new variable `var` standing for `divisor`.
    void divide(const BDD_QBDD& divisor, int var);
    // Sets both bounds to `function` and covers it.
    void set_function(const BDD_QBDD& function);
    int hits() const { return m_hits; }
    int lookups() const { return m_lookups; }

    BDD_QBDD_MGR* mgr() const { return m_mgr; }
    FENRO_DIV_FUNCTION& function() { return *m_function; }
    BDD_QBDD get_cover() const { return m_function->m_cover; }

private:
    std::unique_ptr<FENRO_DIV_CACHE_ENTRY[]> m_cache;
    BDD_QBDD_MGR* m_mgr;
    std::unique_ptr<FENRO_DIV_FUNCTION> m_function;
    int m_hits = 0;
    int m_lookups = 0;
};
