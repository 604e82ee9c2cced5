#pragma once

#include <string>

#include "host/core/h/ksym.h"
#include "host/device/h/dev_constants.h"

// Device symbol tables: element enums <-> symbols of the device-element namespace (12), filled from
// dev_constants' element names (upper case, "LAB_RE").

// The symbol of an element enum; the null symbol for an enum without a name.
KSYM dsym_enum_to_symbol(DEV_ELEMENT_ENUM element);

// The element enum a device-element symbol names; 0 for the null symbol, a symbol of another
// namespace or a name no element carries.
DEV_ELEMENT_ENUM dsym_symbol_to_enum(KSYM symbol);

// The element's name ("" when it has none). `form` selects a spelling; elements have one.
std::string dsym_enum_to_string(DEV_ELEMENT_ENUM element, int form = 0);

// The generic element enum: every element enum is below it.
DEV_ELEMENT_ENUM dsym_get_generic_dev_element_enum();

// Internal error "Invalid element %d" of the optimiser (tag "FENRO"); does not return.
[[noreturn]] void dsym_report_invalid_element(int element);

// Port-type tables (DB_INPUT_PORT_TYPE / DB_OUTPUT_PORT_TYPE <-> symbols of namespaces 8 and 9,
// dsym_get_max_enum) belong with the port-type numbers in host/netlist and are declared there, as
// overloads of the functions above.
