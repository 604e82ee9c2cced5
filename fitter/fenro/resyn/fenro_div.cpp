/*
 * Finds covers of Boolean functions held as BDD intervals and measures how many literals are saved
 * when a variable stands in for a divisor. set_function() loads the shared function record and
 * must come first; division_gain() then rates a divisor without altering that record, and divide()
 * applies one and makes the result the new baseline. All three rest on compute_cover(), which
 * splits an interval on its top variable, recurses, and remembers results in a fixed-size cache
 * where a newer entry replaces the one in its slot.
 */
#include "fitter/fenro/h/fenro_div.h"

#include <climits>
#include <utility>

// Slots are never blank: each starts as the interval false to true with cover false, the cover
// compute_cover() gives it, so lookup() needs no valid flag. The manager is not owned and has to
// outlive this object.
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

// Handles 3 and 5 give 3 * 97 = 291, then 291 ^ 5 = 294, reduced modulo CACHE_SLOTS. Different
// intervals can share a slot, which is why lookup() compares both bounds.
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

// Takes literals before cubes, the reverse of lookup(); both are ints, so a swap would compile
// unnoticed.
void FENRO_DIV::store(const BDD_QBDD& lower, const BDD_QBDD& upper, const BDD_QBDD& cover, int literals, int cubes)
{
    FENRO_DIV_CACHE_ENTRY& entry = m_cache[static_cast<std::size_t>(cache_slot(lower, upper))];
    entry.m_lower = lower;
    entry.m_upper = upper;
    entry.m_cover = cover;
    entry.m_literals = literals;
    entry.m_cubes = cubes;
}

namespace
{

// Level of a BDD's top variable; constants sit below every variable (the order is the index order).
int bdd_top_level(const BDD_QBDD& bdd)
{
    const int var = bdd.variable();
    return var < 0 ? INT_MAX : var;
}

// The cofactors of `bound` by variable `var`: its children when `var` is its top variable, else itself twice.
std::pair<BDD_QBDD, BDD_QBDD> top_cofactors(const BDD_QBDD& bound, int var)
{
    // var must not lie below bound's own top variable, or returning bound twice would hide a real
    // dependence on var.
    if (bound.variable() == var)
        return {bound.low_child(), bound.high_child()};
    return {bound, bound};
}

} // namespace

// Requires lower to imply upper; the result then lies between them. This also ensures that, past
// the two constant cases, at least one bound has a variable to split on.
BDD_QBDD FENRO_DIV::compute_cover(const BDD_QBDD& lower, const BDD_QBDD& upper, int& cubes, int& literals)
{
    ++m_lookups;
    BDD_QBDD cover;
    if (lookup(lower, upper, cover, cubes, literals))
    {
        ++m_hits;
        return cover;
    }
    if (lower.is_false())
    {
        cover = m_mgr->false_bdd();
        cubes = 0;
        literals = 0;
    }
    else if (upper.is_true())
    {
        cover = m_mgr->true_bdd();
        cubes = 1;
        literals = 0;
    }
    else
    {
        const int var = bdd_top_level(upper) < bdd_top_level(lower) ? upper.variable() : lower.variable();
        const auto [lower0, lower1] = top_cofactors(lower, var);
        const auto [upper0, upper1] = top_cofactors(upper, var);
        const BDD_QBDD either = lower0 | lower1;
        const BDD_QBDD both = upper0 & upper1;
        // True when either implies both, so one cover serves both values of var and var drops out.
        // With lower = a & b, upper = b and a on top, both come to b and the cover is b.
        if ((either | both) == both)
            cover = compute_cover(either, both, cubes, literals);
        else
        {
            int cubes0 = 0;
            int literals0 = 0;
            int cubes1 = 0;
            int literals1 = 0;
            const BDD_QBDD cover0 = compute_cover(lower0, upper0, cubes0, literals0);
            const BDD_QBDD cover1 = compute_cover(lower1, upper1, cubes1, literals1);
            cover = m_mgr->ite(m_mgr->ithvar(var), cover1, cover0);
            cubes = cubes0 + cubes1;
            const BDD_QBDD joined = cover0 | cover1;
            // var adds a literal to each cube that needs it; when one side's cover contains the
            // other, the contained side's cubes need none. For !a | b split on a, cover0 is true
            // with one cube and cover1 is b, giving 0 + 1 + 1 = 2.
            literals = literals0 + literals1 +
                       (joined == cover0   ? cubes0
                        : joined == cover1 ? cubes1
                                           : cubes0 + cubes1);
        }
    }
    store(lower, upper, cover, literals, cubes);
    return cover;
}

namespace
{

// The interval of the function with `var` standing for `divisor`: where var equals the divisor the
// function is unchanged, elsewhere anything goes.
std::pair<BDD_QBDD, BDD_QBDD> divided_bounds(const FENRO_DIV_FUNCTION& function, const BDD_QBDD_MGR& mgr,
                                             const BDD_QBDD& divisor, int var)
{
    const BDD_QBDD y = mgr.ithvar(var);
    return {function.m_lower & !(y ^ divisor), function.m_upper | (y ^ divisor)};
}

} // namespace

// Positive when the divided form has fewer literals; the divisor's own are not charged. For a & b
// with divisor a & b and var y ordered after them, the cover is y and the gain is 2 - 1 = 1.
int FENRO_DIV::division_gain(const BDD_QBDD& divisor, int var, int* support_size)
{
    const auto [lower, upper] = divided_bounds(*m_function, *m_mgr, divisor, var);
    int cubes = 0;
    int literals = 0;
    const BDD_QBDD cover = compute_cover(lower, upper, cubes, literals);
    if (support_size != nullptr)
    {
        std::vector<int> support;
        m_mgr->build_support(cover, support);
        *support_size = static_cast<int>(support.size());
    }
    return m_function->m_literals - literals;
}

void FENRO_DIV::divide(const BDD_QBDD& divisor, int var)
{
    auto [lower, upper] = divided_bounds(*m_function, *m_mgr, divisor, var);
    // Drops each old support variable the interval allows: exist() raises lower, forall() lowers
    // upper, and the pair is kept only while lower still implies upper. Each success narrows the
    // room for the next, so the order matters.
    for (const int v : m_function->m_support)
    {
        BDD_QBDD exist = m_mgr->exist(lower, v);
        BDD_QBDD forall = m_mgr->forall(upper, v);
        if ((exist | forall) == forall)
        {
            lower = std::move(exist);
            upper = std::move(forall);
        }
    }
    int cubes = 0;
    m_function->m_cover = compute_cover(lower, upper, cubes, m_function->m_literals);
    m_mgr->build_support(m_function->m_cover, m_function->m_support);
    // Large bounds slow every later cover: the cover itself is an exact, smaller interval.
    constexpr int MAX_BOUND_NODES = 256;
    if (m_mgr->node_count(lower) >= MAX_BOUND_NODES || m_mgr->node_count(upper) >= MAX_BOUND_NODES)
        lower = upper = m_function->m_cover;
    m_function->m_lower = std::move(lower);
    m_function->m_upper = std::move(upper);
}

// Equal bounds leave no freedom, so the cover is the function itself and its literal count becomes
// the baseline for division_gain().
void FENRO_DIV::set_function(const BDD_QBDD& function)
{
    m_function->m_lower = function;
    m_function->m_upper = function;
    int cubes = 0;
    m_function->m_cover = compute_cover(function, function, cubes, m_function->m_literals);
    m_mgr->build_support(m_function->m_cover, m_function->m_support);
}
