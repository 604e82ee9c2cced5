#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_message_condition.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_message_stream.h"
#include "kcore/h/ktl_strong_id.h"

namespace TARVON {

// Per-message flag bits.
inline constexpr std::uint8_t MESSAGE_FLAG_ENABLED = 1;
inline constexpr std::uint8_t MESSAGE_FLAG_FILE_MODE = 2;
inline constexpr std::uint8_t MESSAGE_FLAG_CONDITIONAL = 4;

// File that file-mode output of a message goes to until the router chooses another one.
inline constexpr const char* DEFAULT_MESSAGE_FILE = "tarvon.log";

// Creates the file or empties it; HOST_FILE_ERROR (path and OS reason) when it cannot be written.
void create_or_truncate_message_file(const std::string& file_name);

struct MESSAGE_RECORD {
    std::string name;
    MESSAGE_CONDITION condition;
    std::string file_name;
    // Open file of file_name in file mode; owned by the manager.
    std::FILE* file = nullptr;
};

// Debug output of one router instance: message streams switched on by name (and optionally by condition),
// written to the console or to message files, with a shared indentation.
class MESSAGE_MANAGER {
public:
    MESSAGE_MANAGER();
    ~MESSAGE_MANAGER();
    MESSAGE_MANAGER(const MESSAGE_MANAGER&) = delete;
    MESSAGE_MANAGER& operator=(const MESSAGE_MANAGER&) = delete;

    // ---- messages ----
    void register_message(MESSAGE_ID id, std::string name);
    // Comma-separated "NAME" or "NAME if CONDITION" tokens.
    void enable_messages(const std::string& list);
    // Every named message writes to `file_name` (emptied here) where it would write to the default file.
    void switch_messages_to_file(const std::string& file_name);
    void enable_message(MESSAGE_ID id) { flags_of(id) |= MESSAGE_FLAG_ENABLED; }
    void set_file_mode(MESSAGE_ID id) { flags_of(id) |= MESSAGE_FLAG_FILE_MODE; }
    // Always inlined: the search's hot paths ask before every message they might write, and in a large unit the
    // compiler may keep the test as a call.
    [[gnu::always_inline]] bool is_enabled(MESSAGE_ID id) const
    {
        return m_push_count > 0 || (flags_of(id) & MESSAGE_FLAG_ENABLED) != 0;
    }
    bool is_conditional(MESSAGE_ID id) const { return (flags_of(id) & MESSAGE_FLAG_CONDITIONAL) != 0; }
    bool is_file_mode(MESSAGE_ID id) const { return (flags_of(id) & MESSAGE_FLAG_FILE_MODE) != 0; }

    // Enabled while "everything is on" or the message's enabled bit is set; conditions are not consulted.
    MESSAGE_STREAM get_stream(MESSAGE_ID id);
    // With variables $0, $1, $2 (in argument order): a conditional message is enabled only when its
    // condition holds for them. Inline for the disabled case, which searches meet once per costed node.
    template <typename... VARIABLES>
        requires(sizeof...(VARIABLES) >= 1 && sizeof...(VARIABLES) <= 3)
    MESSAGE_STREAM get_stream(MESSAGE_ID id, VARIABLES... variables)
    {
        if (!is_enabled(id)) return MESSAGE_STREAM();
        return stream_with_variables(id, {condition_value(variables)...});
    }
    MESSAGE_STREAM get_conditional_stream(MESSAGE_ID id, const std::vector<std::int64_t>& values);
    // An enabled stream, opening the message's file in file mode.
    MESSAGE_STREAM open_message_stream(MESSAGE_ID id);

    MESSAGE_RECORD& get_message_record(MESSAGE_ID id) { return m_records[checked_message_index(id)]; }
    void set_message_condition(MESSAGE_ID id, MESSAGE_CONDITION condition);
    void set_message_file_name(MESSAGE_ID id, std::string file_name);
    // fclose's result, or 0 when no file was open.
    int close_message_file(MESSAGE_ID id);

    // Nested "turn everything on": every message counts as enabled while the depth is positive.
    int push_turn_everything_on();
    int pop_turn_everything_off();
    int push_count() const { return m_push_count; }
    // Some message other than warnings, errors and the summary statistics is enabled (or everything is on).
    bool any_debug_message_enabled() const;

    // ---- indentation ----
    std::int32_t indent_level() const { return m_indent_level.load(); }
    // Main thread, between searches. Off, guards leave the level alone: the levels of searches on several
    // threads would interleave.
    void set_indent_enabled(bool enabled) { m_indent_enabled = enabled; }
    bool indent_enabled() const { return m_indent_enabled; }

private:
    friend class MESSAGE_INDENT_GUARD;

    // Ids outside the registered range are internal errors. Inline: every stream a search opens checks one.
    std::size_t checked_message_index(MESSAGE_ID id) const
    {
        if (id < 0 || static_cast<std::size_t>(id) >= m_flags.size()) unknown_message_id();
        return static_cast<std::size_t>(id);
    }
    [[noreturn]] static void unknown_message_id();
    std::uint8_t& flags_of(MESSAGE_ID id) { return m_flags[checked_message_index(id)]; }
    std::uint8_t flags_of(MESSAGE_ID id) const { return m_flags[checked_message_index(id)]; }
    MESSAGE_STREAM stream_with_variables(MESSAGE_ID id, std::initializer_list<std::int64_t> variables);
    // Conditions compare numbers: a typed id takes part as its number.
    static std::int64_t condition_value(std::integral auto variable) { return static_cast<std::int64_t>(variable); }
    template <typename SPACE, typename INT, INT INVALID>
    static std::int64_t condition_value(KTL::STRONG_ID<SPACE, INT, INVALID> id)
    {
        return static_cast<std::int64_t>(id.value);
    }

    std::int32_t m_push_count = 0;
    std::vector<std::uint8_t> m_flags;
    std::vector<MESSAGE_RECORD> m_records;
    std::atomic<std::int32_t> m_indent_level{0};
    bool m_indent_enabled = true;
    // Serialises the lazy opening of message files by streams taken on worker threads.
    std::mutex m_file_open_mutex;
};

// Holds one level of the manager's shared indentation for its scope: every stream of the manager
// starts each new line with two more spaces while the guard is held.
class MESSAGE_INDENT_GUARD {
public:
    explicit MESSAGE_INDENT_GUARD(MESSAGE_MANAGER* manager);
    ~MESSAGE_INDENT_GUARD() { release(); }
    MESSAGE_INDENT_GUARD(const MESSAGE_INDENT_GUARD&) = delete;
    MESSAGE_INDENT_GUARD& operator=(const MESSAGE_INDENT_GUARD&) = delete;

    void release();
    void reacquire();

private:
    bool m_active = false;
    bool m_counted = false;  // raised the level, so its release lowers it, whatever the switch says by then
    MESSAGE_MANAGER* m_manager;
};

}  // namespace TARVON
