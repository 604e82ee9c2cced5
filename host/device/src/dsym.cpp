/*
 * Converts device elements to symbols and back, using the names from the device constants. The
 * reverse direction uses a table built on first use by running the forward conversion over the
 * named elements, so both directions agree.
 */
#include "host/device/h/dsym.h"

#include <unordered_map>

#include <fmt/format.h>

#include "host/core/h/msg_internal_error.h"

namespace
{

const std::unordered_map<uint32_t, DEV_ELEMENT_ENUM>& element_of_symbol_id()
{
    // Initialisation of a local static is thread-safe, and the table is not changed afterwards, so
    // lookups need no lock.
    static const std::unordered_map<uint32_t, DEV_ELEMENT_ENUM> table = [] {
        std::unordered_map<uint32_t, DEV_ELEMENT_ENUM> built;
        for (DEV_ELEMENT_ENUM element : dev_named_elements())
            built.emplace(dsym_enum_to_symbol(element).get_id(), element);
        return built;
    }();
    return table;
}

} // namespace

KSYM dsym_enum_to_symbol(DEV_ELEMENT_ENUM element)
{
    std::string_view name = dev_element_name(element);
    return name.empty() ? KSYM::NULL_VALUE : KSYM::use(KSYM_NAMESPACE::DEV_ELEMENT, name);
}

DEV_ELEMENT_ENUM dsym_symbol_to_enum(KSYM symbol)
{
    // A null or unknown symbol gives 0, so 0 here means that no element was found.
    if (symbol.is_null())
        return 0;
    const auto& table = element_of_symbol_id();
    auto it = table.find(symbol.get_id());
    return it == table.end() ? 0 : it->second;
}

std::string dsym_enum_to_string(DEV_ELEMENT_ENUM element, int)
{
    return std::string(dev_element_name(element));
}

DEV_ELEMENT_ENUM dsym_get_generic_dev_element_enum()
{
    return DEV_ELEMENT_GENERIC;
}

void dsym_report_invalid_element(int element)
{
    MSG_INTERNAL_ERROR::report(fmt::format("Invalid element {}", element), "FENRO", "kcore/h/dsym_dev_element_enum_sys",
                               3658);
}
