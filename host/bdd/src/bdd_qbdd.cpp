/*
 * Wraps the BuDDy decision diagram package in reference-counted values tied to one process-wide
 * manager. A manager's constructor takes the lifetime lock, starts the package and publishes a new
 * generation number; its destructor withdraws that number, shuts the package down and frees the
 * lock. Values carry a node number plus the generation they came from. Operations on values check
 * that generation against the live one, call the package, and wrap the resulting node with a
 * reference of its own. A value left over from an earlier manager can therefore be told apart even
 * when its node number exists again in the new tables.
 */
#include "host/bdd/h/bdd_qbdd.h"

#include "host/core/h/msg_internal_error.h"

#include <bdd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace
{

// The live manager: its generation (0 when none) and the thread that owns it. The mutex is held for the
// manager's whole life, so a manager on another thread waits for it.
struct LIVE_MANAGER
{
    std::mutex lifetime;
    // Guards the three fields below and is held only briefly, unlike the lifetime mutex.
    std::mutex state;
    std::uint64_t generation = 0;
    // Never reset, so a generation number is not handed out twice: the first manager gets 1, the
    // next 2, and 0 stays free for "none".
    std::uint64_t last_generation = 0;
    std::thread::id owner;
};

LIVE_MANAGER& live()
{
    static LIVE_MANAGER instance;
    return instance;
}

bool is_live(std::uint64_t generation)
{
    LIVE_MANAGER& state = live();
    std::lock_guard lock(state.state);
    return generation != 0 && generation == state.generation;
}

// The package reports its errors through this hook instead of ending the process; the hook only notes the
// code (no exception may cross the package's C frames) and the caller reports it once the call is back.
int s_package_error = 0;

void on_package_error(int code)
{
    s_package_error = code;
}

// The result of a package call, or the internal error the package noted during it.
int checked(int root)
{
    if (s_package_error != 0)
    {
        // The code is cleared before failing, so a later successful call does not report this
        // error again.
        const int code = s_package_error;
        s_package_error = 0;
        HOST_FAIL(std::string("BDD package error: ") + bdd_errstring(code), "BDD");
    }
    return root;
}

} // namespace

BDD_QBDD::BDD_QBDD(int root, std::uint64_t generation) : m_root(root), m_generation(generation)
{
    // A node fresh from the package carries no reference yet; taking one here, before the next
    // package operation, keeps garbage collection from reclaiming it.
    bdd_addref(m_root);
}

BDD_QBDD::BDD_QBDD(const BDD_QBDD& other) : m_root(other.m_root), m_generation(other.m_generation)
{
    // A value of no manager is copied without touching the package, so default-constructed values
    // can be copied freely.
    if (m_generation != 0)
    {
        other.check_live();
        bdd_addref(m_root);
    }
}

BDD_QBDD::BDD_QBDD(BDD_QBDD&& other) noexcept : m_root(other.m_root), m_generation(other.m_generation)
{
    // The reference moves along with the root, so the counts stay unchanged; generation 0 keeps
    // the source's destructor from releasing it.
    other.m_generation = 0;
    other.m_root = 0;
}

BDD_QBDD& BDD_QBDD::operator=(const BDD_QBDD& other)
{
    if (this != &other)
    {
        // The copy checks the source and takes its reference before the old root is released, so
        // this value stays untouched until the new one is secured.
        BDD_QBDD copy(other);
        *this = std::move(copy);
    }
    return *this;
}

BDD_QBDD& BDD_QBDD::operator=(BDD_QBDD&& other) noexcept
{
    if (this != &other)
    {
        // With the manager gone, the old number may name an unrelated node of a newer manager,
        // whose count must not drop.
        if (m_generation != 0 && is_live(m_generation))
            bdd_delref(m_root);
        m_root = other.m_root;
        m_generation = other.m_generation;
        other.m_generation = 0;
        other.m_root = 0;
    }
    return *this;
}

BDD_QBDD::~BDD_QBDD()
{
    // A value of a manager that is gone has nothing left to release.
    if (m_generation != 0 && is_live(m_generation))
        bdd_delref(m_root);
}

void BDD_QBDD::check_live() const
{
    // Generation 0 fails as well, so a default-constructed value cannot even be asked whether it
    // is false.
    if (!is_live(m_generation))
        HOST_FAIL("BDD value used without its live manager", "BDD");
}

BDD_QBDD operator&(const BDD_QBDD& a, const BDD_QBDD& b)
{
    a.check_live();
    b.check_live();
    // Both operands passed the check and only one generation is live at a time, so a's generation
    // is also b's.
    return BDD_QBDD(checked(bdd_apply(a.m_root, b.m_root, bddop_and)), a.m_generation);
}

BDD_QBDD operator|(const BDD_QBDD& a, const BDD_QBDD& b)
{
    a.check_live();
    b.check_live();
    return BDD_QBDD(checked(bdd_apply(a.m_root, b.m_root, bddop_or)), a.m_generation);
}

BDD_QBDD operator^(const BDD_QBDD& a, const BDD_QBDD& b)
{
    a.check_live();
    b.check_live();
    return BDD_QBDD(checked(bdd_apply(a.m_root, b.m_root, bddop_xor)), a.m_generation);
}

BDD_QBDD operator!(const BDD_QBDD& a)
{
    a.check_live();
    return BDD_QBDD(checked(bdd_not(a.m_root)), a.m_generation);
}

bool operator==(const BDD_QBDD& a, const BDD_QBDD& b)
{
    a.check_live();
    b.check_live();
    // Diagrams are reduced and share one table, so comparing node numbers compares whole functions
    // without a walk.
    return a.m_root == b.m_root;
}

bool BDD_QBDD::is_true() const
{
    check_live();
    return m_root == 1;
}

bool BDD_QBDD::is_false() const
{
    check_live();
    return m_root == 0;
}

int BDD_QBDD::variable() const
{
    check_live();
    // Nodes 0 and 1 are the constants, which test no variable; real nodes start at 2.
    return m_root <= 1 ? -1 : bdd_var(m_root);
}

BDD_QBDD BDD_QBDD::low_child() const
{
    check_live();
    return m_root <= 1 ? *this : BDD_QBDD(bdd_low(m_root), m_generation);
}

BDD_QBDD BDD_QBDD::high_child() const
{
    check_live();
    return m_root <= 1 ? *this : BDD_QBDD(bdd_high(m_root), m_generation);
}

// Follows one path from the root to a constant, creating no nodes. For x0 AND x1, assignment 3
// takes both high branches and ends at 1; assignment 2 leaves x0 false and ends at 0.
bool BDD_QBDD::evaluate(std::uint64_t assignment) const
{
    check_live();
    int node = m_root;
    while (node > 1)
    {
        const int var = bdd_var(node);
        // Variables from 64 up have no bit and count as false; the test also avoids a shift as
        // wide as the word, which is undefined.
        node = (var < 64 && ((assignment >> var) & 1U) != 0) ? bdd_high(node) : bdd_low(node);
    }
    return node == 1;
}

BDD_QBDD_MGR::BDD_QBDD_MGR(int num_vars, int node_count, int cache_size, bool reorder, bool verbose)
    : m_num_vars(num_vars), m_reorder(reorder)
{
    LIVE_MANAGER& state = live();
    {
        // This lock must be released before waiting on the lifetime mutex, because the live
        // manager's destructor needs it to finish.
        std::lock_guard lock(state.state);
        if (state.generation != 0 && state.owner == std::this_thread::get_id())
            HOST_FAIL("BDD_QBDD_MGR: a second manager on the thread that holds the live one", "BDD");
    }
    if (num_vars <= 0 || node_count <= 0 || cache_size <= 0)
        HOST_FAIL("BDD_QBDD_MGR: variable, node and cache counts must be positive", "BDD");
    // A std::mutex must be unlocked by the thread that locked it, so a manager has to be destroyed
    // on the thread that built it.
    state.lifetime.lock();
    bdd_error_hook(on_package_error);
    s_package_error = 0;
    if (bdd_init(node_count, cache_size) < 0 || bdd_setvarnum(num_vars) < 0)
    {
        // No destructor runs for a manager whose constructor fails, so the package and the lock
        // are released here; no generation has been published yet.
        bdd_done();
        state.lifetime.unlock();
        HOST_FAIL("BDD_QBDD_MGR: the package could not start", "BDD");
    }
    if (!verbose)
        bdd_gbc_hook(nullptr);
    if (!reorder)
        bdd_disable_reorder();
    std::lock_guard lock(state.state);
    m_generation = ++state.last_generation;
    state.generation = m_generation;
    state.owner = std::this_thread::get_id();
}

BDD_QBDD_MGR::~BDD_QBDD_MGR()
{
    LIVE_MANAGER& state = live();
    {
        std::lock_guard lock(state.state);
        // Withdrawn before the tables go, so values destroyed later skip their release.
        state.generation = 0;
        state.owner = std::thread::id();
    }
    bdd_done();
    state.lifetime.unlock();
}

void BDD_QBDD_MGR::disable_reorder()
{
    bdd_disable_reorder();
    m_reorder = false;
}

BDD_QBDD BDD_QBDD_MGR::ithvar(int i) const
{
    if (i < 0 || i >= m_num_vars)
        HOST_FAIL("BDD_QBDD_MGR::ithvar: variable " + std::to_string(i) + " out of range", "BDD");
    return BDD_QBDD(bdd_ithvar(i).id(), m_generation);
}

BDD_QBDD BDD_QBDD_MGR::false_bdd() const
{
    return BDD_QBDD(0, m_generation);
}

BDD_QBDD BDD_QBDD_MGR::true_bdd() const
{
    return BDD_QBDD(1, m_generation);
}

BDD_QBDD BDD_QBDD_MGR::compose(const BDD_QBDD& f, const BDD_QBDD& g, int var) const
{
    f.check_live();
    g.check_live();
    if (var < 0 || var >= m_num_vars)
        HOST_FAIL("BDD_QBDD_MGR::compose: variable " + std::to_string(var) + " out of range", "BDD");
    // Example: with f = x0 AND x1, g = x2 and var 0, the result is x2 AND x1.
    return BDD_QBDD(checked(bdd_compose(f.m_root, g.m_root, var)), m_generation);
}

BDD_QBDD BDD_QBDD_MGR::nithvar(int i) const
{
    if (i < 0 || i >= m_num_vars)
        HOST_FAIL("BDD_QBDD_MGR::nithvar: variable " + std::to_string(i) + " out of range", "BDD");
    return BDD_QBDD(bdd_nithvar(i).id(), m_generation);
}

BDD_QBDD BDD_QBDD_MGR::ite(const BDD_QBDD& f, const BDD_QBDD& g, const BDD_QBDD& h) const
{
    f.check_live();
    g.check_live();
    h.check_live();
    return BDD_QBDD(checked(bdd_ite(f.m_root, g.m_root, h.m_root)), m_generation);
}

BDD_QBDD BDD_QBDD_MGR::exist(const BDD_QBDD& f, int var) const
{
    f.check_live();
    if (var < 0 || var >= m_num_vars)
        HOST_FAIL("BDD_QBDD_MGR::exist: variable " + std::to_string(var) + " out of range", "BDD");
    // The package takes the variables to quantify as a diagram; a single variable's own diagram
    // stands for the set of just that one. For x0 AND x1, removing x0 gives x1.
    return BDD_QBDD(checked(bdd_exist(f.m_root, bdd_ithvar(var).id())), m_generation);
}

BDD_QBDD BDD_QBDD_MGR::forall(const BDD_QBDD& f, int var) const
{
    f.check_live();
    if (var < 0 || var >= m_num_vars)
        HOST_FAIL("BDD_QBDD_MGR::forall: variable " + std::to_string(var) + " out of range", "BDD");
    // Same set form as in exist, but the cofactors are ANDed: x0 AND x1 without x0 gives false.
    return BDD_QBDD(checked(bdd_forall(f.m_root, bdd_ithvar(var).id())), m_generation);
}

BDD_QBDD BDD_QBDD_MGR::constrain(const BDD_QBDD& f, const BDD_QBDD& c) const
{
    f.check_live();
    c.check_live();
    return BDD_QBDD(checked(bdd_constrain(f.m_root, c.m_root)), m_generation);
}

int BDD_QBDD_MGR::node_count(const BDD_QBDD& f) const
{
    f.check_live();
    return bdd_nodecount(f.m_root);
}

void BDD_QBDD_MGR::build_support(const BDD_QBDD& f, std::vector<int>& out) const
{
    f.check_live();
    out.clear();
    // A walk of the nodes rather than the package's support operation, whose buffer does not survive the
    // package's restart between two managers.
    std::vector<bool> in_support(static_cast<std::size_t>(bdd_varnum()), false);
    // Nodes can be shared by many parents; visiting each once keeps the walk linear in the
    // diagram's size rather than in its number of paths.
    std::unordered_set<int> seen;
    std::vector<int> pending{f.m_root};
    while (!pending.empty())
    {
        const int node = pending.back();
        pending.pop_back();
        if (node == 0 || node == 1 || !seen.insert(node).second) // the two constants
            continue;
        in_support[static_cast<std::size_t>(bdd_var(node))] = true;
        pending.push_back(bdd_low(node));
        pending.push_back(bdd_high(node));
    }
    for (int var = 0; var < static_cast<int>(in_support.size()); ++var)
        if (in_support[static_cast<std::size_t>(var)])
            out.push_back(var);
    // Indices were gathered in ascending order, which differs from the manager's order after
    // reordering: if variable 2 sits above variable 0, {0, 2} becomes {2, 0}.
    std::sort(out.begin(), out.end(), [](int a, int b) { return bdd_var2level(a) < bdd_var2level(b); });
}
