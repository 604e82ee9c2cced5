#include "fitter/fenro/h/fenro_div.h"

FENRO_DIV::FENRO_DIV(BDD_QBDD_MGR* mgr)
    : m_cache(std::make_unique<FENRO_DIV_CACHE_ENTRY[]>(CACHE_SLOTS)), m_mgr(mgr),
      m_function(std::make_unique<FENRO_DIV_FUNCTION>())
{
    const BDD_QBDD false_bdd = mgr->false_bdd();
    const BDD_QBDD true_bdd = mgr->true_bdd();
    for (int slot = 0; slot < CACHE_SLOTS; ++slot)
    {
        FENRO_DIV_CACHE_ENTRY& entry = m_cache[static_cast<std::size_t>(slot)];
        entry.m_lower = false_bdd;
        entry.m_upper = true_bdd;
        entry.m_cover = false_bdd;
    }
}

// Every BDD held here is released before the manager goes: the slots' first, then the function record's.
FENRO_DIV::~FENRO_DIV()
{
    m_cache.reset();
    m_function.reset();
}

int FENRO_DIV::cache_slot(const BDD_QBDD& lower, const BDD_QBDD& upper)
{
    // Unsigned, so that large handles wrap instead of overflowing.
    const unsigned hash =
        (static_cast<unsigned>(lower.node_handle()) * 97U) ^ static_cast<unsigned>(upper.node_handle());
    return static_cast<int>(hash % static_cast<unsigned>(CACHE_SLOTS));
}

bool FENRO_DIV::lookup(const BDD_QBDD& lower, const BDD_QBDD& upper, BDD_QBDD& cover, int& cubes, int& literals) const
{
    const FENRO_DIV_CACHE_ENTRY& entry = m_cache[static_cast<std::size_t>(cache_slot(lower, upper))];
    if (!(entry.m_lower == lower) || !(entry.m_upper == upper))
        return false;
    cover = entry.m_cover;
    cubes = entry.m_cubes;
    literals = entry.m_literals;
    return true;
}

void FENRO_DIV::store(const BDD_QBDD& lower, const BDD_QBDD& upper, const BDD_QBDD& cover, int literals, int cubes)
{
    FENRO_DIV_CACHE_ENTRY& entry = m_cache[static_cast<std::size_t>(cache_slot(lower, upper))];
    entry.m_lower = lower;
    entry.m_upper = upper;
    entry.m_cover = cover;
    entry.m_literals = literals;
    entry.m_cubes = cubes;
}
