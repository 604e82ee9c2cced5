/*
 * Registers a Tcl package with its dci command and translates between that command's argument
 * names and their numeric ids. The command definition hands both translators to the argument
 * parser as function pointers; they work from a name table and two lookup maps, one for full names
 * and one for abbreviations. Tcl enters through Fenro_Init and Fenro_Unload, which put the given
 * interpreter in scope and then register or unregister the package.
 */
#include "fitter/fenro/h/fenro_tcl_package.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "kcore/h/ktl_string_map.h"

namespace
{

const char* const s_package = "::ostrel::fenro";
const char* const s_version = "1.0";

// Ids index this table directly, so its order must match the FENRO_AUTO_ARGUMENT ids.
const char* const fenro_auto_argument_name_table[] = {"", "h", "help", "long_help", "cmd"};

constexpr VTCL_ARG_ENTRY s_dci_arguments[] = {{FENRO_AUTO_ARGUMENT_CMD, 1}, {0, 0}};

struct ABBREVIATION
{
    const char* name;
    int id;
};

// Holds only unambiguous prefixes. "h" is missing because it is a full name itself, so "he" is the
// shortest form of "help". A new argument that shares a prefix with an old one means revising this
// list: a second name starting with "c" would make "c" ambiguous.
constexpr ABBREVIATION s_abbreviations[] = {
    {"c", FENRO_AUTO_ARGUMENT_CMD},
    {"cm", FENRO_AUTO_ARGUMENT_CMD},
    {"he", FENRO_AUTO_ARGUMENT_HELP},
    {"hel", FENRO_AUTO_ARGUMENT_HELP},
    {"l", FENRO_AUTO_ARGUMENT_LONG_HELP},
    {"lo", FENRO_AUTO_ARGUMENT_LONG_HELP},
    {"lon", FENRO_AUTO_ARGUMENT_LONG_HELP},
    {"long", FENRO_AUTO_ARGUMENT_LONG_HELP},
    {"long_", FENRO_AUTO_ARGUMENT_LONG_HELP},
    {"long_h", FENRO_AUTO_ARGUMENT_LONG_HELP},
    {"long_he", FENRO_AUTO_ARGUMENT_LONG_HELP},
    {"long_hel", FENRO_AUTO_ARGUMENT_LONG_HELP},
};
constexpr uint32_t ABBREVIATION_CAPACITY = 24;

// A name map filled once by `fill`.
struct OPTION_MAP
{
    template <class FILL>
    explicit OPTION_MAP(FILL fill)
    {
        fill(names);
    }
    KTL_STRING_MAP<int> names;
};

// Both maps are built once, on first use, even when several threads ask at the same time.
const KTL_STRING_MAP<int>& fenro_auto_argument_names()
{
    static const OPTION_MAP s_names([](KTL_STRING_MAP<int>& names) {
        for (int id = FENRO_AUTO_ARGUMENT_H; id <= FENRO_AUTO_ARGUMENT_CMD; ++id)
            names.insert_or_assign(fenro_auto_argument_name_table[id], id);
    });
    return s_names.names;
}

const KTL_STRING_MAP<int>& fenro_auto_argument_prefixes()
{
    static const OPTION_MAP s_prefixes([](KTL_STRING_MAP<int>& prefixes) {
        prefixes.reserve(ABBREVIATION_CAPACITY);
        for (const ABBREVIATION& entry : s_abbreviations)
            prefixes.insert_or_assign(entry.name, entry.id);
    });
    return s_prefixes.names;
}

} // namespace

const char* fenro_auto_argument_name(int id)
{
    fenro_auto_argument_names();
    // Both bounds are excluded, so the UNKNOWN and EMPTY results of fenro_auto_argument_type are
    // not valid input here.
    if (id <= FENRO_AUTO_ARGUMENT_UNKNOWN || id >= FENRO_AUTO_ARGUMENT_EMPTY)
        FENRO_INTERNAL_ERROR("The calling function has passed an illegal FENRO_AUTO_ARGUMENT_ENUM");
    return fenro_auto_argument_name_table[id];
}

// Full names are tried before abbreviations: "h" and "help" match in the first map, "hel" only in
// the second, and "x" in neither, which gives UNKNOWN. Null and "" both give EMPTY.
int fenro_auto_argument_type(const char* name)
{
    const bool empty = name == nullptr || *name == '\0';
    if (!empty)
    {
        if (const int* id = fenro_auto_argument_names().find(name))
            return *id;
    }
    const KTL_STRING_MAP<int>& prefixes = fenro_auto_argument_prefixes();
    if (empty)
        return FENRO_AUTO_ARGUMENT_EMPTY;
    const int* id = prefixes.find(name);
    return id != nullptr ? *id : FENRO_AUTO_ARGUMENT_UNKNOWN;
}

// The entry with null pointers ends the list.
const VTCL_CALLBACK fenro_tcl_callbacks[] = {{0, "dci", fenro_dci_command}, {0, nullptr, nullptr}};

const VTCL_CMD_DEFINITION fenro_dci_cmd_definition = {
    "fenro", "dci",   fenro_auto_argument_name, fenro_auto_argument_type, nullptr, nullptr, s_dci_arguments,
    nullptr, nullptr,
};

// Callbacks are registered between the begin and end calls; the result is the Tcl status of
// announcing the package.
int fenro_fenro_register_tcl()
{
    vtcl_begin_package_setup(s_package, s_version, nullptr, nullptr, false);
    vtcl_register_callbacks(fenro_tcl_callbacks);
    vtcl_end_package_setup();
    Tcl_Interp* interpreter = vtcl_get_interpreter();
    if (interpreter == nullptr)
        FENRO_INTERNAL_ERROR("A Tcl interpreter must exist before registering ::ostrel::fenro!");
    return Tcl_PkgProvideEx(interpreter, s_package, s_version, nullptr);
}

void fenro_fenro_unregister_tcl()
{
    Tcl_Interp* interpreter = vtcl_get_interpreter();
    if (interpreter == nullptr)
        FENRO_INTERNAL_ERROR("A Tcl interpreter must exist before unregistering ::ostrel::fenro!");
    vtcl_begin_package_setup(s_package, s_version, "fitter_fenro", "fenro_fenro", true);
    vtcl_unregister_package(interpreter);
    vtcl_end_package_setup();
}

int Fenro_Init(Tcl_Interp* interpreter)
{
    // Registration fetches its interpreter through vtcl_get_interpreter instead of a parameter, so
    // this scope must live until it returns.
    const VTCL_INTERPRETER_SCOPE loading(interpreter);
    fenro_fenro_register_tcl();
    return TCL_OK;
}

int Fenro_Unload(Tcl_Interp* interpreter, int /*flags*/)
{
    const VTCL_INTERPRETER_SCOPE unloading(interpreter);
    fenro_fenro_unregister_tcl();
    return TCL_OK;
}
