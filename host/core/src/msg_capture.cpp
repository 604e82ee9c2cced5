/*
 * Receives messages, prints them to an optional echo stream and keeps them in memory until they
 * are cleared. The free functions all forward to one MSG_SINK, whose mutex guards the records and
 * the capture switch, while the echo settings are atomics. Capture starts on; echo follows the ini
 * switch until the program sets a stream. Warnings reach stderr even without an echo.
 */
#include "host/core/h/msg_capture.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "host/core/h/cfg.h"

namespace
{

const char* kind_label(MSG_KIND kind)
{
    switch (kind)
    {
    case MSG_KIND::DEBUG: return "Debug";
    case MSG_KIND::POST: return "Info";
    case MSG_KIND::WARNING: return "Warning";
    case MSG_KIND::INTERNAL_ERROR: return "Internal Error";
    }
    // Reached only by a value outside the enumerators.
    return "Message";
}

class MSG_SINK
{
public:
    void emit(MSG_KIND kind, const std::string& tag, int level, const std::string& text)
    {
        // Found before m_mutex is taken: reading the configuration may post a warning, which would
        // enter emit() again and block on the mutex.
        std::FILE* echo = echo_stream();
        // Skipped when the echo is stderr itself, or the warning would appear there twice.
        if (kind == MSG_KIND::WARNING && echo != stderr)
            print(stderr, kind, tag, level, text);
        std::lock_guard lock(m_mutex);
        if (echo)
            print(echo, kind, tag, level, text);
        if (m_capture)
            m_records.push_back({kind, tag, level, text});
    }

    std::vector<MSG_RECORD> records(std::optional<MSG_KIND> kind, const std::string& tag)
    {
        std::lock_guard lock(m_mutex);
        std::vector<MSG_RECORD> result;
        // A missing kind and an empty tag each match every record.
        for (const MSG_RECORD& record : m_records)
            if ((!kind || record.kind == *kind) && (tag.empty() || record.tag == tag))
                result.push_back(record);
        return result;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_records.clear();
    }

    void set_capture(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_capture = on;
    }

    // A null stream silences the echo and still overrides the ini switch. The sink does not own
    // the stream, so it must stay open while it is set.
    void set_echo(std::FILE* stream)
    {
        // The stream is stored before the flag, so a thread that sees the flag does not pick up
        // the initial null.
        m_explicit_echo.store(stream);
        m_echo_set.store(true);
    }

private:
    // An explicit stream wins; otherwise the ini switch `msg_echo` sends everything to stderr.
    std::FILE* echo_stream()
    {
        if (m_echo_set.load())
            return m_explicit_echo.load();
        const uint64_t generation = cfg_generation();
        if (generation != m_ini_generation.load())
        {
            // The value goes in before its generation; the other way round, another thread could
            // take the old value for the current one.
            m_ini_echo.store(cfg_is_on("msg_echo", false));
            m_ini_generation.store(generation);
        }
        return m_ini_echo.load() ? stderr : nullptr;
    }

    static void print(std::FILE* stream, MSG_KIND kind, const std::string& tag, int level, const std::string& text)
    {
        // Gives "Debug (FENRO:2): text" with a level and "Warning (MSG): text" without.
        if (level >= 0)
            std::fprintf(stream, "%s (%s:%d): %s\n", kind_label(kind), tag.c_str(), level, text.c_str());
        else
            std::fprintf(stream, "%s (%s): %s\n", kind_label(kind), tag.c_str(), text.c_str());
        // Flushed at once so that the line is not lost in a buffer if the process dies.
        std::fflush(stream);
    }

    std::mutex m_mutex;
    bool m_capture = true;
    std::vector<MSG_RECORD> m_records;
    std::atomic<bool> m_echo_set{false};
    std::atomic<std::FILE*> m_explicit_echo{nullptr};
    std::atomic<uint64_t> m_ini_generation{0};
    std::atomic<bool> m_ini_echo{false};
};

MSG_SINK& sink()
{
    // Never destroyed: libraries may still use it from their own static destructors.
    static MSG_SINK& instance = *new MSG_SINK;
    return instance;
}

} // namespace

void msg_emit(MSG_KIND kind, const std::string& tag, int level, const std::string& text)
{
    sink().emit(kind, tag, level, text);
}

std::vector<MSG_RECORD> msg_captured()
{
    return sink().records(std::nullopt, "");
}

std::vector<MSG_RECORD> msg_captured(MSG_KIND kind, const std::string& tag)
{
    return sink().records(kind, tag);
}

void msg_clear_captured()
{
    sink().clear();
}

void msg_set_capture(bool on)
{
    sink().set_capture(on);
}

void msg_set_echo(std::FILE* stream)
{
    sink().set_echo(stream);
}

void msg_post_warning(const std::string& tag, const std::string& text)
{
    sink().emit(MSG_KIND::WARNING, tag, MSG_LEVEL_NONE, text);
}
