// A string assignment made to an instance in the hierarchy database, marked as the optimiser's.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "host/netlist/h/hdb_assignment.h"
#include "host/netlist/h/hdb_instance_name.h"

namespace
{
// Flag of an assignment that a fitter algorithm made.
constexpr int ASSIGNMENT_FLAG_MADE_BY_FITTER = 5;
} // namespace

void add_string_assignment(const HDB_INSTANCE_NAME* instance, int kind, int variable, const std::string& value)
{
    HDB_CREATE_ASGN_INFO info;
    info.kind = kind;
    info.variable = variable;
    info.instance = instance;
    info.string_value = value;
    HDB_ASSIGNMENT* assignment = instance->get_namespace()->get_root()->get_source_component()->create_assignment(info);
    if (assignment == nullptr)
        FENRO_INTERNAL_ERROR("asgn != NULL");
    assignment->set_flag(ASSIGNMENT_FLAG_MADE_BY_FITTER);
    fenro_msg_debug(3, "%s",
                    FENRO::safe_sprintf("Added string assignment on %s", instance->get_short_hpath().c_str()).c_str());
}
