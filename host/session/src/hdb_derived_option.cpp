// The derived options are the loaded design's option records.

#include "host/misc/h/hdb_derived_option.h"

#include "host/netlist/h/hdb_instance_name.h"
#include "host/session/h/host_session.h"

#include <algorithm>

std::optional<HDB_DERIVED_OPTION> HDB_DERIVED_OPTION::get_single_option(const HDB_INSTANCE_NAME* owner, int id,
                                                                        bool inherit)
{
    const HOST_SESSION* session = HOST_SESSION::current();
    const HOST_DESIGN* design = session != nullptr ? session->get_design() : nullptr;
    if (design == nullptr || owner == nullptr)
        return std::nullopt;
    HDB_INSTANCE_NAME instance = *owner;
    for (;;)
    {
        const auto& options = design->m_options;
        const auto found = std::find_if(options.rbegin(), options.rend(), [&](const HOST_OPTION& option) {
            return option.m_id == id && option.m_instance == instance.get_hpath_to_root();
        });
        if (found != options.rend())
            return HDB_DERIVED_OPTION(found->m_value);
        if (!inherit || instance.get_hpath_to_root().empty())
            return std::nullopt;
        instance = instance.get_parent_instance();
    }
}
