/*
 * Decides by tag and level which debug messages are shown, formats them and passes them to
 * msg_emit. MSG_LEVELS keeps two maps: levels set by the program, which win, and levels parsed
 * from the configuration, which are parsed again when cfg_generation() changes. A tag found in
 * neither map has level -1, which is off. MSG_POST and the no-checking variant skip the level
 * test.
 */
#include "host/core/h/msg.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "host/core/h/cfg.h"
#include "host/core/h/msg_capture.h"

namespace
{

constexpr const char* LEVELS_KEY = "msg_debug_levels";

using TAG_LEVELS = std::map<std::string, int, std::less<>>;

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// "FENRO:2,TARVON:3,FENRO::Retime:3": the level follows the last ':' of each item.
TAG_LEVELS parse_levels(std::string_view text, std::vector<std::string>& problems)
{
    TAG_LEVELS levels;
    while (!text.empty())
    {
        const size_t comma = text.find(',');
        // Without a comma the count is npos, so substr takes all that is left.
        const std::string_view item = trim_blanks(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty())
            continue;
        // A tag with "::" but no level is rejected: "FENRO::Retime" splits into "FENRO:" and
        // "Retime", which is not a number.
        const size_t colon = item.rfind(':');
        const std::string_view tag = colon == std::string_view::npos ? item : trim_blanks(item.substr(0, colon));
        const std::string_view number = colon == std::string_view::npos ? "" : trim_blanks(item.substr(colon + 1));
        int level = 0;
        auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), level);
        // from_chars stops at the first character it can't use, so comparing `stop` with the end
        // rejects "2x". Negative numbers pass: "FENRO:-1" switches the tag off.
        if (tag.empty() || number.empty() || error != std::errc() || stop != number.data() + number.size())
        {
            problems.push_back("item \"" + std::string(item) + "\" of " + LEVELS_KEY + " is not TAG:LEVEL; ignored");
            continue;
        }
        // The last of several items for one tag wins.
        levels[std::string(tag)] = level;
    }
    return levels;
}

// Levels of the ini variable (re-read whenever the configuration changed) under the levels that
// the program set.
class MSG_LEVELS
{
public:
    int level(std::string_view tag)
    {
        // Must come before the shared lock, because refresh() may take the same mutex exclusively.
        refresh();
        std::shared_lock lock(m_mutex);
        // A set level of -1 also ends the search, so the program can silence a tag that the ini
        // variable turns on.
        if (auto it = m_set.find(tag); it != m_set.end())
            return it->second;
        if (auto it = m_ini.find(tag); it != m_ini.end())
            return it->second;
        return -1;
    }

    bool any_on()
    {
        refresh();
        std::shared_lock lock(m_mutex);
        for (const auto& [tag, tag_level] : m_set)
            if (tag_level >= 0)
                return true;
        // An ini level counts only for a tag the program has not set: FENRO at 2 in the ini and
        // set to -1 does not count as on.
        for (const auto& [tag, tag_level] : m_ini)
            if (tag_level >= 0 && !m_set.contains(tag))
                return true;
        return false;
    }

    void set(const std::string& tag, int tag_level)
    {
        std::unique_lock lock(m_mutex);
        m_set[tag] = tag_level;
    }

    // The ini levels hidden by set ones take effect again.
    void clear_set()
    {
        std::unique_lock lock(m_mutex);
        m_set.clear();
    }

private:
    void refresh()
    {
        // Read before the value. If the configuration changes in between, the older number is
        // stored and the next call parses again instead of missing the change.
        const uint64_t generation = cfg_generation();
        if (generation == m_generation.load(std::memory_order_acquire))
            return;
        // Read outside the lock: the configuration service may post warnings.
        std::vector<std::string> problems;
        TAG_LEVELS ini = parse_levels(cfg_get_value(LEVELS_KEY), problems);
        {
            std::unique_lock lock(m_mutex);
            m_ini = std::move(ini);
            // Stored while the lock is held, after the map is replaced, so a thread that sees the
            // new number also finds the new levels.
            m_generation.store(generation, std::memory_order_release);
        }
        // Posted after the lock is released and the generation stored, so a call back into the
        // levels can't deadlock here.
        for (const std::string& problem : problems)
            msg_post_warning("MSG", problem);
    }

    std::shared_mutex m_mutex;
    std::atomic<uint64_t> m_generation{0};
    TAG_LEVELS m_ini;
    TAG_LEVELS m_set;
};

MSG_LEVELS& levels()
{
    // Never destroyed: libraries may still use it from their own static destructors.
    static MSG_LEVELS& instance = *new MSG_LEVELS;
    return instance;
}

std::atomic<bool> g_initialized{true};

std::string format_text(const char* format, va_list args)
{
    if (!format)
        return std::string();
    va_list measure;
    // The measuring pass consumes a va_list, so it gets a copy and args is left for the second
    // pass.
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (size <= 0)
        return std::string();
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(size));
    return text;
}

bool tag_enabled_at(const char* tag, MSG_D_LEVEL level)
{
    // With a tag at level 2, messages of level 0, 1 and 2 pass and 3 does not. Negative message
    // levels and null tags are refused.
    return tag && level >= 0 && level <= levels().level(tag);
}

} // namespace

bool msg_initialized()
{
    return g_initialized.load();
}

void msg_set_initialized(bool up)
{
    g_initialized.store(up);
}

// The checks come before formatting, so a suppressed message costs no text. Returns whether the
// message was emitted.
bool msg_local_vdebug(const char* tag, MSG_D_LEVEL level, const char* format, va_list args)
{
    if (!msg_initialized() || !tag_enabled_at(tag, level))
        return false;
    msg_emit(MSG_KIND::DEBUG, tag, level, format_text(format, args));
    return true;
}

bool msg_local_debug(const char* tag, MSG_D_LEVEL level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool shown = msg_local_vdebug(tag, level, format, args);
    va_end(args);
    return shown;
}

// Looks at neither the tag's level nor msg_initialized(); the caller has to decide beforehand.
void msg_local_vdebug_no_checking_impl(const char* tag, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    msg_emit(MSG_KIND::DEBUG, tag ? tag : "", MSG_LEVEL_NONE, text);
}

MSG_POST::~MSG_POST() = default;

void MSG_POST::post(const std::string& id, const std::string& text) const
{
    msg_emit(MSG_KIND::POST, id, MSG_LEVEL_NONE, text);
}

MSG_D::~MSG_D() = default;

// Unlike msg_local_vdebug, this does not consider msg_initialized().
bool MSG_D::is_enabled(const char* tag, MSG_D_LEVEL level) const
{
    return tag_enabled_at(tag, level);
}

bool MSG_D::debug_messages_enabled(const char* tag)
{
    // A null tag asks whether any tag at all is on.
    if (!tag)
        return levels().any_on();
    return levels().level(tag) >= 0;
}

void msg_set_tag_level(const std::string& tag, int level)
{
    levels().set(tag, level);
}

int msg_get_tag_level(const std::string& tag)
{
    return levels().level(tag);
}

void msg_clear_tag_levels()
{
    levels().clear_set();
}
