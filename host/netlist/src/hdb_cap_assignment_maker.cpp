/*
 * Turns raw assignment data into an assignment created by the root's source component, and keeps
 * processing flags as bits of one word.
 */
#include "host/netlist/h/hdb_cap_assignment_maker.h"

#include "host/netlist/h/hdb_assignment.h"
#include "host/netlist/h/hdb_instance_name.h"

void HDB_CAP_ASSIGNMENT_MAKER::set_processing_flag(int flag, bool on)
{
    // Only the low five bits of the flag number count, which keeps the shift defined; flag 33
    // shares bit 1 with flag 1.
    const unsigned bit = 1u << (static_cast<unsigned>(flag) & 31u);
    m_processing_flags = on ? (m_processing_flags | bit) : (m_processing_flags & ~bit);
}

bool HDB_CAP_ASSIGNMENT_MAKER::test_processing_flag(int flag) const
{
    return (m_processing_flags >> (static_cast<unsigned>(flag) & 31u)) & 1u;
}

HDB_ASSIGNMENT* HDB_CAP_ASSIGNMENT_MAKER::make(const HDB_RAW_ASSIGNMENT_DATA& data)
{
    if (data.target.empty())
        return nullptr;
    // The stand-in's one namespace is the design root, so a target relative to it is the whole path.
    const HDB_INSTANCE_NAME instance(data.target);
    HDB_CREATE_ASGN_INFO info;
    info.variable = data.variable;
    // Borrowed from this stack frame; create_assignment takes the path text before returning.
    info.instance = &instance;
    info.string_value = data.value;
    return m_namespace->get_root()->get_source_component()->create_assignment(info);
}
