#include "host/netlist/h/hdb_instance_name.h"

std::string HDB_INSTANCE_NAME::get_short_hpath(int /*format*/) const
{
    const auto bar = m_hpath.rfind('|');
    return bar == std::string::npos ? m_hpath : m_hpath.substr(bar + 1);
}
