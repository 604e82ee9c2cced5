#pragma once
// The assignment variables the optimiser reads from the user's instance assignments (the design file's
// "option <instance> <id> <value>" records, HDB_DERIVED_OPTION), with their display names and the parser of
// the port list argument of the synchronous-fanin duplication assignment.

#include <string>
#include <vector>

enum ACF_VARIABLE_TYPE_ENUM : int
{
    ACF_MAX_FANOUT = 553,                   // int: maximum fanout of the instance's outputs
    ACF_IGNORE_MAX_FANOUT = 580,            // bool: switches the maximum-fanout assignment off
    ACF_EMULATION_WRITEBACK_REGISTER = 681, // bool: the emulation flow's writeback register
    ACF_DUPLICATE_REGISTER = 1001,          // int: number of copies the user asks for
    ACF_DUPLICATE_FOR_SYNC_FANIN = 1002,    // int: copies of the sources of a memory's synchronous inputs
    ACF_REMOVE_WIRELUT_SETUP_GUARD = 1271,  // int (project): setup slack a wire-LUT repair must leave
    ACF_REMOVE_WIRELUT_HOLD_GUARD = 1272,   // int (project): hold slack a wire-LUT repair must leave
};

// Info arguments of ACF_DUPLICATE_FOR_SYNC_FANIN: the port list and the level.
inline constexpr int ACF_SYNC_FANIN_PORTS_ARGUMENT = 15;
inline constexpr int ACF_SYNC_FANIN_LEVEL_ARGUMENT = 16;

// The name a user sees for the variable ("Maximum Fanout", ...); "Unknown Assignment <id>" for others.
std::string acf_get_variable_ui_name_string(int variable);

// Splits a comma-separated port list ("enable, data") into lower-case names. False, with `names` untouched,
// when an item is empty.
bool acf_parse_sync_fanin_argument(const std::string& text, std::vector<std::string>& names);
