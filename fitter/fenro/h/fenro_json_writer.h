#pragma once

#include <ostream>
#include <string>

#include "host/core/h/json_value.h"

namespace json
{

// Prints a JSON value tree as tab-indented text: each member or element on a line of its own at one tab
// more than its container, a nested container opening on its member's line, "{}" and "[]" for empty
// containers. Member names are written as stored; string values escape quote, backslash and the control
// characters (\b \f \n \r \t by letter, the others as \u00XX); bytes above 127 are written raw. Numbers
// are written with 20 significant digits, and that precision stays on the stream. The writer keeps only
// its depth, which returns to its start after each complete value, so several top-level values may be
// written in a row.
class Writer : public ConstVisitor
{
public:
    explicit Writer(std::ostream& out) : m_out(out) {}

    void write_object(const Object& object);
    void write_array(const Array& array);
    void write_string(const std::string& text);

    void visit() override;
    void visit(const bool& value) override;
    void visit(const std::string& value) override;
    void visit(const double& value) override;
    void visit(const Object& value) override;
    void visit(const Array& value) override;

private:
    void write_indent();
    void write_unicode_escape(unsigned char c);

    std::ostream& m_out;
    int m_depth = 0;
};

} // namespace json
