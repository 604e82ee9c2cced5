#pragma once
// Verilog dumps of the whole design through the host's netlist writer, for comparing the netlist before
// and after an optimiser phase.

// Writes the top partition's netlist as the module "FENRO_VERILOG" to the file `name` under the hierarchy
// root's path prefix. Nothing without a loaded design.
void dump_verilog_netlist(const char* name);

// The same, for the file named by the design root's name followed by `tag` ("<design>_golden_FENRO_...").
void fenro_dump_verification_verilog(const char* tag);
