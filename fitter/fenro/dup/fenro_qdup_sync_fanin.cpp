// QDUP's reading of the synchronous-fanin duplication assignment: a memory (or register) asks for copies of
// the drivers of some of its inputs, named by port words, and of the registers and LUTs feeding only them.

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fitter/fenro/h/fenro_qdup.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "host/core/h/host_input_error.h"
#include "host/misc/h/acf_variables.h"
#include "host/misc/h/hdb_derived_option.h"
#include "host/misc/h/rdb_texts.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

namespace
{
// The port words of the assignment and the input port types each stands for.
struct FENRO_QDUP_PORT_CLASS
{
    // Matched exactly, letter case included, against the items of the port list.
    std::string_view word;
    std::vector<int> port_types;
};

// The table is built on the first call and then shared by reference. A port type may stand under
// more than one word: 109 and 110 belong to both address words, because the type alone does not
// tell the two apart.
const std::vector<FENRO_QDUP_PORT_CLASS>& port_classes()
{
    static const std::vector<FENRO_QDUP_PORT_CLASS> classes = {
        {"data", {83, 95, 20, 408, 409, 3051}},
        {"enable", {8, 41, 42}},
        {"write_address", {37, 92, 104, 109, 110}},
        {"read_address", {38, 93, 105, 109, 110}},
        {"write_enable", {34, 90, 102}},
        {"read_enable", {46, 91, 103}},
        {"sclear", {30}},
        {"address_stall", {106, 94, 3663, 3662}},
    };
    return classes;
}

// Serves both as the default port list and as the list of known words in the error text. It passes
// through the same lookup as a user's list, so a word added here but not to port_classes would
// make each assignment without a port argument fail as unknown.
constexpr std::string_view ALL_PORT_WORDS =
    "enable,data,write_address,read_address,write_enable,read_enable,sclear,address_stall";

// Callers rely on this not returning: the code after a failed check goes on to use the value that
// the check rejected.
[[noreturn]] void bad_assignment(const CDB_ATOM_NODE* atom, const std::string& what)
{
    throw HOST_INPUT_ERROR("assignment \"" + acf_get_variable_ui_name_string(ACF_DUPLICATE_FOR_SYNC_FANIN) + "\" of " +
                           atom->get_string_hpath() + ": " + what);
}

// Memories, DSP blocks and registers carry the assignment.
bool may_carry_assignment(const CDB_ATOM_NODE* atom)
{
    return atom->is_ff() || atom->is_memory() || atom->is_mac();
}
} // namespace

// Works out an atom's assignment once and keeps the answer in m_sync_fanin. The entry is filled
// only after the copies, ports and level have all passed their checks, so it never holds half a
// request.
const FENRO_QDUP_SYNC_FANIN& FENRO_QDUP::get_sync_fanin_dup_assignment(const CDB_ATOM_NODE* atom)
{
    if (const auto cached = m_sync_fanin.find(atom); cached != m_sync_fanin.end())
        return cached->second;
    // The default entry is itself the cached answer for an atom without a request: its empty port
    // list matches no load in get_user_dup_override.
    FENRO_QDUP_SYNC_FANIN& entry = m_sync_fanin[atom];
    const std::optional<HDB_DERIVED_OPTION> option =
        may_carry_assignment(atom)
            ? HDB_DERIVED_OPTION::get_single_option(atom->get_instance_name(), ACF_DUPLICATE_FOR_SYNC_FANIN, true)
            : std::nullopt;
    if (!option.has_value())
        return entry;
    const int copies = option->get_int_value();
    if (copies < 0)
        bad_assignment(atom, "the number of copies " + std::to_string(copies) + " is negative");
    // Zero copies is a valid way to ask for nothing; the port and level arguments are then not
    // even read.
    if (copies == 0)
        return entry;

    const std::string ports =
        option->get_info_argument_value(ACF_SYNC_FANIN_PORTS_ARGUMENT).value_or(std::string(ALL_PORT_WORDS));
    std::vector<std::string> words;
    if (!acf_parse_sync_fanin_argument(ports, words))
        bad_assignment(atom, "the port list \"" + ports + "\" has an empty item");
    std::vector<int> port_types;
    for (const std::string& word : words)
    {
        const auto& classes = port_classes();
        const auto known = std::find_if(classes.begin(), classes.end(),
                                        [&](const FENRO_QDUP_PORT_CLASS& c) { return c.word == word; });
        if (known == classes.end())
            bad_assignment(atom, "unknown port \"" + word + "\" (known: " + std::string(ALL_PORT_WORDS) + ")");
        // Repeats are harmless, since the list is only searched for membership:
        // "write_address,read_address" yields 109 and 110 twice.
        port_types.insert(port_types.end(), known->port_types.begin(), known->port_types.end());
    }

    int levels = 1;
    if (const std::optional<std::string> text = option->get_info_argument_value(ACF_SYNC_FANIN_LEVEL_ARGUMENT))
    {
        const char* end = text->data() + text->size();
        // The whole text must be consumed: "2x" stops at the x, an empty text holds no number, and
        // 99999999999 overflows int, so all three are rejected.
        const auto [stop, error] = std::from_chars(text->data(), end, levels);
        if (error != std::errc() || stop != end)
            bad_assignment(atom, "the level \"" + *text + "\" is not a decimal number in the int range");
    }
    entry.port_types = std::move(port_types);
    entry.request.copies = static_cast<unsigned>(copies);
    entry.request.levels = levels;
    entry.request.reason =
        FENRO::safe_sprintf("%s %s (%d)", RDB_DUP_REASON_USER_ASSIGNMENT,
                            acf_get_variable_ui_name_string(ACF_DUPLICATE_FOR_SYNC_FANIN).c_str(), copies);
    return entry;
}

// Merges the requests of the loads whose port type is among those their atom's assignment names.
// The result is empty when no load matches, which differs from a request for few copies.
std::optional<FENRO_QDUP_USER_REQUEST> FENRO_QDUP::get_user_dup_override(const CDB_ATOM_OTERM* oterm)
{
    std::optional<FENRO_QDUP_USER_REQUEST> result;
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    {
        const CDB_ATOM_NODE* atom = load->get_my_node();
        if (atom == nullptr)
            continue;
        const FENRO_QDUP_SYNC_FANIN& assignment = get_sync_fanin_dup_assignment(atom);
        if (std::find(assignment.port_types.begin(), assignment.port_types.end(), load->get_port_type()) ==
            assignment.port_types.end())
            continue;
        if (!result.has_value())
        {
            result = assignment.request;
            continue;
        }
        // The two maxima are taken separately, so that each load gets at least what it asked for:
        // 2 copies at 3 levels and 4 copies at 1 level merge to 4 copies at 3 levels.
        result->copies = std::max(result->copies, assignment.request.copies);
        result->levels = std::max(result->levels, assignment.request.levels);
        result->reason = assignment.request.reason;
    }
    return result;
}
