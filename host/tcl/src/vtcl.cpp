/*
 * Keeps the state that registration shares: the host's interpreter for the process, an override
 * and the package being set up for the calling thread, and a list of created commands stored with
 * each interpreter. Registering resolves the interpreter, creates the commands and notes their
 * names there; unregistering plays that list back. Both take the package name from the setup begun
 * on the same thread, so they belong between begin and end. Option parsing stands apart: it copies
 * a call's words, matches them against the command's definition and leaves messages in the
 * interpreter's result.
 */
#include "host/tcl/h/vtcl.h"

#include <algorithm>
#include <atomic>

#include "host/core/h/cfg.h"

namespace
{

// The host program's interpreter, cleared by Tcl when it deletes that interpreter.
std::atomic<Tcl_Interp*> s_interpreter{nullptr};
// The interpreter a package is being loaded into or unloaded from on this thread.
thread_local Tcl_Interp* s_scoped_interpreter = nullptr;

void forget_deleted_interpreter(ClientData /*client_data*/, Tcl_Interp* interpreter)
{
    // Clears the pointer only while it still names the interpreter being deleted, so a different
    // one set in the meantime stays.
    s_interpreter.compare_exchange_strong(interpreter, nullptr);
}

// The package between begin and end of its setup, which runs on one thread.
struct PACKAGE_SETUP
{
    std::string package;
    std::string version;
    bool unregistering = false;
};
thread_local PACKAGE_SETUP s_setup;

// The commands each package created in one interpreter, so that unregistering deletes exactly those.
// The interpreter owns the record and deletes it with itself.
using PACKAGE_COMMANDS = std::map<std::string, std::vector<std::string>>;
constexpr const char* PACKAGE_COMMANDS_KEY = "vtcl::package_commands";

void delete_package_commands(ClientData commands, Tcl_Interp* /*interpreter*/)
{
    delete static_cast<PACKAGE_COMMANDS*>(commands);
}

PACKAGE_COMMANDS& package_commands(Tcl_Interp* interpreter)
{
    auto* commands = static_cast<PACKAGE_COMMANDS*>(Tcl_GetAssocData(interpreter, PACKAGE_COMMANDS_KEY, nullptr));
    if (commands == nullptr)
    {
        commands = new PACKAGE_COMMANDS;
        Tcl_SetAssocData(interpreter, PACKAGE_COMMANDS_KEY, delete_package_commands, commands);
    }
    return *commands;
}

} // namespace

Tcl_Interp* vtcl_get_interpreter()
{
    return s_scoped_interpreter != nullptr ? s_scoped_interpreter : s_interpreter.load();
}

void vtcl_set_interpreter(Tcl_Interp* interpreter)
{
    Tcl_Interp* const previous = s_interpreter.exchange(interpreter);
    // Returning on an equal pointer keeps the deletion callback from being registered again when
    // the same interpreter is set twice.
    if (previous == interpreter)
        return;
    if (previous != nullptr)
        Tcl_DontCallWhenDeleted(previous, forget_deleted_interpreter, nullptr);
    if (interpreter != nullptr)
        Tcl_CallWhenDeleted(interpreter, forget_deleted_interpreter, nullptr);
}

VTCL_INTERPRETER_SCOPE::VTCL_INTERPRETER_SCOPE(Tcl_Interp* interpreter) : m_outer(s_scoped_interpreter)
{
    // A null argument makes the layer fall back to the host's interpreter for the scope's life.
    s_scoped_interpreter = interpreter;
}

VTCL_INTERPRETER_SCOPE::~VTCL_INTERPRETER_SCOPE()
{
    s_scoped_interpreter = m_outer;
}

bool vtcl_is_dynamically_loading()
{
    return cfg_is_on("vtcl_dynamic_loading", true);
}

void vtcl_begin_package_setup(const char* package, const char* version, const char* /*library_name*/,
                              const char* /*init_prefix*/, bool unregistering)
{
    s_setup = PACKAGE_SETUP{package, version, unregistering};
}

void vtcl_register_callbacks(const VTCL_CALLBACK* callbacks)
{
    Tcl_Interp* interpreter = vtcl_get_interpreter();
    if (interpreter == nullptr)
        return;
    std::vector<std::string>& created = package_commands(interpreter)[s_setup.package];
    for (const VTCL_CALLBACK* entry = callbacks; entry->name != nullptr; ++entry)
    {
        const std::string name = s_setup.package + "::" + entry->name;
        Tcl_CreateObjCommand(interpreter, name.c_str(), entry->procedure, nullptr, nullptr);
        // Registering a table again replaces the commands but must not list a name twice.
        if (std::find(created.begin(), created.end(), name) == created.end())
            created.push_back(name);
    }
}

void vtcl_unregister_package(Tcl_Interp* interpreter)
{
    PACKAGE_COMMANDS& commands = package_commands(interpreter);
    // For a package that registered nothing here, operator[] yields an empty list, which the erase
    // below removes again.
    for (const std::string& name : commands[s_setup.package])
        Tcl_DeleteCommand(interpreter, name.c_str());
    commands.erase(s_setup.package);
    const std::string forget = "package forget " + s_setup.package;
    Tcl_Eval(interpreter, forget.c_str());
}

void vtcl_end_package_setup()
{
    s_setup = PACKAGE_SETUP{};
}

// ---- command options

namespace
{
constexpr int FIRST_HELP_OPTION = 1;
constexpr int LAST_HELP_OPTION = 3;
} // namespace

std::string VTCL_CMD::full_name() const
{
    return std::string(m_definition->package) + "::" + m_definition->command;
}

std::string VTCL_CMD::usage() const
{
    std::string text = "Usage: " + full_name() + " [-h | -help | -long_help]";
    for (const VTCL_ARG_ENTRY* entry = m_definition->arguments; entry->option != 0; ++entry)
    {
        text += " [-";
        text += m_definition->argument_name(entry->option);
        if (entry->value_count > 0)
            text += " <value>";
        text += "]";
    }
    return text;
}

VTCL_ARGS::VTCL_ARGS(const VTCL_CMD& command, Tcl_Interp* interpreter, int objc, Tcl_Obj* const objv[])
    : m_command(command), m_interpreter(interpreter)
{
    // Starts at 1 because objv[0] is the command's own name.
    for (int i = 1; i < objc; ++i)
        m_words.emplace_back(Tcl_GetString(objv[i]));
}

bool VTCL_ARGS::fail(const std::string& message)
{
    Tcl_SetObjResult(m_interpreter, Tcl_NewStringObj(message.c_str(), -1));
    return false;
}

bool VTCL_ARGS::process_tcl_command_arguments()
{
    const VTCL_CMD_DEFINITION& definition = m_command.definition();
    const std::string command = m_command.full_name();
    for (size_t i = 0; i < m_words.size(); ++i)
    {
        const std::string& word = m_words[i];
        if (word.size() < 2 || word[0] != '-')
            return fail(command + ": unexpected argument \"" + word + "\"; options start with '-'");
        const int option = definition.argument_type(word.c_str() + 1);
        if (option >= FIRST_HELP_OPTION && option <= LAST_HELP_OPTION)
        {
            // A help flag does not end the parse: a wrong word after it still fails the call, and
            // the usage is set only once all words have passed.
            m_help = true;
            continue;
        }
        const VTCL_ARG_ENTRY* entry = definition.arguments;
        while (entry->option != 0 && entry->option != option)
            ++entry;
        if (option == 0 || option == VTCL_EMPTY_OPTION_NAME || entry->option == 0)
            return fail(command + ": unknown option \"" + word + "\"\n" + m_command.usage());
        const std::string name = std::string("-") + definition.argument_name(option);
        // Repeats are found by option id, so two spellings that argument_type maps to one id also
        // count as given twice.
        if (m_values.count(option) != 0)
            return fail(command + ": option " + name + " given twice");
        if (entry->value_count > 0)
        {
            if (i + 1 >= m_words.size())
                return fail(command + ": option " + name + " needs a value");
            // The next word is taken as it stands, even with a leading dash: if -a takes a value,
            // the words -a -5 store "-5" and the loop moves past both.
            m_values[option] = m_words[++i];
        }
        else
        {
            // Stores an empty string, which marks the flag as given; get_one_arg_option then
            // answers an empty string and not null.
            m_values[option];
        }
    }
    if (m_help)
        Tcl_SetObjResult(m_interpreter, Tcl_NewStringObj(m_command.usage().c_str(), -1));
    return true;
}

const char* VTCL_ARGS::get_one_arg_option(int option) const
{
    const auto found = m_values.find(option);
    // The pointer refers to the stored string, so it must not be used after this object is gone.
    return found != m_values.end() ? found->second.c_str() : nullptr;
}
