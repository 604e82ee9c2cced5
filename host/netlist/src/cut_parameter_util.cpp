/*
 * Flattens an atom's LUT mask, power-up level and numbered parameters into one list of typed
 * entries.
 */
#include "host/netlist/h/cut_parameter_util.h"

#include "host/netlist/h/cdb_atom_node.h"

#include <cstdio>

namespace
{
const char* power_up_name(CDB_POWER_UP value)
{
    switch (value)
    {
    case CDB_POWER_UP::HIGH: return "HIGH";
    case CDB_POWER_UP::DONT_CARE: return "DONT_CARE";
    case CDB_POWER_UP::LOW: break;
    }
    // LOW shares this exit with values outside the enum, so the result is never null.
    return "LOW";
}
} // namespace

void CUT_PARAMETER_UTIL::get_parameter_list(const CDB_ATOM_NODE* atom, std::vector<CUT_PARAMETER>& list,
                                            bool /*with_defaults*/, bool /*internal*/)
{
    // Earlier contents of the caller's vector are dropped.
    list.clear();
    if (atom->is_lcell_comb())
    {
        // Sixteen hex digits plus the terminating null; a mask of 0xff is written as
        // 00000000000000ff.
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(atom->get_lutmask()));
        list.push_back({"LUT_MASK", CUT_PARAMETER_HEX, digits});
    }
    if (atom->is_ff())
        list.push_back({"POWER_UP", CUT_PARAMETER_STRING, power_up_name(atom->get_power_up())});
    for (const auto& [id, value] : atom->get_parameters())
        list.push_back({"P" + std::to_string(id), CUT_PARAMETER_INTEGER, {}, value});
}
