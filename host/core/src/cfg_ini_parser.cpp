/*
 * Splits ini text into key and value entries with their line numbers, and collects malformed lines
 * as problems instead of stopping at them. Keys go through cfg_normalise_key, so look-ups that use
 * the same function match whatever the case.
 */
#include "host/core/h/cfg_ini_parser.h"

#include <cctype>

namespace
{

std::string_view trim(std::string_view text)
{
    // The cast matters: std::isspace is undefined for negative char values. A trailing carriage
    // return counts as blank too.
    const auto is_blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string cfg_normalise_key(std::string_view key)
{
    std::string result(trim(key));
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

CFG_INI_CONTENT cfg_parse_ini(std::istream& in)
{
    CFG_INI_CONTENT content;
    std::string raw;
    int line_number = 0;
    while (std::getline(in, raw))
    {
        ++line_number;
        const std::string_view line = trim(raw);
        // '#' starts a comment only at the start of a line; in "a = b # c" the value is "b # c".
        if (line.empty() || line.front() == '#')
            continue;
        // The first '=' separates, so "x = a=b" gives key "x" and value "a=b". Nothing after it
        // gives an empty value.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
        {
            content.problems.push_back({line_number, "line without '=': " + std::string(line)});
            continue;
        }
        std::string key = cfg_normalise_key(line.substr(0, equals));
        if (key.empty())
        {
            content.problems.push_back({line_number, "line without a key: " + std::string(line)});
            continue;
        }
        content.entries.push_back({std::move(key), std::string(trim(line.substr(equals + 1))), line_number});
    }
    return content;
}
