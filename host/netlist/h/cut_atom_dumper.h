#pragma once
// The host's atom-netlist dumper: writes a netlist as readable text, one block per atom in id order.
//
//   # atom netlist <atom count> atoms
//   atom <id> <hierarchy path> <type name> loc <location index> xy <x> <y>
//     param <id> <value>                                 (with parameters, in id order)
//     in <port> <- <driver path>.<port> [inverted] [global <kind>]   (unconnected: "<- none")
//     out <port> -> <load path>.<port> ...               (with fanout; an output without loads ends at "->")
//
// Paths and port names contain no blanks, so every field is one word.

#include <string>

class CDB_ATOM_NETLIST;
class CDB_CHIP_DB_ENTRY;
class FIO_PATH;

class CUT_ATOM_DUMPER
{
public:
    // The host's dumper reads device data of the chip entry; the stand-in's text needs none of it.
    explicit CUT_ATOM_DUMPER(const CDB_CHIP_DB_ENTRY* /*chip_db_entry*/) {}

    // Writes the dump to the file, replacing it. A file that cannot be written gets a warning naming it and
    // the reason, and leaves any earlier file as it was; answers whether the dump was written.
    bool dump_atom_netlist(const FIO_PATH& path, const CDB_ATOM_NETLIST* netlist, bool with_parameters,
                           bool with_fanout) const;

    // The dump's text.
    static std::string atom_netlist_text(const CDB_ATOM_NETLIST& netlist, bool with_parameters, bool with_fanout);
};
