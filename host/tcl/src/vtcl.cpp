#include "host/tcl/h/vtcl.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "host/core/h/cfg.h"

namespace {

std::atomic<Tcl_Interp*> s_interpreter{nullptr};

// The package between begin and end of its setup.
struct PACKAGE_SETUP {
    std::string package;
    std::string version;
    bool unregistering = false;
};

std::mutex s_setup_mutex;
PACKAGE_SETUP s_setup;
// Commands created per package, so that unregistering deletes exactly those.
std::map<std::string, std::vector<std::string>> s_package_commands;

}  // namespace

Tcl_Interp* vtcl_get_interpreter() { return s_interpreter.load(); }
void vtcl_set_interpreter(Tcl_Interp* interpreter) { s_interpreter.store(interpreter); }

bool vtcl_is_dynamically_loading() { return cfg_is_on("vtcl_dynamic_loading", true); }

void vtcl_begin_package_setup(const char* package, const char* version, const char* /*library_name*/,
                              const char* /*init_prefix*/, bool unregistering)
{
    std::lock_guard lock(s_setup_mutex);
    s_setup = PACKAGE_SETUP{package, version, unregistering};
}

void vtcl_register_callbacks(const VTCL_CALLBACK* callbacks)
{
    std::lock_guard lock(s_setup_mutex);
    Tcl_Interp* interpreter = vtcl_get_interpreter();
    if (interpreter == nullptr) return;
    std::vector<std::string>& created = s_package_commands[s_setup.package];
    for (const VTCL_CALLBACK* entry = callbacks; entry->name != nullptr; ++entry) {
        const std::string name = s_setup.package + "::" + entry->name;
        Tcl_CreateObjCommand(interpreter, name.c_str(), entry->procedure, nullptr, nullptr);
        if (std::find(created.begin(), created.end(), name) == created.end()) created.push_back(name);
    }
}

void vtcl_unregister_package(Tcl_Interp* interpreter)
{
    std::lock_guard lock(s_setup_mutex);
    for (const std::string& name : s_package_commands[s_setup.package]) Tcl_DeleteCommand(interpreter, name.c_str());
    s_package_commands.erase(s_setup.package);
    const std::string forget = "package forget " + s_setup.package;
    Tcl_Eval(interpreter, forget.c_str());
}

void vtcl_end_package_setup()
{
    std::lock_guard lock(s_setup_mutex);
    s_setup = PACKAGE_SETUP{};
}

// ---- command options

namespace {
constexpr int FIRST_HELP_OPTION = 1;
constexpr int LAST_HELP_OPTION = 3;
}  // namespace

std::string VTCL_CMD::full_name() const
{
    return std::string(m_definition->package) + "::" + m_definition->command;
}

std::string VTCL_CMD::usage() const
{
    std::string text = "Usage: " + full_name() + " [-h | -help | -long_help]";
    for (const VTCL_ARG_ENTRY* entry = m_definition->arguments; entry->option != 0; ++entry) {
        text += " [-";
        text += m_definition->argument_name(entry->option);
        if (entry->value_count > 0) text += " <value>";
        text += "]";
    }
    return text;
}

VTCL_ARGS::VTCL_ARGS(const VTCL_CMD& command, Tcl_Interp* interpreter, int objc, Tcl_Obj* const objv[])
    : m_command(command), m_interpreter(interpreter)
{
    for (int i = 1; i < objc; ++i) m_words.emplace_back(Tcl_GetString(objv[i]));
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
    for (size_t i = 0; i < m_words.size(); ++i) {
        const std::string& word = m_words[i];
        if (word.size() < 2 || word[0] != '-')
            return fail(command + ": unexpected argument \"" + word + "\"; options start with '-'");
        const int option = definition.argument_type(word.c_str() + 1);
        if (option >= FIRST_HELP_OPTION && option <= LAST_HELP_OPTION) {
            m_help = true;
            continue;
        }
        const VTCL_ARG_ENTRY* entry = definition.arguments;
        while (entry->option != 0 && entry->option != option) ++entry;
        if (option == 0 || option == VTCL_EMPTY_OPTION_NAME || entry->option == 0)
            return fail(command + ": unknown option \"" + word + "\"\n" + m_command.usage());
        const std::string name = std::string("-") + definition.argument_name(option);
        if (m_values.count(option) != 0) return fail(command + ": option " + name + " given twice");
        if (entry->value_count > 0) {
            if (i + 1 >= m_words.size()) return fail(command + ": option " + name + " needs a value");
            m_values[option] = m_words[++i];
        } else {
            m_values[option];
        }
    }
    if (m_help) Tcl_SetObjResult(m_interpreter, Tcl_NewStringObj(m_command.usage().c_str(), -1));
    return true;
}

const char* VTCL_ARGS::get_one_arg_option(int option) const
{
    const auto found = m_values.find(option);
    return found != m_values.end() ? found->second.c_str() : nullptr;
}
