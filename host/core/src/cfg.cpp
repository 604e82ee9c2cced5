/*
 * Answers settings by key as text, switches, integers or doubles. An override set by the program
 * beats the ini file, which is read lazily by the first call that needs it, and an unset or
 * unreadable setting gives the caller's default. The typed getters take the text from the one
 * CFG_STORE through resolve_set, parse it, and hand text they cannot parse back to the store for a
 * warning. Loading, forgetting and overriding change the same store under its lock and advance its
 * generation number.
 */
#include "host/core/h/cfg.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "host/core/h/cfg_ini_parser.h"
#include "host/core/h/fio.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/msg_capture.h"

namespace
{

constexpr const char* DEFAULT_INI_NAME = "ostrel.ini";
constexpr const char* WARNING_TAG = "CFG";

struct FILE_VALUE
{
    std::string value;
    int line = 0;
};

// A value together with where it came from: "override", or path and line such as "ostrel.ini:12".
// Warnings and range errors quote the origin so that the user can find the setting.
struct RESOLVED
{
    std::string value;
    std::string origin;
};

// The ini file's values and the overrides. Warnings are collected under the lock and posted after
// it is released, so that the messaging service may read the configuration while posting.
class CFG_STORE
{
public:
    std::optional<RESOLVED> resolve(std::string_view key)
    {
        std::vector<std::string> warnings;
        std::optional<RESOLVED> result;
        {
            // Called before the lock is taken, because it locks m_mutex itself and the mutex is
            // not recursive.
            ensure_loaded(warnings);
            std::shared_lock lock(m_mutex);
            // Both maps hold normalised keys (the parser and set_override see to that), so "
            // Msg_Echo " finds msg_echo.
            const std::string normal = cfg_normalise_key(key);
            if (auto it = m_overrides.find(normal); it != m_overrides.end())
                result = RESOLVED{it->second, "override"};
            else if (auto it = m_file.find(normal); it != m_file.end())
                result = RESOLVED{it->second.value, m_path + ":" + std::to_string(it->second.line)};
        }
        post(warnings);
        return result;
    }

    // An empty value is stored like any other: it hides the file's value, and the typed getters
    // then use their default.
    void set_override(std::string_view key, std::string_view value)
    {
        std::unique_lock lock(m_mutex);
        m_overrides[cfg_normalise_key(key)] = std::string(value);
        ++m_generation;
    }

    void clear_overrides()
    {
        std::unique_lock lock(m_mutex);
        m_overrides.clear();
        ++m_generation;
    }

    // Replaces the file's values by those of another file; overrides stay and still win. A failed
    // load answers false and posts one warning.
    bool load(const std::string& path)
    {
        std::vector<std::string> warnings;
        bool ok;
        {
            std::unique_lock lock(m_mutex);
            std::string problem;
            ok = load_locked(path, warnings, &problem);
            if (!ok)
                warnings.push_back(problem + "; the settings stay as they were");
        }
        post(warnings);
        return ok;
    }

    // Only drops the values; the next look-up reads the file again through ensure_loaded, which
    // picks the path anew from OSTREL_INI or the default name and not from an earlier load().
    void forget_file()
    {
        std::unique_lock lock(m_mutex);
        m_loaded = false;
        clear_file_locked();
        ++m_generation;
    }

    std::string path()
    {
        std::vector<std::string> warnings;
        ensure_loaded(warnings);
        // Posted before the lock is taken: the messaging service may come back here to read a
        // setting. By now m_loaded is set, so that nested read does not load the file a second
        // time.
        post(warnings);
        std::shared_lock lock(m_mutex);
        return m_path;
    }

    std::vector<std::string> file_keys()
    {
        std::vector<std::string> warnings;
        ensure_loaded(warnings);
        post(warnings);
        std::shared_lock lock(m_mutex);
        return m_file_keys;
    }

    uint64_t generation() const { return m_generation.load(); }

    // Warns once per key, value and origin, so that a getter read in a loop does not flood.
    void warn_unreadable(std::string_view key, const RESOLVED& resolved, const char* expected,
                         const std::string& default_text)
    {
        {
            std::lock_guard lock(m_warned_mutex);
            std::string id = std::string(key) + '\n' + resolved.value + '\n' + resolved.origin;
            // insert() answers false in .second when the same id was there before, so a repeated
            // complaint ends here. The lock covers only the set and is released before the warning
            // is posted.
            if (!m_warned.insert(std::move(id)).second)
                return;
        }
        msg_post_warning(WARNING_TAG, "value \"" + resolved.value + "\" of key \"" + std::string(key) + "\" (" +
                                          resolved.origin + ") is not " + expected + "; using the default " +
                                          default_text);
    }

private:
    // Must be called without m_mutex held. The usual case needs only the shared lock; a shared
    // lock cannot be upgraded, so it is released before the exclusive one is taken.
    void ensure_loaded(std::vector<std::string>& warnings)
    {
        {
            std::shared_lock lock(m_mutex);
            if (m_loaded)
                return;
        }
        std::unique_lock lock(m_mutex);
        // Another thread may have loaded the file between the two locks; without this second test
        // it would be read twice and its warnings posted twice.
        if (m_loaded)
            return;
        const char* env = std::getenv("OSTREL_INI");
        // An OSTREL_INI that is set but empty counts as not set.
        const std::string path = env && *env ? env : DEFAULT_INI_NAME;
        std::string problem;
        if (!load_locked(path, warnings, &problem))
        {
            // No default file means no values; that is not worth a word. One that is there but cannot be
            // read (a folder, no rights) is.
            if (osi_exists(path.c_str()))
                warnings.push_back(problem + "; no settings are read");
            clear_file_locked();
            // Counts as loaded although nothing was read, so that later look-ups do not try the
            // file again each time.
            m_loaded = true;
        }
    }

    // False, with the reason in `problem`, when the file cannot be read.
    bool load_locked(const std::string& path, std::vector<std::string>& warnings, std::string* problem)
    {
        std::istringstream in;
        try
        {
            // The whole text is read before any member is touched, so a file that cannot be read
            // leaves the former values in place.
            in.str(host_read_text_file(path, "ini file"));
        }
        catch (const HOST_FILE_ERROR& error)
        {
            *problem = error.what();
            return false;
        }
        CFG_INI_CONTENT content = cfg_parse_ini(in);
        clear_file_locked();
        m_path = path;
        for (CFG_INI_ENTRY& entry : content.entries)
        {
            if (!m_file.contains(entry.key))
                m_file_keys.push_back(entry.key);
            m_file[entry.key] = FILE_VALUE{std::move(entry.value), entry.line};
        }
        for (const CFG_INI_PROBLEM& problem : content.problems)
            warnings.push_back(path + ":" + std::to_string(problem.line) + ": " + problem.text + "; ignored");
        m_loaded = true;
        ++m_generation;
        return true;
    }

    void clear_file_locked()
    {
        m_path.clear();
        m_file.clear();
        m_file_keys.clear();
    }

    static void post(const std::vector<std::string>& warnings)
    {
        for (const std::string& text : warnings)
            msg_post_warning(WARNING_TAG, text);
    }

    // Guards the members from m_loaded to m_overrides: shared for reading, exclusive for changes.
    // The functions ending in _locked expect the caller to hold it exclusively.
    std::shared_mutex m_mutex;
    bool m_loaded = false;
    std::string m_path;
    std::unordered_map<std::string, FILE_VALUE> m_file;
    std::vector<std::string> m_file_keys;
    std::unordered_map<std::string, std::string> m_overrides;
    // Advances when overrides are set or cleared and when the file is loaded or forgotten, so a
    // caller that kept the number can tell whether settings may have changed since. Atomic because
    // generation() reads it without the lock.
    std::atomic<uint64_t> m_generation{1};

    std::mutex m_warned_mutex;
    std::unordered_set<std::string> m_warned;
};

// Function-local so that libraries reading settings from their static initialisers find it ready.
CFG_STORE& store()
{
    // Never destroyed: libraries may still use it from their own static destructors.
    static CFG_STORE& instance = *new CFG_STORE;
    return instance;
}

// The value of a key when it is set to a non-empty text.
std::optional<RESOLVED> resolve_set(std::string_view key)
{
    std::optional<RESOLVED> resolved = store().resolve(key);
    if (resolved && resolved->value.empty())
        return std::nullopt;
    return resolved;
}

// Case does not matter. Text that is none of these words gives no value, which lets the caller
// tell "off" from unreadable.
std::optional<bool> parse_switch(std::string_view text)
{
    std::string word(text);
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "on" || word == "true" || word == "yes" || word == "1")
        return true;
    if (word == "off" || word == "false" || word == "no" || word == "0")
        return false;
    return std::nullopt;
}

// The whole text must be the number (an optional leading '+' aside).
template <typename T>
std::optional<T> parse_number(std::string_view text)
{
    // std::from_chars accepts a leading '-' but no '+', so the plus sign is dropped first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    T value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // The stop position catches trailing text: "12ms" stops after "12" and is refused. A number
    // too large for T sets the error and is refused as well.
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// An unset or empty key gives the default silently; text that is not a T gives it with a warning.
// `expected` completes the phrase "is not ..." in that warning.
template <typename T>
T read_number(std::string_view key, T default_value, const char* expected)
{
    const std::optional<RESOLVED> resolved = resolve_set(key);
    if (!resolved)
        return default_value;
    if (std::optional<T> value = parse_number<T>(resolved->value))
        return *value;
    std::ostringstream default_text;
    default_text << default_value;
    store().warn_unreadable(key, *resolved, expected, default_text.str());
    return default_value;
}

} // namespace

// An unset key and a key set to nothing both answer ""; cfg_lookup tells them apart by the origin.
std::string cfg_get_value(std::string_view key)
{
    std::optional<RESOLVED> resolved = store().resolve(key);
    return resolved ? std::move(resolved->value) : std::string();
}

VELMAR_BOOL cfg_is_on(std::string_view key)
{
    return cfg_is_on(key, false);
}

VELMAR_BOOL cfg_is_on(std::string_view key, bool default_value)
{
    const std::optional<RESOLVED> resolved = resolve_set(key);
    if (!resolved)
        return default_value;
    if (std::optional<bool> value = parse_switch(resolved->value))
        return *value;
    store().warn_unreadable(key, *resolved, "on or off", default_value ? "on" : "off");
    return default_value;
}

int cfg_get_int_value(std::string_view key, int default_value)
{
    return read_number<int>(key, default_value, "an integer");
}

// A readable value outside the range is an input error, not a reason to use the default: with
// limits 1 and 8, "9" throws and the message names the key, the text and its origin. The limits
// themselves are allowed.
int cfg_get_bounded_int_value(std::string_view key, int default_value, int minimum, int maximum)
{
    const std::optional<RESOLVED> resolved = resolve_set(key);
    const int value = read_number<int>(key, default_value, "an integer");
    // `resolved` is empty for an unset key, whose default is returned without a range check.
    if (resolved && (value < minimum || value > maximum))
        throw HOST_INPUT_ERROR(std::string(key) + " = \"" + resolved->value + "\" (" + resolved->origin +
                               ") must be between " + std::to_string(minimum) + " and " + std::to_string(maximum));
    return value;
}

int mem_cfg_get_int_value(std::string_view key, int default_value)
{
    return cfg_get_int_value(key, default_value);
}

double cfg_get_double_value(std::string_view key, double default_value)
{
    return read_number<double>(key, default_value, "a number");
}

void cfg_set_value(std::string_view key, std::string_view value)
{
    store().set_override(key, value);
}

void cfg_set_int_value(std::string_view key, int value)
{
    store().set_override(key, std::to_string(value));
}

void cfg_clear_overrides()
{
    store().clear_overrides();
}

bool cfg_load_ini(const std::string& path)
{
    return store().load(path);
}

void cfg_reload()
{
    store().forget_file();
}

std::string cfg_ini_path()
{
    return store().path();
}

std::vector<std::string> cfg_ini_keys()
{
    return store().file_keys();
}

CFG_LOOKUP cfg_lookup(std::string_view key)
{
    std::optional<RESOLVED> resolved = store().resolve(key);
    if (!resolved)
        return {"", "unset"};
    return {std::move(resolved->value), std::move(resolved->origin)};
}

uint64_t cfg_generation()
{
    return store().generation();
}
