#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

// Interned symbols: a (namespace, text) pair maps to one 32-bit id for the life of the process;
// id 0 is the null symbol. Namespaces are themselves symbols (of the root namespace, id 0) with fixed
// ids, listed in KSYM_NAMESPACE. Interning and look-ups are thread-safe.
class KSYM
{
public:
    constexpr KSYM() noexcept = default;

    // The symbol of `name` in the root namespace.
    static KSYM use(std::string_view name);
    // The symbol of `name` in `name_space`.
    static KSYM use(KSYM name_space, std::string_view name);
    // The same with the namespace given by its fixed id (KSYM_NAMESPACE).
    static KSYM use(uint32_t namespace_id, std::string_view name);
    // The symbol of an id handed out earlier (0 gives the null symbol).
    static constexpr KSYM from_id(uint32_t id) noexcept { return KSYM(id); }

    static const KSYM NULL_VALUE;

    constexpr uint32_t get_id() const noexcept { return m_id; }
    constexpr bool is_null() const noexcept { return m_id == 0; }

    // The text; "" for the null symbol. The pointer stays valid for the life of the process.
    const char* cname() const;
    // The namespace symbol (the null symbol for root-namespace symbols).
    KSYM get_namespace() const;
    // "<namespace>::<text>", or the text alone in the root namespace.
    std::string get_full_name() const;

    friend constexpr bool operator==(KSYM a, KSYM b) noexcept { return a.m_id == b.m_id; }
    friend constexpr auto operator<=>(KSYM a, KSYM b) noexcept { return a.m_id <=> b.m_id; }

private:
    constexpr explicit KSYM(uint32_t id) noexcept : m_id(id) {}

    uint32_t m_id = 0;
};

inline constexpr KSYM KSYM::NULL_VALUE{};

std::ostream& operator<<(std::ostream& out, KSYM symbol);

template <>
struct std::hash<KSYM>
{
    size_t operator()(KSYM symbol) const noexcept { return std::hash<uint32_t>()(symbol.get_id()); }
};

// Fixed ids of the namespace symbols.
namespace KSYM_NAMESPACE
{
inline constexpr uint32_t ATOM_METADATA_KEY = 1;
inline constexpr uint32_t A2C_VALUE = 4;
inline constexpr uint32_t INPUT_PORT_TYPE = 8;
inline constexpr uint32_t OUTPUT_PORT_TYPE = 9;
inline constexpr uint32_t ATOM_TYPE = 11;
inline constexpr uint32_t DEV_ELEMENT = 12;
inline constexpr uint32_t ATOM_MODE = 13;
inline constexpr uint32_t CELL_PORT = 14;
// Ids 1 to LAST are reserved for namespaces; the others between them are spare namespaces.
inline constexpr uint32_t LAST = 16;
} // namespace KSYM_NAMESPACE

// The internal error of a symbol found outside the namespace it must belong to.
[[noreturn]] void ksym_report_wrong_namespace(KSYM symbol, KSYM name_space, const char* module);

// A symbol that must belong to namespace NAMESPACE_ID (or be null). Constructing it from a symbol of
// another namespace is an internal error of `module`: "Symbol %s does not belong to namespace %s".
template <uint32_t NAMESPACE_ID>
class KSYM_SCOPED_SYMBOL
{
public:
    constexpr KSYM_SCOPED_SYMBOL() noexcept = default;
    KSYM_SCOPED_SYMBOL(KSYM symbol, const char* module) : m_symbol(symbol)
    {
        if (!symbol.is_null() && symbol.get_namespace() != KSYM::from_id(NAMESPACE_ID))
            ksym_report_wrong_namespace(symbol, KSYM::from_id(NAMESPACE_ID), module);
    }

    constexpr KSYM get() const noexcept { return m_symbol; }
    constexpr operator KSYM() const noexcept { return m_symbol; }

private:
    KSYM m_symbol;
};
