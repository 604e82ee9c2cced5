#pragma once

#include <istream>
#include <string>
#include <vector>

// Parses ini text: one `key = value` per line, '#' starts a comment line, blank lines are skipped.
// Keys are trimmed and lower-cased, values trimmed. Lines that are not of that form are reported as
// problems (with their line number) and skipped; nothing is thrown.
struct CFG_INI_ENTRY
{
    std::string key;
    std::string value;
    int line = 0;
};

struct CFG_INI_PROBLEM
{
    int line = 0;
    std::string text;
};

struct CFG_INI_CONTENT
{
    std::vector<CFG_INI_ENTRY> entries; // in file order; a repeated key appears each time
    std::vector<CFG_INI_PROBLEM> problems;
};

CFG_INI_CONTENT cfg_parse_ini(std::istream& in);

std::string cfg_normalise_key(std::string_view key);
