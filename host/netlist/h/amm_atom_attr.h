#pragma once
// Named per-atom attributes: values attached to atoms without changing the netlist. An attribute is known
// to the atom-modification manager for its whole life and forgets an atom's value by itself when the atom
// leaves the netlist, so a later atom at the same address never inherits a stale value.

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/signals2/connection.hpp>

#include "host/netlist/h/amm_atom_mod_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_notifier.h"
#include "kcore/h/ktl_hash_lite_sys.h"

class AMM_ATOM_MOD_UTILITY;

// Connects `callback` at the back of the signal's slot list; the caller keeps the connection.
template <class SIGNAL, class CALLBACK>
boost::signals2::connection amm_subscribe(SIGNAL& signal, CALLBACK callback)
{
    return signal.connect(typename SIGNAL::slot_type(typename SIGNAL::slot_function_type(std::move(callback))),
                          boost::signals2::at_back);
}

// The printed form of a value: integers and enumerations in decimal, bool as 1 or 0; other value types
// supply an operator<<.
template <class T>
void amm_print_value(std::ostream& out, const T& value)
{
    if constexpr (std::is_enum_v<T>)
        out << static_cast<long long>(value);
    else if constexpr (std::is_same_v<T, bool>)
        out << (value ? 1 : 0);
    else
        out << value;
}

// An attribute with values of type T, used through get, set and erase.
template <class T>
class AMM_ATOM_ATTR : public GEN_ATTR<CDB_ATOM_NODE>
{
public:
    AMM_ATOM_ATTR(const char* name, AMM_ATOM_MOD_UTILITY* utility) : GEN_ATTR<CDB_ATOM_NODE>(name), m_utility(utility)
    {
    }

    // "<name> : <value or NA>" and a line break.
    std::ostream& print(std::ostream& out, const CDB_ATOM_NODE* atom) const override
    {
        out << name() << " : ";
        T value{};
        if (get(atom, value))
            amm_print_value(out, value);
        else
            out << "NA";
        out << std::endl;
        return out;
    }

    virtual bool get(const CDB_ATOM_NODE* atom, T& out) const = 0;
    virtual void set(const CDB_ATOM_NODE* atom, const T& value) = 0;
    virtual void erase(const CDB_ATOM_NODE* atom) = 0;

    AMM_ATOM_MOD_UTILITY* utility() const { return m_utility; }

protected:
    boost::signals2::connection m_connection;

private:
    AMM_ATOM_MOD_UTILITY* m_utility; // not owned; the attribute's operations do not use it
};

// Values kept in a chained hash keyed by the atom's address; only atoms that were set hold an entry.
template <class T>
class AMM_ATOM_ATTR_SPARSE final : public AMM_ATOM_ATTR<T>
{
public:
    AMM_ATOM_ATTR_SPARSE(const char* name, AMM_ATOM_MOD_UTILITY* utility) : AMM_ATOM_ATTR<T>(name, utility)
    {
        AMM_ATOM_MOD_MANAGER::get(false)->register_attribute(this);
        this->m_connection = amm_subscribe(CDB_ATOM_NODE::get_notifier().atom_removed,
                                           [this](CDB_ATOM_NODE* atom) { this->erase(atom); });
    }
    // Deregistered and disconnected before the name goes, so no callback reaches a destroyed attribute.
    ~AMM_ATOM_ATTR_SPARSE() override
    {
        AMM_ATOM_MOD_MANAGER::get(false)->deregister_attribute(this);
        this->m_connection.disconnect();
    }
    AMM_ATOM_ATTR_SPARSE(const AMM_ATOM_ATTR_SPARSE&) = delete;
    AMM_ATOM_ATTR_SPARSE& operator=(const AMM_ATOM_ATTR_SPARSE&) = delete;

    int query() const override { return 0; }

    bool get(const CDB_ATOM_NODE* atom, T& out) const override
    {
        if (m_values.empty())
            return false;
        const auto found = m_values.find(atom);
        if (found == m_values.end())
            return false;
        out = found->second;
        return true;
    }

    void set(const CDB_ATOM_NODE* atom, const T& value) override { m_values[atom] = value; }
    void erase(const CDB_ATOM_NODE* atom) override
    {
        if (!m_values.empty())
            m_values.erase(atom);
    }

    size_t size() const { return m_values.size(); }

private:
    KTL_HASH_LITE<const CDB_ATOM_NODE*, T> m_values;
};
