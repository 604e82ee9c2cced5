/*
 * Derives the short name, depth and parent of an instance purely from the bars in its path text.
 */
#include "host/netlist/h/hdb_instance_name.h"

#include "host/netlist/h/hdb_assignment.h"

#include <algorithm>

std::string HDB_INSTANCE_NAME::get_short_hpath(int /*format*/) const
{
    const auto bar = m_hpath.rfind('|');
    return bar == std::string::npos ? m_hpath : m_hpath.substr(bar + 1);
}

int HDB_INSTANCE_NAME::get_hierarchy_depth(int /*scope*/) const
{
    if (m_hpath.empty())
        return 0;
    // One level more than there are bars: a|b|c has depth 3.
    return 1 + static_cast<int>(std::count(m_hpath.begin(), m_hpath.end(), '|'));
}

HDB_INSTANCE_NAME HDB_INSTANCE_NAME::get_parent_instance() const
{
    const auto bar = m_hpath.rfind('|');
    // A top-level name yields the empty path, whose depth is 0.
    return HDB_INSTANCE_NAME(bar == std::string::npos ? std::string() : m_hpath.substr(0, bar));
}

HDB_NAMESPACE* HDB_INSTANCE_NAME::get_namespace() const
{
    return HDB_NAMESPACE::design_namespace();
}
