/*
 * Tells whether an atom is marked as an anchor, by looking up its "sasic_anchor" metadata.
 */
#include "host/fitcc/h/sasic.h"

#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"

#include <string_view>

namespace SASIC
{
bool is_anchor(const CDB_ATOM_NODE* atom)
{
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (atom == nullptr || a2c == nullptr)
        return false;
    const KSYM value = a2c->get_atom_metadata(atom, KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "sasic_anchor"));
    // Only the exact text "on" counts; a missing value or any other spelling, such as "ON",
    // answers false.
    return !value.is_null() && std::string_view(value.cname()) == "on";
}
} // namespace SASIC
