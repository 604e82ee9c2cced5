/*
 * Reads, prints, hashes and matches targets made of task, iteration, net and sink, where a
 * wildcard stands for every value of a field. A list is split at '&' and each target at ',';
 * fields are trimmed and then parsed, with -1 or ANY_NET as the stored wildcard. matches_any tests
 * a fully defined position against such a set.
 */
#include "fitter/tarvon/h/tarvon_tins.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

namespace {

std::string_view trim(std::string_view s)
{
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Gives one part more than there are separators: "a,,b" has an empty middle part, and empty text
// gives one empty part. The parts are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

bool is_wildcard(std::string_view field) { return field.empty() || field == "*"; }

// The whole field must be the number: "3x" is as invalid as "x".
template <class PARSE>
auto parse_number(std::string_view field, const char* name, PARSE parse)
{
    const std::string text(field);
    std::size_t used = 0;
    try {
        auto value = parse(text, &used);
        // For "3x" stoi stops after 1 of 2 characters, so control leaves the try and reaches the
        // same throw as a field with no number at all.
        if (used == text.size()) {
            return value;
        }
    } catch (const std::out_of_range&) {
        throw std::out_of_range(std::string(name) + " argument out of range");
    } catch (const std::invalid_argument&) {
    }
    throw std::invalid_argument(std::string("invalid ") + name + " argument");
}

std::int32_t parse_int_field(std::string_view field)
{
    if (is_wildcard(field)) {
        return -1;
    }
    return parse_number(field, "stoi", [](const std::string& s, std::size_t* used) { return std::stoi(s, used); });
}

std::uint64_t parse_net_field(std::string_view field)
{
    if (is_wildcard(field)) {
        return TINS::ANY_NET;
    }
    return parse_number(field, "stoull", [](const std::string& s, std::size_t* used) { return std::stoull(s, used); });
}

void append_field(std::string& text, std::int64_t value)
{
    if (!text.empty()) {
        text += ',';
    }
    text += value == -1 ? std::string("*") : std::to_string(value);
}

}  // namespace

std::string TINS::to_string() const
{
    // All four fields are written, so parse_tins reads the first one back as the task, as in
    // "2,*,7,0".
    std::string text;
    append_field(text, task);
    append_field(text, iteration);
    if (!text.empty()) {
        text += ',';
    }
    // append_field takes a signed value with -1 as wildcard, so the unsigned net is written here
    // with its own wildcard.
    text += net == ANY_NET ? std::string("*") : std::to_string(net);
    append_field(text, sink);
    return text;
}

std::uint32_t TINS_OPS::hash(const TINS& tins) noexcept
{
    std::uint32_t h = static_cast<std::uint32_t>(tins.task);
    h = h * 31u + static_cast<std::uint32_t>(tins.iteration);
    // Mixes in the upper half of the net, which the cast alone would drop.
    h = h * 31u + static_cast<std::uint32_t>(tins.net ^ (tins.net >> 32));
    return h * 31u + static_cast<std::uint32_t>(tins.sink);
}

TINS parse_tins(std::string_view text)
{
    std::vector<std::string_view> fields = split(text, ',');
    for (std::string_view& field : fields) {
        field = trim(field);
    }
    TINS tins;
    std::size_t next = 0;
    // The task is read just from a full set of four: "1,5,12,3" starts with task 1, while "5,12"
    // means iteration 5 and net 12. Fields not given keep the defaults of TINS.
    if (fields.size() == 4) {
        tins.task = parse_int_field(fields[next++]);
    }
    if (next < fields.size()) {
        tins.iteration = parse_int_field(fields[next++]);
    }
    if (next < fields.size()) {
        tins.net = parse_net_field(fields[next++]);
    }
    if (next < fields.size()) {
        tins.sink = parse_int_field(fields[next++]);
    }
    return tins;
}

TINS_SET parse_tins_list(std::string_view text)
{
    TINS_SET targets;
    for (std::string_view target : split(text, '&')) {
        // Skips blank targets, which parse_tins would read as a wildcard iteration: "5&&6" gives
        // two targets.
        if (!trim(target).empty()) {
            targets.insert(parse_tins(target));
        }
    }
    return targets;
}

bool TINS::matches_any(const TINS_SET& targets) const
{
    TARVON_ASSERT(this->is_fully_defined());
    // One target has to match in all four fields at once; an empty set matches nothing.
    for (const TINS& t : targets) {
        if ((t.task == -1 || t.task == task) && (t.iteration == -1 || t.iteration == iteration) &&
            (t.net == ANY_NET || t.net == net) && (t.sink == -1 || t.sink == sink)) {
            return true;
        }
    }
    return false;
}

}  // namespace TARVON
