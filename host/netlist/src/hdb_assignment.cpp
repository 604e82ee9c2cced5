/*
 * Creates assignments inside a source component and provides the single design namespace.
 */
#include "host/netlist/h/hdb_assignment.h"

#include "host/netlist/h/hdb_instance_name.h"

HDB_ASSIGNMENT* HDB_SOURCE_COMPONENT::create_assignment(const HDB_CREATE_ASGN_INFO& info)
{
    if (info.instance == nullptr)
        return nullptr;
    m_assignments.push_back(std::make_unique<HDB_ASSIGNMENT>(info.kind, info.variable,
                                                             info.instance->get_hpath_to_root(), info.string_value));
    // The component keeps ownership. Each assignment is allocated separately, so this pointer
    // survives growth of the list.
    return m_assignments.back().get();
}

HDB_NAMESPACE* HDB_NAMESPACE::design_namespace()
{
    static HDB_NAMESPACE root;
    return &root;
}
