/*
 * Interns names as numeric ids, so that the same text in the same namespace gives the same id. The
 * id of a KSYM is an index into one process-wide table, from which its text and namespace are read
 * back. A namespace is itself a symbol, and its id is what its members store as name_space; 0
 * means no namespace. Entries are neither changed nor removed once added, so references to them
 * can be used without the lock.
 */
#include "host/core/h/ksym.h"

#include <deque>
#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <unordered_map>

#include "host/core/h/msg_internal_error.h"

namespace
{

struct SYMBOL_ENTRY
{
    uint32_t name_space = 0;
    std::string text;
};

// The text is only viewed, so a key stored in the map must point at a string that lives as long as
// the table.
struct SYMBOL_KEY
{
    uint32_t name_space;
    std::string_view text;
    bool operator==(const SYMBOL_KEY&) const = default;
};

struct SYMBOL_KEY_HASH
{
    size_t operator()(const SYMBOL_KEY& key) const noexcept
    {
        return std::hash<std::string_view>()(key.text) * 31 + key.name_space;
    }
};

// Entries live in a deque so that texts never move: cname pointers and the map's views stay valid.
class SYMBOL_TABLE
{
public:
    SYMBOL_TABLE()
    {
        // Entry 0 is the null symbol. It is left out of the index, so no lookup returns id 0.
        m_entries.push_back({0, ""});
        // Relies on the table holding just entry 0: the first name added gets id 1, the next 2,
        // which keeps the ids equal to the KSYM_NAMESPACE constants.
        for (uint32_t id = 1; id <= KSYM_NAMESPACE::LAST; ++id)
            add_locked(0, namespace_name(id));
    }

    uint32_t intern(uint32_t name_space, std::string_view text)
    {
        {
            // Known symbols need only the shared lock, so threads can look them up side by side.
            std::shared_lock lock(m_mutex);
            if (auto it = m_index.find({name_space, text}); it != m_index.end())
                return it->second;
        }
        std::unique_lock lock(m_mutex);
        // Another thread may have added the symbol between the two locks; without this second
        // search one text could get two ids.
        if (auto it = m_index.find({name_space, text}); it != m_index.end())
            return it->second;
        return add_locked(name_space, text);
    }

    // Unknown ids read as the null symbol's entry.
    const SYMBOL_ENTRY& entry(uint32_t id)
    {
        // The lock covers only the lookup in the deque; the returned reference stays good after it
        // is released.
        std::shared_lock lock(m_mutex);
        return id < m_entries.size() ? m_entries[id] : m_entries[0];
    }

private:
    static std::string namespace_name(uint32_t id)
    {
        switch (id)
        {
        case KSYM_NAMESPACE::ATOM_METADATA_KEY: return "ATOM_METADATA_KEY";
        case KSYM_NAMESPACE::A2C_VALUE: return "A2C_VALUE";
        case KSYM_NAMESPACE::INPUT_PORT_TYPE: return "INPUT_PORT_TYPE";
        case KSYM_NAMESPACE::OUTPUT_PORT_TYPE: return "OUTPUT_PORT_TYPE";
        case KSYM_NAMESPACE::ATOM_TYPE: return "ATOM_TYPE";
        case KSYM_NAMESPACE::DEV_ELEMENT: return "DEV_ELEMENT";
        case KSYM_NAMESPACE::ATOM_MODE: return "ATOM_MODE";
        case KSYM_NAMESPACE::CELL_PORT: return "CELL_PORT";
        default: return "NAMESPACE_" + std::to_string(id);
        }
    }

    // The caller must hold the unique lock and have checked that the key is absent. The
    // constructor needs no lock because no other thread can reach the table yet.
    uint32_t add_locked(uint32_t name_space, std::string_view text)
    {
        const uint32_t id = static_cast<uint32_t>(m_entries.size());
        m_entries.push_back({name_space, std::string(text)});
        // The key views the stored copy, not the argument, whose characters may be gone after the
        // call.
        m_index.emplace(SYMBOL_KEY{name_space, m_entries.back().text}, id);
        return id;
    }

    std::shared_mutex m_mutex;
    std::deque<SYMBOL_ENTRY> m_entries;
    std::unordered_map<SYMBOL_KEY, uint32_t, SYMBOL_KEY_HASH> m_index;
};

SYMBOL_TABLE& table()
{
    // Never destroyed: libraries may still use it from their own static destructors.
    static SYMBOL_TABLE& instance = *new SYMBOL_TABLE;
    return instance;
}

} // namespace

KSYM KSYM::use(std::string_view name)
{
    return KSYM(table().intern(0, name));
}

KSYM KSYM::use(KSYM name_space, std::string_view name)
{
    return KSYM(table().intern(name_space.m_id, name));
}

KSYM KSYM::use(uint32_t namespace_id, std::string_view name)
{
    return KSYM(table().intern(namespace_id, name));
}

const char* KSYM::cname() const
{
    return table().entry(m_id).text.c_str();
}

KSYM KSYM::get_namespace() const
{
    return KSYM(table().entry(m_id).name_space);
}

std::string KSYM::get_full_name() const
{
    const SYMBOL_ENTRY& entry = table().entry(m_id);
    if (entry.name_space == 0)
        return entry.text;
    // Climbs the namespaces until it meets 0: "X" in ATOM_TYPE gives "ATOM_TYPE::X".
    return KSYM(entry.name_space).get_full_name() + "::" + entry.text;
}

std::ostream& operator<<(std::ostream& out, KSYM symbol)
{
    return out << symbol.cname();
}

void ksym_report_wrong_namespace(KSYM symbol, KSYM name_space, const char* module)
{
    MSG_INTERNAL_ERROR::report("Symbol " + symbol.get_full_name() + " does not belong to namespace " +
                                   name_space.cname(),
                               module, __FILE__, __LINE__);
}
