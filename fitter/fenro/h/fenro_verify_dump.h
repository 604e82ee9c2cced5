#pragma once
// The Verilog dump a solution writes of the region it is about to change, when fenro_verify_write_verilog
// is on: the "orig" file now, the "fenro" file after the change (by the caller, on the same object).

#include <memory>
#include <vector>

class CDB_ATOM_NODE;
class FENRO_MSG_CHANNEL;
class FENRO_VERILOG;

// The "Verify" debug channel of solution verification.
const FENRO_MSG_CHANNEL* fenro_verify_tag();

// Null when fenro_verify_write_verilog is off. Otherwise the next verification number n (1 for the first
// dump of the process) names the dump (prefix "%010u" of n), the region is fenro_verify_levels deep around
// the atoms, and vdump/<prefix>_orig.v holds module "fenro".
std::unique_ptr<FENRO_VERILOG> fenro_write_verify_dump(const std::vector<CDB_ATOM_NODE*>& atoms);
