#pragma once
// Debug dumps a developer calls from a debugger or a script while the host's design is loaded: each writes
// a text file into the working directory and says on the module's debug output what it wrote. None of them
// changes the design. A file that cannot be written gets a warning naming it and the reason; an earlier
// file of that name is left as it was.

#include <array>
#include <string>

class CDB_ATOM_NODE;
class TDB_EDGE;

// The atom netlist through the host's atom dumper, at `path`. Without a design: "Cannot get CHIP_DB" or
// "Cannot get ATOM_NETLIST" on the debug output, nothing written.
void fenro_dump_atom_netlist(const char* path);
// The routing records' picture, "fenro_cdb_routing_000.txt" and on; nothing without routing records.
void fenro_dump_cdb_routing();
// Every clock edge into a register or block keeper, "fenro_dump_clock_skews_1.txt" and on.
void fenro_dump_clock_skews();
// One line per clock input of a register or memory/DSP block with a non-zero skew setting,
// "fenro_dump_skew_values.txt" (overwritten by each call; left empty outside an optimiser call).
void fenro_dump_skew_values();
// Every edge of the timing graph, "fenro_dump_tdb_graph_1.txt" and on.
void fenro_dump_tdb_graph();
// The port maps of the design's terminals: with bit 0 of `flags` the top-level (routing) map
// "fenro_u2b2_top_level_001.txt", with bit 1 the timing map "fenro_u2b2_timing_001.txt"; both files of a call
// carry one number, and every call takes a new number (also with flags 0). Nothing without a device.
void fenro_dump_u2b2_mapping(unsigned flags);
// The region within `depth` levels of the atom as Verilog module "dbg", vdump/<atom id, 10 digits>_<suffix>.v
// (numbered when taken). Only during an optimiser call; nothing for a null atom.
void fenro_dump_verilog(CDB_ATOM_NODE* atom, unsigned depth, const char* suffix);
// Kept for scripts that call it: writes and prints nothing.
void fenro_dump_tdb_routing();

// "EDGE <id>  delay: <four delays>   (<source id> -> <destination id>)  (<source> -> <destination>)"; a
// missing node shows id -1 and name "NIL", a source without fan-in edges the name "(dangling)".
std::string fenro_timing_edge_line(const TDB_EDGE& edge);

// The skew of a clock edge from its four delays: 0 when they have both signs, else the one of the largest
// magnitude (the minimum on a tie).
int fenro_clock_edge_skew(const std::array<int, 4>& delays);
