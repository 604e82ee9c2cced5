// The derived options are the loaded design's option records.

#include "host/misc/h/hdb_derived_option.h"

#include "host/core/h/host_input_error.h"
#include "host/netlist/h/hdb_assignment.h"
#include "host/netlist/h/hdb_instance_name.h"
#include "host/session/h/host_session.h"

#include <algorithm>
#include <cctype>
#include <charconv>

// Searches the owner and, with inherit set, its parents one by one up to the root; the nearest
// instance with a value wins. Within one instance the last entry wins: with OFF followed by ON for
// the same id, the reverse search returns ON.
std::optional<HDB_DERIVED_OPTION> HDB_DERIVED_OPTION::get_single_option(const HDB_INSTANCE_NAME* owner, int id,
                                                                        bool inherit)
{
    const HOST_SESSION* session = HOST_SESSION::current();
    const HOST_DESIGN* design = session != nullptr ? session->get_design() : nullptr;
    if (design == nullptr || owner == nullptr)
        return std::nullopt;
    const auto& made = HDB_NAMESPACE::design_namespace()->get_root()->get_source_component()->get_assignments();
    // A copy, because the loop climbs with it while the caller's owner stays as it is.
    HDB_INSTANCE_NAME instance = *owner;
    for (;;)
    {
        // Assignments the fitter made during the run are the latest, so they come before the design's records.
        const auto assigned = std::find_if(made.rbegin(), made.rend(), [&](const auto& assignment) {
            return assignment->get_variable() == id && assignment->get_instance_path() == instance.get_hpath_to_root();
        });
        // An assignment passes on no info arguments; only an option from the design's records
        // does.
        if (assigned != made.rend())
            return HDB_DERIVED_OPTION((*assigned)->get_string_value(), id, (*assigned)->get_instance_path());
        const auto& options = design->m_options;
        const auto found = std::find_if(options.rbegin(), options.rend(), [&](const HOST_OPTION& option) {
            return option.m_id == id && option.m_instance == instance.get_hpath_to_root();
        });
        if (found != options.rend())
            return HDB_DERIVED_OPTION(found->m_value, id, found->m_instance, found->m_info_arguments);
        // The empty path is the root. It is tested after both searches, so options set on the root
        // itself are still found.
        if (!inherit || instance.get_hpath_to_root().empty())
            return std::nullopt;
        instance = instance.get_parent_instance();
    }
}

namespace
{

// Being noreturn lets get_bool_value end in this call without a return value.
[[noreturn]] void bad_value(int id, const std::string& instance, const std::string& value, const char* expected)
{
    throw HOST_INPUT_ERROR("option " + std::to_string(id) + " of instance '" + instance + "': value '" + value +
                           "' is not " + expected);
}

} // namespace

bool HDB_DERIVED_OPTION::get_bool_value() const
{
    // Works on a copy so that the error message shows the value as it was written. The unsigned
    // char parameter matters because toupper is undefined for negative values.
    std::string upper = m_value;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == "ON" || upper == "TRUE" || upper == "1")
        return true;
    if (upper == "OFF" || upper == "FALSE" || upper == "0")
        return false;
    bad_value(m_id, m_instance, m_value, "a boolean (ON, OFF, TRUE, FALSE, 1, 0)");
}

int HDB_DERIVED_OPTION::get_int_value() const
{
    int value = 0;
    const char* end = m_value.data() + m_value.size();
    const auto [ptr, ec] = std::from_chars(m_value.data(), end, value);
    // from_chars stops at the first character that does not fit, so "12a" yields 12 with ptr short
    // of the end and is refused. Leading blanks, a plus sign and values too large for an int are
    // refused through ec.
    if (m_value.empty() || ec != std::errc() || ptr != end)
        bad_value(m_id, m_instance, m_value, "a decimal int");
    return value;
}

std::optional<std::string> HDB_DERIVED_OPTION::get_info_argument_value(int index) const
{
    const auto it = m_info_arguments.find(index);
    if (it == m_info_arguments.end())
        return std::nullopt;
    return it->second;
}
