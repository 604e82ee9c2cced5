#pragma once
// The atom-modification manager's attribute registry: every per-atom attribute is registered for its life.

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

// Root of the host's attributes of a netlist object kind.
template <class NODE>
class GEN_ATTR {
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

class AMM_ATOM_MOD_MANAGER {
public:
    // The process's manager (the stand-in always has one, so the argument changes nothing).
    static AMM_ATOM_MOD_MANAGER* get(bool create_if_missing);

    virtual ~AMM_ATOM_MOD_MANAGER() = default;
    virtual void register_attribute(GEN_ATTR<CDB_ATOM_NODE>* attribute);
    virtual void deregister_attribute(GEN_ATTR<CDB_ATOM_NODE>* attribute);

    // Attributes registered now, in registration order.
    std::vector<GEN_ATTR<CDB_ATOM_NODE>*> attributes() const;

private:
    mutable std::mutex m_mutex;
    std::vector<GEN_ATTR<CDB_ATOM_NODE>*> m_attributes;
};
