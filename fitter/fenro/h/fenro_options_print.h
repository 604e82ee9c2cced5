#pragma once
// The printed form of an options record, as the entry logs it when a call starts.

#include <string>

#include "fitter/fenro/h/fenro_strategy.h"

// "(name: value, ...)" when it fits on one line below 50 characters, else one item per line indented by
// two blanks; ints in decimal, bools as True/False, fields in record order.
std::string fenro_options_to_string(const FENRO_OPTIONS& options);
