/*
 * Keeps a name, file, condition and flags per message id and hands out streams that write only
 * when the message is switched on. An id must be registered before it is enabled or given a
 * stream; m_records and m_flags are both indexed by id and grow together. Requests pass through
 * the enabled flag, then for calls with variables the condition, and end in open_message_stream,
 * which opens the file on first use. The indentation level is shared by the streams and moved by
 * MESSAGE_INDENT_GUARD objects.
 */
#include "fitter/tarvon/h/tarvon_message_manager.h"

#include <cerrno>
#include <utility>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/msg_capture.h"

namespace TARVON {

namespace {

// Opens a message file; a file that cannot be opened is the user's working folder at fault, reported with
// its path and the OS reason rather than as a broken invariant.
std::FILE* open_message_file(const std::string& file_name, const char* mode)
{
    std::FILE* file = std::fopen(file_name.c_str(), mode);
    if (file == nullptr) throw HOST_FILE_ERROR(file_name, "open the message file for writing", errno);
    return file;
}

// Closes a message file; a write that failed on the way (a full disk) is reported as a warning, since
// closing happens in destructors, where nothing may be raised.
void close_message_file_best_effort(std::FILE* file, const std::string& file_name) noexcept
{
    // The error state has to be read before fclose, after which the handle may no longer be used.
    const bool write_failed = std::ferror(file) != 0;
    errno = 0;
    const bool close_failed = std::fclose(file) != 0;
    if (!write_failed && !close_failed) return;
    const int os_error = errno;
    try {
        msg_post_warning("TARVON", HOST_FILE_ERROR(file_name, "write the message file", os_error).what());
    } catch (...) {
        // Best effort: the warning itself could not be posted.
    }
}

// Empty pieces are dropped: "A,,B" gives A and B. Spaces around a piece are kept for the caller to
// deal with.
std::vector<std::string> split_at_commas(const std::string& list)
{
    std::vector<std::string> tokens;
    std::size_t start = 0;
    // When no comma is left, std::min turns npos into the list size, so the last piece is taken
    // and start then moves past the end and stops the loop.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) tokens.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return tokens;
}

}  // namespace

void create_or_truncate_message_file(const std::string& file_name) { std::fclose(open_message_file(file_name, "w")); }

// Only the general group is registered here; ids of other groups need their own register_message
// calls. Warnings and errors are enabled from the start, after registration because their flags
// must exist by then.
MESSAGE_MANAGER::MESSAGE_MANAGER()
{
    const ID_NAME_GROUP general = general_message_names();
    for (std::size_t i = 0; i < general.names.size(); ++i)
        register_message(general.first_id + static_cast<MESSAGE_ID>(i), general.names[i]);
    enable_message(TARVON_WARNING);
    enable_message(TARVON_ERROR);
}

// The manager owns the files it opened, so streams it handed out must not write after this point.
MESSAGE_MANAGER::~MESSAGE_MANAGER()
{
    for (MESSAGE_RECORD& record : m_records) {
        if (record.file != nullptr) {
            close_message_file_best_effort(record.file, record.file_name);
            record.file = nullptr;
        }
    }
}

void MESSAGE_MANAGER::unknown_message_id()
{
    TARVON_INTERNAL_ERROR("Unknown MESSAGE_ID. Did you call register_message()?");
}

// Sends the registered messages to files. A message that was given a file of its own keeps it, the
// others move to file_name. That file is emptied here, since later opens append to it.
void MESSAGE_MANAGER::switch_messages_to_file(const std::string& file_name)
{
    tarvon_debug_print("Writing tarvon outputs in %s", file_name.c_str());
    for (std::size_t id = 0; id < m_records.size(); ++id) {
        MESSAGE_RECORD& record = m_records[id];
        if (record.file_name.empty() || record.file_name == DEFAULT_MESSAGE_FILE) record.file_name = file_name;
        // Ids skipped during registration have a record without a name and stay untouched.
        if (!record.name.empty()) m_flags[id] |= MESSAGE_FLAG_FILE_MODE;
    }
    create_or_truncate_message_file(file_name);
}

// ---- messages ----

void MESSAGE_MANAGER::register_message(MESSAGE_ID id, std::string msg_name)
{
    TARVON_ASSERT(id >= 0);
    const std::size_t needed = static_cast<std::size_t>(id) + 1;
    if (m_flags.size() < needed) m_flags.resize(needed, 0);
    if (m_records.size() < needed) m_records.resize(needed);
    TARVON_ASSERT(!msg_name.empty());
    MESSAGE_RECORD& record = m_records[id];
    if (!record.name.empty()) TARVON_INTERNAL_ERROR(safe_sprintf("Enum %s already defined", msg_name.c_str()).c_str());
    record.name = std::move(msg_name);
    record.file_name = DEFAULT_MESSAGE_FILE;
    record.file = nullptr;
    record.condition.clear();
}

// Reads a list such as "A if $0>3,B": A is enabled with a condition, B without one. Because commas
// split the list first, a condition cannot contain one. Unknown names are noted in the debug
// output and skipped, and the rest of the list still counts.
void MESSAGE_MANAGER::enable_messages(const std::string& list)
{
    for (const std::string& token : split_at_commas(list)) {
        tarvon_debug_print("name of enable message: \"%s\"", token.c_str());
        const std::string name = MESSAGE_CONDITION::extract_between(token, "", "if");
        const std::string condition = MESSAGE_CONDITION::extract_between(token, "if", "");
        const auto match = std::find_if(m_records.begin(), m_records.end(),
                                        [&](const MESSAGE_RECORD& record) { return record.name == name; });
        if (name.empty() || match == m_records.end()) {
            tarvon_debug_print("Did not enable malformed debug message %s", name.c_str());
            continue;
        }
        const std::size_t id = static_cast<std::size_t>(match - m_records.begin());
        m_flags[id] |= MESSAGE_FLAG_ENABLED;
        tarvon_debug_print("Enabled Tarvon debug message %s", name.c_str());
        if (condition.empty()) {
            // Naming a message again without a condition lifts the earlier one, so it is then
            // shown for all values.
            m_flags[id] &= static_cast<std::uint8_t>(~MESSAGE_FLAG_CONDITIONAL);
        } else {
            if (const std::string problem = MESSAGE_CONDITION::syntax_problem(condition); !problem.empty()) {
                // The warning has to come before the constructor below, which treats the same
                // malformed text as an internal error; it tells the user which option and message
                // are at fault.
                msg_post_warning("TARVON", "Option tarvon_messages: malformed condition \"" + condition +
                                               "\" of message " + name + ": " + problem);
            }
            match->condition = MESSAGE_CONDITION(condition);
            m_flags[id] |= MESSAGE_FLAG_CONDITIONAL;
            tarvon_debug_print("Found condition: \"%s\"\n", condition.c_str());
        }
    }
}

// Looks at the enabled state only; a condition set on the message is not tested here, as no values
// are given.
MESSAGE_STREAM MESSAGE_MANAGER::get_stream(MESSAGE_ID id)
{
    if (is_enabled(id)) return open_message_stream(id);
    return MESSAGE_STREAM();
}

// The values fill $0, $1 and so on in order. They matter only for a message that is both enabled
// and conditional; a disabled message gets an inactive stream before any condition is looked at.
MESSAGE_STREAM MESSAGE_MANAGER::stream_with_variables(MESSAGE_ID id, std::initializer_list<std::int64_t> variables)
{
    if (!is_enabled(id)) return MESSAGE_STREAM();
    if (is_conditional(id)) return get_conditional_stream(id, std::vector<std::int64_t>(variables));
    return open_message_stream(id);
}

MESSAGE_STREAM MESSAGE_MANAGER::get_conditional_stream(MESSAGE_ID mid, const std::vector<std::int64_t>& values)
{
    TARVON_ASSERT(is_conditional(mid));
    const MESSAGE_CONDITION condition = m_records[checked_message_index(mid)].condition;
    if (condition.evaluate(values)) return open_message_stream(mid);
    return MESSAGE_STREAM();
}

MESSAGE_STREAM MESSAGE_MANAGER::open_message_stream(MESSAGE_ID id)
{
    const bool file_mode = is_file_mode(id);
    MESSAGE_RECORD& record = m_records[checked_message_index(id)];
    if (file_mode) {
        // Without the lock two threads could both find no file and open it twice, losing one
        // handle.
        const std::lock_guard lock(m_file_open_mutex);
        if (record.file == nullptr) {
            // Append mode lets several messages share one file name, each through its own handle,
            // without overwriting one another.
            std::FILE* file = open_message_file(record.file_name, "a");
            // Unbuffered, so lines reach the file in the order they are written even when several
            // handles point to it. The call must come before the first write on the handle.
            std::setbuf(file, nullptr);
            record.file = file;
        }
    }
    return MESSAGE_STREAM(file_mode, record.file, &m_indent_level);
}

// Makes the message conditional but does not enable it.
void MESSAGE_MANAGER::set_message_condition(MESSAGE_ID id, MESSAGE_CONDITION condition)
{
    m_records[checked_message_index(id)].condition = std::move(condition);
    flags_of(id) |= MESSAGE_FLAG_CONDITIONAL;
}

// A file that is already open stays in use; the new name counts from the next open, after
// close_message_file.
void MESSAGE_MANAGER::set_message_file_name(MESSAGE_ID id, std::string file_name)
{
    m_records[checked_message_index(id)].file_name = std::move(file_name);
}

// Gives 0 when nothing was open, otherwise the result of fclose. Streams handed out earlier hold
// the same handle and must be finished first; the next stream reopens the file in append mode.
int MESSAGE_MANAGER::close_message_file(MESSAGE_ID id)
{
    MESSAGE_RECORD& record = m_records[checked_message_index(id)];
    if (record.file == nullptr) return 0;
    const int result = std::fclose(record.file);
    record.file = nullptr;
    return result;
}

// Warnings and errors are left out because the constructor enables them, which would make the
// answer true for every manager.
bool MESSAGE_MANAGER::any_debug_message_enabled() const
{
    if (m_push_count > 0) return true;
    for (std::size_t id = 0; id < m_flags.size(); ++id) {
        // The summary statistics are written from the totals after the routing, never while it runs.
        const auto message = static_cast<MESSAGE_ID>(id);
        if (message == TARVON_WARNING || message == TARVON_ERROR || message == IR_SUMMARY_STATS) continue;
        if ((m_flags[id] & MESSAGE_FLAG_ENABLED) != 0) return true;
    }
    return false;
}

int MESSAGE_MANAGER::push_turn_everything_on()
{
    tarvon_debug_print("MESSAGE_MANAGER: push turn everything on");
    return ++m_push_count;
}

// An unmatched pop leaves the depth at 0, so a later push still takes effect.
int MESSAGE_MANAGER::pop_turn_everything_off()
{
    tarvon_debug_print("MESSAGE_MANAGER: pop turn everything off");
    if (m_push_count > 0) --m_push_count;
    return m_push_count;
}

// ---- indentation ----

MESSAGE_INDENT_GUARD::MESSAGE_INDENT_GUARD(MESSAGE_MANAGER* manager) : m_manager(manager) { reacquire(); }

// Does nothing on a guard that is already released, so it may be called early and again later.
void MESSAGE_INDENT_GUARD::release()
{
    if (!m_active) return;
    if (m_counted) {
        // Never below 0, also when guards race on several threads.
        std::int32_t level = m_manager->m_indent_level.load();
        // A failed exchange reloads level with the current value, so the loop retries from there
        // and stops if another thread has brought it to 0.
        while (level != 0 && !m_manager->m_indent_level.compare_exchange_weak(level, level - 1)) {}
    }
    m_active = false;
    m_counted = false;
}

void MESSAGE_INDENT_GUARD::reacquire()
{
    if (m_active) return;
    // Remembers whether this guard raised the level. If indentation is switched on or off while
    // the guard is active, release still undoes exactly what was done here.
    m_counted = m_manager->m_indent_enabled;
    if (m_counted) m_manager->m_indent_level.fetch_add(1);
    m_active = true;
}

}  // namespace TARVON
