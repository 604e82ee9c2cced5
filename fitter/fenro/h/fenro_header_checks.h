#pragma once

// Cold paths of checks inlined from host headers: each builds its message with the safe formatting and
// reports it as an internal error of module "FENRO", which ends the flow.

// "Invalid element <value>": a device element value without a symbol.
[[noreturn]] void dsym_report_invalid_element(int element);
// "Parse error: invalid enum string '<text>'."
[[noreturn]] void khd_enum_report_parse_error(const char* text);
// "Cannot have numeric model: \"<model>\""
[[noreturn]] void kdb_path_report_numeric_model(const char* model);
