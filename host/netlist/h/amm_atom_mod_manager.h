#pragma once
// The atom-modification manager's attribute registry: every per-atom attribute is registered for its life.

#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Root of the host's attributes of a netlist object kind.
template <class NODE>
class GEN_ATTR
{
public:
    explicit GEN_ATTR(const char* name) : m_name(name) {}
    virtual ~GEN_ATTR() = default;
    GEN_ATTR(const GEN_ATTR&) = delete;
    GEN_ATTR& operator=(const GEN_ATTR&) = delete;

    const std::string& name() const { return m_name; }
    virtual std::ostream& print(std::ostream& out, const NODE* node) const = 0;
    // A yes/no query whose meaning the attribute kind decides (0: no).
    virtual int query() const = 0;

private:
    std::string m_name;
};

class CDB_ATOM_NODE;

// The state word of an atom that holds its pin-assignment flags, and the flag of pins that must stay.
constexpr int AMM_STATE_WORD_PINS = 41;
constexpr int AMM_STATE_BIT_PINS_FIXED = 37;

class AMM_ATOM_MOD_MANAGER
{
public:
    // The process's manager (the stand-in always has one, so the argument changes nothing).
    static AMM_ATOM_MOD_MANAGER* get(bool create_if_missing);

    virtual ~AMM_ATOM_MOD_MANAGER() = default;
    virtual void register_attribute(GEN_ATTR<CDB_ATOM_NODE>* attribute);
    virtual void deregister_attribute(GEN_ATTR<CDB_ATOM_NODE>* attribute);

    // Attributes registered now, in registration order.
    std::vector<GEN_ATTR<CDB_ATOM_NODE>*> attributes() const;

    // ---- per-atom state words (numbered; kept by atom id, so a later atom never inherits one) ----
    // Whether the manager holds any state word: the yes/no question asked before reading one.
    bool has_atom_states() const;
    // Reads state word `word` of the atom into `value` (0 when unset). As the host's status reads do, it
    // answers false when the read found a value and true when the atom has no such word.
    bool read_atom_state(const CDB_ATOM_NODE* atom, int word, std::uint64_t& value) const;
    void write_atom_state(const CDB_ATOM_NODE* atom, int word, std::uint64_t value);
    void clear_atom_states();

private:
    mutable std::mutex m_mutex;
    std::vector<GEN_ATTR<CDB_ATOM_NODE>*> m_attributes;
    std::map<std::pair<std::uint32_t, int>, std::uint64_t> m_atom_states;
};
