#pragma once
// The netlist's constraint store: constraints grouped by kind, each naming its targets (atoms, terminals,
// gate-level objects or constraint clocks), with an index from a target to the (kind, index) pairs of the
// constraints that name it. One store per atom netlist, owned by the netlist.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ranges>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/functional/hash.hpp>
#include <boost/variant.hpp>
#include <boost/variant/detail/hash_variant.hpp>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
// Gate-level objects a constraint may name; this host keeps no gate-level netlist, so they are only names.
class CDB_SGATE_ITERM;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;

// A clock the constraints refer to.
class CDB_CONSTRAINTS_CLK
{
public:
    explicit CDB_CONSTRAINTS_CLK(std::string name) : m_name(std::move(name)) {}
    const std::string& get_name() const { return m_name; }

private:
    std::string m_name;
};

// What a constraint names. Hashed by the held pointer combined with the alternative's index; equal when the
// alternative and the pointer are.
using CDB_CONSTRAINT_TARGET =
    boost::variant<const CDB_SGATE_NODE*, const CDB_SGATE_ITERM*, const CDB_SGATE_OTERM*, const CDB_ATOM_NODE*,
                   const CDB_ATOM_ITERM*, const CDB_ATOM_OTERM*, const CDB_CONSTRAINTS_CLK*>;
using CDB_CONSTRAINT_TARGET_HASH = boost::hash<CDB_CONSTRAINT_TARGET>;

// (kind, index within the kind) of one constraint.
using CDB_CONSTRAINT_KEY = std::pair<std::int32_t, std::int32_t>;

class CDB_CONSTRAINT
{
public:
    // Target -> the argument of the constraint that names it (0 for single-argument constraints, 0/1 for
    // from/to pairs).
    using TARGETS = std::map<CDB_CONSTRAINT_TARGET, int>;

    CDB_CONSTRAINT(std::int32_t kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}
    std::int32_t get_kind() const { return m_kind; }
    // The constraint as the user wrote it, for reports.
    const std::string& get_text() const { return m_text; }
    const TARGETS& targets() const { return m_targets; }
    TARGETS& targets() { return m_targets; }

private:
    std::int32_t m_kind;
    std::string m_text;
    TARGETS m_targets;
};

// One entry of a target's constraints: the constraint and where it sits in the store.
struct CDB_CONSTRAINT_REF
{
    const CDB_CONSTRAINT* constraint;
    CDB_CONSTRAINT_KEY key;
};

class CDB_CONSTRAINTS_MGR
{
public:
    using INDEX = std::unordered_map<CDB_CONSTRAINT_TARGET, std::set<CDB_CONSTRAINT_KEY>, CDB_CONSTRAINT_TARGET_HASH>;

    // The store of a netlist (created on first use).
    static CDB_CONSTRAINTS_MGR& get(CDB_ATOM_NETLIST* netlist);

    // Appends a constraint of `kind` naming the targets (target, argument) and answers its key.
    CDB_CONSTRAINT_KEY add_constraint(std::int32_t kind, std::string text,
                                      const std::vector<std::pair<CDB_CONSTRAINT_TARGET, int>>& targets);
    // A clock owned by the store, made on first use of its name.
    const CDB_CONSTRAINTS_CLK* get_or_create_clock(const std::string& name);

    // The constraints that name a target, in (kind, index) order; empty when it has none.
    auto constraints_of(const CDB_CONSTRAINT_TARGET& target) const
    {
        const auto found = m_target_to_constraints.find(target);
        const std::set<CDB_CONSTRAINT_KEY>& keys = found == m_target_to_constraints.end() ? s_no_keys : found->second;
        return keys | std::views::transform([this](const CDB_CONSTRAINT_KEY& key) {
                   return CDB_CONSTRAINT_REF{&m_constraints.at(key.first).at(static_cast<std::size_t>(key.second)),
                                             key};
               });
    }

    // Removes the target from the constraint at `key`. The kind and index must exist (std::out_of_range
    // otherwise); the constraint must name the target and the index must hold the pair (internal errors).
    // A target left without constraints leaves the index.
    void remove_target(const CDB_CONSTRAINT_KEY& key, const CDB_CONSTRAINT_TARGET& target);

    // Kind -> constraints of that kind, in the order they were added (removing targets never moves them).
    const std::map<std::int32_t, std::vector<CDB_CONSTRAINT>>& constraints() const { return m_constraints; }
    const INDEX& target_to_constraints() const { return m_target_to_constraints; }

private:
    static const std::set<CDB_CONSTRAINT_KEY> s_no_keys;

    std::map<std::int32_t, std::vector<CDB_CONSTRAINT>> m_constraints;
    INDEX m_target_to_constraints;
    std::vector<std::unique_ptr<CDB_CONSTRAINTS_CLK>> m_clocks;
};

// The host's record of constraints the optimiser removed: report_constraint_deleted tells it one constraint
// lost one target.
struct CONSTRAINTS_REPORT_INTERFACE
{
    struct DELETION
    {
        std::int32_t kind;
        std::string text;
        CDB_CONSTRAINT_TARGET target;
        int report_argument;
    };
    static void report_constraint_deleted(const CDB_CONSTRAINT& constraint, const CDB_CONSTRAINT_TARGET& target,
                                          int report_argument);
    // Every deletion reported since the last clear, oldest first.
    static const std::vector<DELETION>& deletions();
    static void clear_deletions();
};
