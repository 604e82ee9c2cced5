#pragma once
// The host's Verilog netlist writer: a plain structural module of a netlist. Each driving output is a
// wire named "<atom path>.<port>", each atom one instance of a cell named after its type
// ("<type> <atom path> (.<port>(<wire>), ...);", inputs first, then outputs, in terminal order). Inputs
// read a constant as 1'b0 / 1'b1 and an inverted input as ~<wire>; an unconnected terminal is left out.
// Names that are not plain Verilog identifiers are written escaped ("\top|reg_a ").

#include <string>

class CDB_ATOM_NETLIST;
class FIO_PATH;

class VLGO_NETLIST_WRITER
{
public:
    // Writes the module to the file, replacing it; with_parameters adds a defparam line per atom parameter
    // ("P<id>"). A file that cannot be written gets a warning naming it and the reason, and leaves any
    // earlier file as it was; answers whether the file was written.
    static bool write(const CDB_ATOM_NETLIST* netlist, const char* module_name, const FIO_PATH& path,
                      bool with_parameters);

    static std::string module_text(const CDB_ATOM_NETLIST& netlist, const std::string& module_name,
                                   bool with_parameters);
};
