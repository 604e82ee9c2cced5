#pragma once
// The host's Tcl integration layer over the Tcl 8.6 C API: the host program's interpreter, packages that
// register their commands in the namespace of their name in the interpreter that loads them, and option
// parsing for those commands.

#include <map>
#include <string>
#include <vector>

#include <tcl.h>

// ---- interpreter and package registration

// The interpreter the layer works in on the calling thread: the one a VTCL_INTERPRETER_SCOPE names, else the
// host program's own (null until the host sets one, and again once Tcl deletes it).
Tcl_Interp* vtcl_get_interpreter();
// Sets the host program's own interpreter (null: none).
void vtcl_set_interpreter(Tcl_Interp* interpreter);

// For its life, the layer works in `interpreter` on the calling thread: a package's *_Init and *_Unload
// register and unregister in the interpreter Tcl hands them (a child interpreter, or a later one after
// the first was deleted), never in the host's.
class VTCL_INTERPRETER_SCOPE
{
public:
    explicit VTCL_INTERPRETER_SCOPE(Tcl_Interp* interpreter);
    ~VTCL_INTERPRETER_SCOPE();
    VTCL_INTERPRETER_SCOPE(const VTCL_INTERPRETER_SCOPE&) = delete;
    VTCL_INTERPRETER_SCOPE& operator=(const VTCL_INTERPRETER_SCOPE&) = delete;

private:
    Tcl_Interp* m_outer;
};

// Whether the host loads its packages dynamically (ini switch `vtcl_dynamic_loading`, on by default). A
// library that is not loaded dynamically registers itself as a static package when it loads.
bool vtcl_is_dynamically_loading();

// One entry of a package's command table; a table ends with an entry whose name is null.
struct VTCL_CALLBACK
{
    int flags; // reserved, 0
    const char* name;
    Tcl_ObjCmdProc* procedure;
};

// Package setup runs between begin and end, on one thread. Registering creates each command of the table
// as "<package>::<name>" in vtcl_get_interpreter() (when there is one); unregistering deletes the commands
// the package created in that interpreter and makes Tcl forget the package there. What each interpreter
// holds is kept with the interpreter and goes with it.
void vtcl_begin_package_setup(const char* package, const char* version, const char* library_name,
                              const char* init_prefix, bool unregistering);
void vtcl_register_callbacks(const VTCL_CALLBACK* callbacks);
void vtcl_unregister_package(Tcl_Interp* interpreter);
void vtcl_end_package_setup();

// ---- command options

// One option a command accepts with its number of values (0: a flag).
struct VTCL_ARG_ENTRY
{
    int option;
    int value_count;
};

// How a command's options are named and which it takes. Option ids 1, 2 and 3 are the help flags
// (short, normal and long help) every command accepts; the argument list ends with an entry of option 0.
struct VTCL_CMD_DEFINITION
{
    const char* package;
    const char* command;
    const char* (*argument_name)(int option);
    int (*argument_type)(const char* name); // 0: unknown, VTCL_EMPTY_OPTION_NAME: null or empty
    const void* reserved_1;
    const void* reserved_2;
    const VTCL_ARG_ENTRY* arguments;
    const void* reserved_3;
    const void* reserved_4;
};

inline constexpr int VTCL_EMPTY_OPTION_NAME = 5;

// A command built from its definition.
class VTCL_CMD
{
public:
    explicit VTCL_CMD(const VTCL_CMD_DEFINITION& definition) : m_definition(&definition) {}
    const VTCL_CMD_DEFINITION& definition() const { return *m_definition; }
    // "<package>::<command>".
    std::string full_name() const;
    // "Usage: ..." listing the options.
    std::string usage() const;

private:
    const VTCL_CMD_DEFINITION* m_definition;
};

// The options of one call of a command.
class VTCL_ARGS
{
public:
    VTCL_ARGS(const VTCL_CMD& command, Tcl_Interp* interpreter, int objc, Tcl_Obj* const objv[]);

    // Reads "-option [value]" pairs. On an unknown option, a missing value, a repeated option or a word
    // that is not an option, leaves a message naming it in the interpreter's result and answers false.
    // A help flag puts the usage in the result.
    bool process_tcl_command_arguments();

    bool help_requested() const { return m_help; }
    // The value given to a one-value option, or null when it was not given.
    const char* get_one_arg_option(int option) const;

private:
    bool fail(const std::string& message);

    const VTCL_CMD& m_command;
    Tcl_Interp* m_interpreter;
    std::vector<std::string> m_words;
    std::map<int, std::string> m_values;
    bool m_help = false;
};
