#pragma once
// Wire LUTs at the boundary of partial-reconfiguration partitions. The stand-in reads the atom's metadata
// key "pr_wirelut": value "input" or "output".

class CDB_ATOM_NODE;

namespace KPR::WIRELUTS
{
bool is_pr_input_wirelut(const CDB_ATOM_NODE* atom);
bool is_pr_output_wirelut(const CDB_ATOM_NODE* atom);
} // namespace KPR::WIRELUTS
