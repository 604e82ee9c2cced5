#pragma once
// Binary decision diagrams: a manager and the BDD values it makes. The package behind them keeps one set of
// tables per process, so at most one manager lives at a time:
// - a second manager asked for on a thread that already holds one is an internal error (it would wipe the
//   first one's tables); a manager asked for on another thread waits until the live one is gone;
// - values belong to the manager that made them and are used on its thread only; a value that outlives
//   its manager may only be destroyed or assigned to (any other use is an internal error).
// Variable i is the i-th variable of the manager's order; with reordering off that order never changes.

#include <cstdint>
#include <vector>

class BDD_QBDD_MGR;

class BDD_QBDD
{
public:
    // The constant false of no manager; assign a manager's value before use.
    BDD_QBDD() = default;
    BDD_QBDD(const BDD_QBDD& other);
    BDD_QBDD(BDD_QBDD&& other) noexcept;
    BDD_QBDD& operator=(const BDD_QBDD& other);
    BDD_QBDD& operator=(BDD_QBDD&& other) noexcept;
    ~BDD_QBDD();

    friend BDD_QBDD operator&(const BDD_QBDD& a, const BDD_QBDD& b);
    friend BDD_QBDD operator|(const BDD_QBDD& a, const BDD_QBDD& b);
    friend BDD_QBDD operator^(const BDD_QBDD& a, const BDD_QBDD& b);
    friend BDD_QBDD operator!(const BDD_QBDD& a);
    // Equal functions have equal diagrams.
    friend bool operator==(const BDD_QBDD& a, const BDD_QBDD& b);

    bool is_true() const;
    bool is_false() const;
    // Index of the top variable; -1 for a constant.
    int variable() const;
    // The cofactors of the top variable (false and true); a constant is its own child.
    BDD_QBDD low_child() const;
    BDD_QBDD high_child() const;
    // The value under an assignment: bit i of `assignment` is variable i (variables 0 to 63).
    bool evaluate(std::uint64_t assignment) const;
    // The package's node number of the diagram: equal functions of one manager share it.
    int node_handle() const { return m_root; }

private:
    friend class BDD_QBDD_MGR;
    BDD_QBDD(int root, std::uint64_t generation);
    // Internal error unless the value's manager is the live one.
    void check_live() const;

    int m_root = 0;
    std::uint64_t m_generation = 0; // 0: no manager
};

class BDD_QBDD_MGR
{
public:
    // `num_vars` variables, room for `node_count` nodes (the package grows it when needed), an operation
    // cache of `cache_size` entries. Dynamic reordering starts as asked; verbose lets the package print its
    // garbage-collection lines.
    BDD_QBDD_MGR(int num_vars, int node_count, int cache_size, bool reorder = false, bool verbose = false);
    ~BDD_QBDD_MGR();
    BDD_QBDD_MGR(const BDD_QBDD_MGR&) = delete;
    BDD_QBDD_MGR& operator=(const BDD_QBDD_MGR&) = delete;

    void disable_reorder();
    bool reorder_enabled() const { return m_reorder; }
    int num_vars() const { return m_num_vars; }

    // Variable i (0 <= i < num_vars, else internal error).
    BDD_QBDD ithvar(int i) const;
    BDD_QBDD false_bdd() const;
    BDD_QBDD true_bdd() const;
    // f with variable `var` replaced by g.
    BDD_QBDD compose(const BDD_QBDD& f, const BDD_QBDD& g, int var) const;
    // The complement of variable i.
    BDD_QBDD nithvar(int i) const;
    // if f then g else h.
    BDD_QBDD ite(const BDD_QBDD& f, const BDD_QBDD& g, const BDD_QBDD& h) const;
    // f with variable `var` quantified away: OR (exist) or AND (forall) of its two cofactors.
    BDD_QBDD exist(const BDD_QBDD& f, int var) const;
    BDD_QBDD forall(const BDD_QBDD& f, int var) const;
    // The generalised cofactor of f by c (f restricted to the care set c; f itself where c is false).
    BDD_QBDD constrain(const BDD_QBDD& f, const BDD_QBDD& c) const;
    // The number of diagram nodes of f (terminals not counted).
    int node_count(const BDD_QBDD& f) const;
    // The indices of the variables f depends on, in the manager's order.
    void build_support(const BDD_QBDD& f, std::vector<int>& out) const;

private:
    std::uint64_t m_generation;
    int m_num_vars;
    bool m_reorder = false;
};
