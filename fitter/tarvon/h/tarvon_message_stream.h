#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_delay.h"

namespace TARVON {

template <class T>
concept OSTREAM_PRINTABLE = requires(std::ostream& os, const T& v) { os << v; };

// Debug text of one message id. Text is collected into lines; each line starts with two spaces per
// level of the owning manager's shared indentation and is emitted when complete, either to the message's
// file (newline kept) or to the host's debug messaging (newline dropped). A disabled stream accepts the
// same calls and does nothing, so callers write unconditionally.
class MESSAGE_STREAM {
public:
    // Lines longer than this are emitted in pieces even without a newline.
    static constexpr std::size_t MAX_PENDING_LINE = 2048;

    // A disabled stream.
    MESSAGE_STREAM() = default;
    // An enabled stream; `file` is used in file mode only and stays owned by the message manager.
    MESSAGE_STREAM(bool file_mode, std::FILE* file, const std::atomic<std::int32_t>* indent_level);

    MESSAGE_STREAM(MESSAGE_STREAM&& other) noexcept;
    MESSAGE_STREAM& operator=(MESSAGE_STREAM&& other) noexcept;
    MESSAGE_STREAM(const MESSAGE_STREAM&) = delete;
    MESSAGE_STREAM& operator=(const MESSAGE_STREAM&) = delete;

    // Emits the pending partial line, without adding a newline. Inline: searches drop a disabled stream per
    // costed node.
    ~MESSAGE_STREAM()
    {
        if (m_enabled && m_line) flush();
    }

    bool is_enabled() const { return m_enabled; }

    void write(std::string_view text);
    void flush();

    MESSAGE_STREAM& operator<<(const char* text) &
    {
        if (m_enabled) write(text);
        return *this;
    }
    MESSAGE_STREAM& operator<<(std::string_view text) &
    {
        if (m_enabled) write(text);
        return *this;
    }
    MESSAGE_STREAM& operator<<(const std::string& text) &
    {
        if (m_enabled) write(text);
        return *this;
    }

    // Enumerations print as their integer value.
    template <class E>
        requires std::is_enum_v<E>
    MESSAGE_STREAM& operator<<(E value) &
    {
        if (m_enabled) write_formatted(static_cast<long long>(value));
        return *this;
    }

    // Anything else a standard stream can print (numbers, bool as 1/0, host symbols, costs, delays)
    // is formatted with default stream flags.
    template <class T>
        requires(!std::is_enum_v<T> && !std::convertible_to<const T&, std::string_view> && OSTREAM_PRINTABLE<T>)
    MESSAGE_STREAM& operator<<(const T& value) &
    {
        if (m_enabled) write_formatted(value);
        return *this;
    }

    // Prints like the MINMAX_DELAY it reads back as (so never "undef").
    MESSAGE_STREAM& operator<<(const COMPACT_MINMAX_DELAY& value) & { return *this << value.to_minmax(); }

private:
    template <class T>
    void write_formatted(const T& value)
    {
        std::ostringstream text;
        text << value;
        write(text.str());
    }

    void emit_line();

    bool m_enabled = false;
    bool m_file_mode = false;
    std::FILE* m_file = nullptr;
    std::unique_ptr<std::string> m_line;
    bool m_indent = false;
    const std::atomic<std::int32_t>* m_indent_level = nullptr;
};

// Lets a temporary stream take insertions: manager.get_stream(id) << "text" << value;
template <class T>
MESSAGE_STREAM& operator<<(MESSAGE_STREAM&& stream, const T& value)
{
    return stream << value;
}

}  // namespace TARVON
