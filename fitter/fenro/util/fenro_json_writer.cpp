/*
 * Writes a JSON value tree to the output stream as tab-indented text. A value's accept leads back
 * to the visit overload for its type, and the object and array writers call accept on what they
 * hold, so nesting is handled by recursion. The shared m_depth counts the open containers and sets
 * the indentation.
 */
#include "fitter/fenro/h/fenro_json_writer.h"

namespace json
{

namespace
{
constexpr int NUMBER_PRECISION = 20;
}

void Writer::write_indent()
{
    for (int i = 0; i < m_depth; ++i)
        m_out << '\t';
}

void Writer::write_object(const Object& object)
{
    const auto& members = object.members();
    // An empty object stays on one line and leaves the depth alone.
    if (members.empty())
    {
        m_out << "{}";
        return;
    }
    m_out << '{' << std::endl;
    ++m_depth;
    for (size_t i = 0; i < members.size(); ++i)
    {
        write_indent();
        m_out << '"' << members[i].name << "\" : ";
        members[i].value.accept(*this);
        // JSON allows no comma after the last member.
        if (i + 1 < members.size())
            m_out << ',';
        m_out << std::endl;
    }
    // The depth drops before the closing brace is indented, so the brace lines up with the line
    // that opened the object.
    --m_depth;
    write_indent();
    m_out << '}';
}

void Writer::write_array(const Array& array)
{
    const auto& elements = array.elements();
    if (elements.empty())
    {
        m_out << "[]";
        return;
    }
    m_out << '[' << std::endl;
    ++m_depth;
    for (size_t i = 0; i < elements.size(); ++i)
    {
        write_indent();
        elements[i].accept(*this);
        if (i + 1 < elements.size())
            m_out << ',';
        m_out << std::endl;
    }
    --m_depth;
    write_indent();
    m_out << ']';
}

// Any other control character as \u00XX: a raw one would make the text unreadable as JSON.
void Writer::write_unicode_escape(unsigned char c)
{
    static constexpr char HEX[] = "0123456789abcdef";
    m_out << "\\u00" << HEX[c >> 4] << HEX[c & 0xF];
}

void Writer::write_string(const std::string& text)
{
    m_out << '"';
    for (const char c : text)
    {
        switch (c)
        {
        case '"': m_out << "\\\""; break;
        case '\\': m_out << "\\\\"; break;
        case '\b': m_out << "\\b"; break;
        case '\f': m_out << "\\f"; break;
        case '\n': m_out << "\\n"; break;
        case '\r': m_out << "\\r"; break;
        case '\t': m_out << "\\t"; break;
        default:
            // Where char is signed, bytes from 0x80 up are negative; without the cast they would
            // pass for control characters. With it, UTF-8 bytes go out unchanged.
            if (static_cast<unsigned char>(c) < 0x20)
                write_unicode_escape(static_cast<unsigned char>(c));
            else
                m_out << c;
            break;
        }
    }
    m_out << '"';
}

void Writer::visit()
{
    m_out << "null";
}
void Writer::visit(const bool& value)
{
    m_out << (value ? "true" : "false");
}
void Writer::visit(const std::string& value)
{
    write_string(value);
}

void Writer::visit(const double& value)
{
    // 17 significant digits already restore a double exactly; with 20, 0.1 appears as
    // 0.10000000000000000555. The setting stays on the stream.
    m_out.precision(NUMBER_PRECISION);
    m_out << value;
}

void Writer::visit(const Object& value)
{
    write_object(value);
}
void Writer::visit(const Array& value)
{
    write_array(value);
}

} // namespace json
