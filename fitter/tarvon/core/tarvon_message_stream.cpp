/*
 * Collects text into lines and passes each finished line to a file or to the debug output. A
 * default stream is inactive and swallows what it is given. The shared indentation level is read
 * when a line begins, not when the stream is made.
 */
#include "fitter/tarvon/h/tarvon_message_stream.h"

#include <utility>

#include "fitter/tarvon/h/tarvon_msg_debug.h"

namespace TARVON {

MESSAGE_STREAM::MESSAGE_STREAM(bool file_mode, std::FILE* file, const std::atomic<std::int32_t>* indent_level)
    : m_enabled(true), m_file_mode(file_mode), m_file(file_mode ? file : nullptr),
      m_line(std::make_unique<std::string>()), m_indent(true), m_indent_level(indent_level)
{
}

// The source ends up disabled and without a line buffer, so pending text belongs to one stream
// only.
MESSAGE_STREAM::MESSAGE_STREAM(MESSAGE_STREAM&& other) noexcept
    : m_enabled(std::exchange(other.m_enabled, false)), m_file_mode(std::exchange(other.m_file_mode, false)),
      m_file(std::exchange(other.m_file, nullptr)), m_line(std::move(other.m_line)),
      m_indent(std::exchange(other.m_indent, false)), m_indent_level(std::exchange(other.m_indent_level, nullptr))
{
}

MESSAGE_STREAM& MESSAGE_STREAM::operator=(MESSAGE_STREAM&& other) noexcept
{
    if (this != &other) {
        // Pending text must go out to the old target before the members are replaced.
        if (m_enabled && m_line) flush();
        m_enabled = std::exchange(other.m_enabled, false);
        m_file_mode = std::exchange(other.m_file_mode, false);
        m_file = std::exchange(other.m_file, nullptr);
        m_line = std::move(other.m_line);
        m_indent = std::exchange(other.m_indent, false);
        m_indent_level = std::exchange(other.m_indent_level, nullptr);
    }
    return *this;
}

void MESSAGE_STREAM::write(std::string_view text)
{
    if (!m_enabled || !m_line) return;
    std::string& line = *m_line;
    std::size_t c = 0;
    while (true) {
        if (line.empty() && m_indent && m_indent_level != nullptr) {
            const std::int32_t level = m_indent_level->load(std::memory_order_relaxed);
            if (level > 0) line.append(2 * static_cast<std::size_t>(level), ' ');
        }
        const std::size_t e = text.find('\n', c);
        if (e == std::string_view::npos) {
            line.append(text.substr(c));
            if (line.size() >= MAX_PENDING_LINE) flush();
            return;
        }
        // The newline is kept for files only. With no indentation, "a\n\nb" writes "a" and a blank
        // line to a file and leaves "b" pending; in debug output the blank line is dropped.
        line.append(text.substr(c, e - c + (m_file_mode ? 1 : 0)));
        if (!line.empty()) {
            emit_line();
            line.clear();
        }
        c = e + 1;
        // Stopping here keeps the next line unindented until text arrives, so it gets the level of
        // that moment.
        if (c >= text.size()) return;
    }
}

void MESSAGE_STREAM::flush()
{
    if (!m_line || m_line->empty()) return;
    emit_line();
    m_line->clear();
}

void MESSAGE_STREAM::emit_line()
{
    if (m_file_mode) {
        if (m_file != nullptr) std::fprintf(m_file, "%s", m_line->c_str());
    } else {
        tarvon_msg_debug(DEBUG_PRINT_LEVEL, "%s", m_line->c_str());
    }
}

}  // namespace TARVON
