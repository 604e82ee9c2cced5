/*
 * Puts a rejected value, be it an element number, an enum string or a model name, into a message
 * and raises it as an internal error.
 */
#include "fitter/fenro/h/fenro_header_checks.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_safe_format.h"

void dsym_report_invalid_element(int element)
{
    FENRO_INTERNAL_ERROR(FENRO::safe_sprintf("Invalid element %d", element));
}

void khd_enum_report_parse_error(const char* text)
{
    FENRO_INTERNAL_ERROR(FENRO::safe_sprintf("Parse error: invalid enum string '%s'.", text));
}

void kdb_path_report_numeric_model(const char* model)
{
    FENRO_INTERNAL_ERROR(FENRO::safe_sprintf("Cannot have numeric model: \"%s\"", model));
}
