// The user's maximum-fanout assignment of an output.

#include "fitter/fenro/h/fenro_max_fanout.h"

#include "host/misc/h/acf_variables.h"
#include "host/misc/h/hdb_derived_option.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

namespace
{

// Looks up the maximum fanout for an output, and for its atom too when asked. An ignore setting on
// either consulted instance cancels the limit before any value is read.
bool max_fanout_ignored(const HDB_INSTANCE_NAME* instance)
{
    const auto option = HDB_DERIVED_OPTION::get_single_option(instance, ACF_IGNORE_MAX_FANOUT, false);
    return option.has_value() && option->get_bool_value();
}

int max_fanout_of(const HDB_INSTANCE_NAME* instance)
{
    const auto option = HDB_DERIVED_OPTION::get_single_option(instance, ACF_MAX_FANOUT, false);
    return option.has_value() ? option->get_int_value() : 0;
}

} // namespace

// Returns 0 both when the limit is ignored and when none is set. The output's own value wins; a
// value of 0 there falls through to the atom, so 0 on the output and 20 on the atom give 20.
int get_max_fanout_assignment(const CDB_ATOM_OTERM* oterm, bool also_atom)
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    const HDB_INSTANCE_NAME* atom_instance = also_atom && atom != nullptr ? atom->get_instance_name() : nullptr;
    if (max_fanout_ignored(oterm->get_instance_name()) ||
        (atom_instance != nullptr && max_fanout_ignored(atom_instance)))
        return 0;
    if (const int value = max_fanout_of(oterm->get_instance_name()); value != 0)
        return value;
    return atom_instance != nullptr ? max_fanout_of(atom_instance) : 0;
}
