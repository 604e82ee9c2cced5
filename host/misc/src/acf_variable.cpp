/*
 * Turns an assignment's numeric code into a fixed display text, with a generic word for unlisted
 * codes.
 */
#include "host/misc/h/acf_variable.h"

const char* acf_get_variable_ui_name_string(int code)
{
    switch (code)
    {
    case 553: return "Maximum Fanout";
    case 580: return "Ignore Maximum Fanout Assignments";
    case 1001: return "Manual Register Duplication";
    case 1002: return "Register Duplication for Synchronous Fanin";
    default: return "Assignment";
    }
}
