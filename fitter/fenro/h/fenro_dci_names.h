#pragma once

#include <string_view>

// Numbering of cell kinds and cell ports for the data-collection (DCI) dataset. Both tables are built when
// the library loads and never change. A name that is not in a table numbers as 0.

// "LABCELL" 1, "FF" 2, "MLABCELL" 3, "MPDSP" 4, "EC" 5.
int fenro_dci_cell_kind(std::string_view kind_name);

// The port's number within its kind, looked up as "<kind>/<port>". Inputs and outputs are numbered
// separately, so one number may name an input and an output of the same kind.
int fenro_dci_port_number(std::string_view kind_name, std::string_view port_name);
