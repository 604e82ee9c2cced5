// Display names and the port-list parser of the assignment variables the optimiser reads.

#include "host/misc/h/acf_variables.h"

#include <algorithm>
#include <cctype>

// An unlisted variable keeps its number in the text, so 7 gives "Unknown Assignment 7" and stays
// traceable in a message.
std::string acf_get_variable_ui_name_string(int variable)
{
    switch (variable)
    {
    case ACF_MAX_FANOUT: return "Maximum Fanout";
    case ACF_IGNORE_MAX_FANOUT: return "Ignore Maximum Fanout Assignments";
    case ACF_EMULATION_WRITEBACK_REGISTER: return "Emulation Writeback Register";
    case ACF_DUPLICATE_REGISTER: return "Duplicate Register";
    case ACF_DUPLICATE_FOR_SYNC_FANIN: return "Duplicate Registers Driving Synchronous Memory Inputs";
    default: return "Unknown Assignment " + std::to_string(variable);
    }
}

// Splits a comma-separated list into trimmed, lower-case names, so " A, b" appends "a" and "b". On
// false, names is unchanged.
bool acf_parse_sync_fanin_argument(const std::string& text, std::vector<std::string>& names)
{
    std::vector<std::string> parsed;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t comma = text.find(',', start);
        // Without a further comma, the item runs to the end of the text.
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
        item.erase(item.begin(), std::find_if_not(item.begin(), item.end(), is_space));
        // base() turns the reverse position into the forward one just past the last non-space
        // character.
        item.erase(std::find_if_not(item.rbegin(), item.rend(), is_space).base(), item.end());
        // Rejects empty text, doubled commas and a trailing comma alike.
        if (item.empty())
            return false;
        std::transform(item.begin(), item.end(), item.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        parsed.push_back(std::move(item));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Appends only after the whole list has parsed; names already present stay, and duplicates are
    // kept.
    names.insert(names.end(), parsed.begin(), parsed.end());
    return true;
}
