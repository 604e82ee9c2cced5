/*
 * Keeps option values per instance path and can copy them from one instance to another.
 */
#include "host/netlist/h/hdb_option_target.h"

#include "host/netlist/h/hdb_instance_name.h"

void HDB_OPTION_TARGET::duplicate_option(const HDB_INSTANCE_NAME* target, const HDB_INSTANCE_NAME* source)
{
    HDB_OPTION_TARGET* store = get();
    if (store == nullptr)
        return;
    const auto found = store->m_options.find(source->get_hpath_to_root());
    // A source without options leaves the target as it was.
    if (found == store->m_options.end())
        return;
    const OPTIONS copied = found->second; // the target's entry may rehash the table
    // This merges: copied values overwrite the target's same-named options, and its other options
    // stay.
    for (const auto& [option, value] : copied)
        store->m_options[target->get_hpath_to_root()][option] = value;
}

void HDB_OPTION_TARGET::set_option(const HDB_INSTANCE_NAME& target, const std::string& option, const std::string& value)
{
    m_options[target.get_hpath_to_root()][option] = value;
}

const HDB_OPTION_TARGET::OPTIONS& HDB_OPTION_TARGET::get_options(const HDB_INSTANCE_NAME& target) const
{
    // The function returns a reference, so a miss needs an empty map that outlives the call.
    static const OPTIONS none;
    const auto found = m_options.find(target.get_hpath_to_root());
    return found != m_options.end() ? found->second : none;
}
