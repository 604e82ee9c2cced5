#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_attempt_record.h"
#include "fitter/tarvon/h/tarvon_message_condition.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_message_stream.h"
#include "fitter/tarvon/h/tarvon_stats_aggregator.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_dense_hash_set.h"

namespace TARVON {

class CONFIG_MANAGER;
class SQL_RECORDER_INTERFACE;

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

struct STAT_RECORD {
    std::string name;
    std::vector<STATS_AGGREGATOR> aggregators;
};

// How statistics reports name nets, connections and nodes.
struct MESSAGE_NAME_CALLBACKS {
    std::function<std::string(std::uint64_t net)> net_name;
    std::function<std::string(std::uint64_t net, int sink_index)> connection_name;
    std::function<std::string(std::int64_t node)> node_name;
};

// Decimal net id; "net:sink"; signed decimal node id.
extern const MESSAGE_NAME_CALLBACKS s_default_name_callbacks;

// Debug-output and bookkeeping hub of one router instance: message streams switched on by name (and
// optionally by condition), option lookup through its configuration manager, statistics, the routing
// context (run, iteration, net, sink) and the optional trace of routing attempts.
class MESSAGE_MANAGER {
public:
    MESSAGE_MANAGER();
    ~MESSAGE_MANAGER();
    MESSAGE_MANAGER(const MESSAGE_MANAGER&) = delete;
    MESSAGE_MANAGER& operator=(const MESSAGE_MANAGER&) = delete;

    // ---- configuration ----
    void set_router_type(std::string type);
    std::string get_router_client() const;
    std::string get_router_type() const;
    // Sets the client, applies the option overrides (the first value of a key wins, also against
    // earlier calls), enables the messages of `tarvon_messages`, switches message files and the trace
    // recorder on as their options say.
    void configure(std::string client, const std::vector<std::pair<std::string, std::string>>& options);
    bool get_bool_value(const std::string& key, bool default_value);
    int get_int_value(const std::string& key, int default_value);
    float get_float_value(const std::string& key, float default_value);
    std::string get_string_option(const std::string& key);
    CONFIG_MANAGER& config_manager() { return *m_config_manager; }
    // Worker threads for a search: `tarvon_num_threads` (negative forces that many, at most
    // MAX_WORKER_THREADS, with a warning beyond), limited by the machine and the host; 1 (no workers)
    // when two or fewer would remain.
    int get_num_threads();
    static constexpr int MAX_WORKER_THREADS = 256;

    // ---- messages ----
    void register_message(MESSAGE_ID id, std::string name);
    // Comma-separated "NAME" or "NAME if CONDITION" tokens.
    void enable_messages(const std::string& list);
    void enable_message(MESSAGE_ID id) { flags_of(id) |= MESSAGE_FLAG_ENABLED; }
    void set_file_mode(MESSAGE_ID id) { flags_of(id) |= MESSAGE_FLAG_FILE_MODE; }
    bool is_enabled(MESSAGE_ID id) const { return m_push_count > 0 || (flags_of(id) & MESSAGE_FLAG_ENABLED) != 0; }
    bool is_conditional(MESSAGE_ID id) const { return (flags_of(id) & MESSAGE_FLAG_CONDITIONAL) != 0; }
    bool is_file_mode(MESSAGE_ID id) const { return (flags_of(id) & MESSAGE_FLAG_FILE_MODE) != 0; }

    // Enabled while "everything is on" or the message's enabled bit is set; conditions are not consulted.
    MESSAGE_STREAM get_stream(MESSAGE_ID id);
    // With variables $0, $1, $2 (in argument order): a conditional message is enabled only when its
    // condition holds for them. Inline for the disabled case, which searches meet once per costed node.
    template <std::integral... VARIABLES>
        requires(sizeof...(VARIABLES) >= 1 && sizeof...(VARIABLES) <= 3)
    MESSAGE_STREAM get_stream(MESSAGE_ID id, VARIABLES... variables)
    {
        if (!is_enabled(id)) return MESSAGE_STREAM();
        return stream_with_variables(id, {static_cast<std::int64_t>(variables)...});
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
    // Some message other than warnings and errors is enabled (or everything is on).
    bool any_debug_message_enabled() const;

    // ---- routing context and trace hooks ----
    void set_iteration(std::int32_t iteration) { m_iteration = iteration; }
    void set_net(std::uint64_t net) { m_net = net; }
    void set_sink_index(std::int32_t sink_index);
    std::int32_t get_run() const { return m_run; }
    std::int32_t get_iteration() const { return m_iteration; }
    std::uint64_t get_net() const { return m_net; }
    std::int32_t get_sink_index() const { return m_sink_index; }

    bool is_sql_enabled() const { return m_sql_enabled; }
    // The attempt record of the thread's deferred statistics while it defers them, else the manager's.
    ATTEMPT_RECORD& current_attempt() { return t_deferred != nullptr ? t_deferred->attempt : m_current_attempt; }
    bool is_recording_hops() const { return m_record_these_hops; }
    void start_recording_hops();
    void stop_recording_hops();
    void record_current_attempt();

    // ---- statistics ----
    void register_stat(STAT_ID id, std::string name);
    void register_stats();
    // The grouping and kind are checked here, so that a bad aggregator fails when the router sets up
    // rather than in the report a destructor prints.
    void add_stat_aggregator(STAT_ID id, MESSAGE_ID message, int kind, int grouping);
    // Deferred to the thread's record while it defers statistics.
    void update_stat(STAT_ID id, std::int64_t value);
    // Not while the thread defers statistics (an internal error): the total would miss the work not yet replayed.
    std::int64_t get_stat(STAT_ID id);
    // The statistics updates and the attempt record of work a thread does ahead of its turn, kept aside until
    // the main thread replays them in that turn, so that aggregates see the updates in the sequential order.
    struct DEFERRED_STATS {
        std::vector<std::pair<STAT_ID, std::int64_t>> updates;
        ATTEMPT_RECORD attempt;
    };
    // The calling thread's statistics updates and attempt record go to `deferred` (null: to the manager again).
    static void defer_stats_on_this_thread(DEFERRED_STATS* deferred) { t_deferred = deferred; }
    // Applies the deferred updates in their order and takes the deferred attempt record as the current one.
    void replay_stats(const DEFERRED_STATS& deferred);
    // Caches the names of the nets and connections fed during the current run, then starts a new run.
    void resolve_stat_names(const MESSAGE_NAME_CALLBACKS* callbacks);
    void report_stats(bool csv);
    const STAT_RECORD& get_stat_record(STAT_ID id) const { return m_stats[checked_stat_index(id)]; }
    const NET_NAME_CACHE& net_names() const { return m_net_names; }
    const CONNECTION_NAME_CACHE& connection_names() const { return m_connection_names; }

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
    std::size_t checked_stat_index(STAT_ID id) const;
    std::uint8_t& flags_of(MESSAGE_ID id) { return m_flags[checked_message_index(id)]; }
    std::uint8_t flags_of(MESSAGE_ID id) const { return m_flags[checked_message_index(id)]; }
    MESSAGE_STREAM stream_with_variables(MESSAGE_ID id, std::initializer_list<std::int64_t> variables);
    void switch_messages_to_file();

    static inline thread_local DEFERRED_STATS* t_deferred = nullptr;

    std::int32_t m_push_count = 0;
    bool m_thread_clamp_warned = false;
    std::vector<std::uint8_t> m_flags;
    std::vector<MESSAGE_RECORD> m_records;
    std::vector<STAT_RECORD> m_stats;
    std::int32_t m_run = 0;
    std::int32_t m_iteration = 0;
    std::uint64_t m_net = 0;
    std::int32_t m_sink_index = 0;
    ATTEMPT_RECORD m_current_attempt;
    bool m_record_these_hops = false;
    KTL::DENSE_HASH_SET<std::pair<std::uint64_t, std::int32_t>> m_recorded_keys;
    NET_NAME_CACHE m_net_names;
    CONNECTION_NAME_CACHE m_connection_names;
    std::atomic<std::int32_t> m_indent_level{0};
    bool m_indent_enabled = true;
    std::unique_ptr<SQL_RECORDER_INTERFACE> m_sql_recorder;
    bool m_sql_enabled = false;
    std::unique_ptr<CONFIG_MANAGER> m_config_manager;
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
