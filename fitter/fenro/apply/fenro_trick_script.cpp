/*
 * Parses trick scripts such as "roll ; mdup -mi 30" into FENRO_TRICK records. Each field between
 * semicolons is matched to a keyword, its options are checked, and only then are their values
 * read, so the readers can rely on well-formed numbers. Bad text throws HOST_INPUT_ERROR with the
 * source and the trick. One keyword table drives the matching, the checks and the error text, and
 * the records point into it.
 */
#include "fitter/fenro/h/fenro_trick_script.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "fitter/fenro/h/fenro_plan_list.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/core/h/host_input_error.h"

namespace
{

// Fields of `text` between characters of `separators`; empty fields are dropped.
std::vector<std::string_view> split_fields(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= text.size())
    {
        // With no separator left, the minimum turns npos into the text size, and start then passes
        // the end and stops the loop. "a;;b" split at ";" gives "a" and "b". The fields are views,
        // so the text must outlive them.
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (end > start)
            fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

std::vector<std::string_view> trick_words(std::string_view trick)
{
    return split_fields(trick, " ");
}

// A whole number in the int32 range (with `non_negative`, without a sign).
bool is_whole_number(std::string_view word, bool non_negative)
{
    if (word.empty() || (non_negative && word.front() == '-'))
        return false;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // Requiring the parse to reach the end rejects "30x", and the error code rejects 2147483648.
    // from_chars takes no leading plus, so "+5" fails too.
    return error == std::errc() && end == word.data() + word.size();
}

std::string keyword_list()
{
    std::string list;
    for (const FENRO_TRICK_KEYWORD& keyword : fenro_trick_keywords())
        list += (list.empty() ? "" : ", ") + std::string(keyword.keyword);
    return list;
}

[[noreturn]] void bad_trick(std::string_view source, std::string_view trick, const std::string& fault)
{
    throw HOST_INPUT_ERROR(std::string(source) + ": trick \"" + std::string(trick) + "\": " + fault);
}

// The option words after the keyword: each known to the trick, at most once, a number option followed by
// its number.
void check_options(const FENRO_TRICK_KEYWORD& keyword, std::string_view trick, std::string_view source)
{
    const std::vector<std::string_view> words = trick_words(trick);
    std::vector<std::string_view> seen;
    for (std::size_t i = 1; i < words.size(); ++i)
    {
        const std::string_view word = words[i];
        // -mi, -ma and -bob are accepted for every trick; the table adds the others. Only -mi and
        // -ma refuse a minus sign, so "-ml -1" is valid for resyn.
        const bool limit = word == "-mi" || word == "-ma";
        const bool number = limit || (keyword.number_option != nullptr && word == keyword.number_option);
        const bool flag = word == "-bob" || (keyword.flag_option != nullptr && word == keyword.flag_option);
        if (!number && !flag)
            bad_trick(source, trick, "'" + std::string(word) + "' is not an option of " + keyword.keyword);
        for (const std::string_view earlier : seen)
            if (earlier == word)
                bad_trick(source, trick, "option " + std::string(word) + " is given twice");
        seen.push_back(word);
        if (!number)
            continue;
        if (i + 1 == words.size() || !is_whole_number(words[i + 1], limit))
            bad_trick(source, trick,
                      "option " + std::string(word) + " needs a " + (limit ? "non-negative " : "") + "whole number" +
                          (i + 1 == words.size() ? "" : ", not '" + std::string(words[i + 1]) + "'"));
        // Steps over the number so that it is not taken for an option on the next round.
        ++i;
    }
}

} // namespace

// Built once on first use and constant from then on, so pointers to entries stay valid in the
// parsed tricks. The last two columns hold an extra number option and an extra flag option.
const std::vector<FENRO_TRICK_KEYWORD>& fenro_trick_keywords()
{
    static const std::vector<FENRO_TRICK_KEYWORD> keywords = {
        {FENRO_TRICK_KIND::RDUP, "rdup", "FENRO_RDUP", nullptr, nullptr},
        {FENRO_TRICK_KIND::ROLL, "roll", "FENRO_ROLLER", nullptr, nullptr},
        {FENRO_TRICK_KIND::MOVE, "move", "FENRO_MDUP", nullptr, nullptr},
        {FENRO_TRICK_KIND::DUP, "dup", "FENRO_MDUP", nullptr, nullptr},
        {FENRO_TRICK_KIND::MDUP, "mdup", "FENRO_MDUP", nullptr, nullptr},
        {FENRO_TRICK_KIND::BDUP, "bdup", "FENRO_BDUP", nullptr, nullptr},
        {FENRO_TRICK_KIND::RESYN, "resyn", "FENRO_RES", "-ml", nullptr},
        {FENRO_TRICK_KIND::BYPASS_REMOVE, "bypass_remove", "FENRO_BYPASS_REMOVE", nullptr, nullptr},
        {FENRO_TRICK_KIND::INCR_ROUTE, "incr_route", "FENRO_INCR_ROUTE", nullptr, "-kelo"},
        {FENRO_TRICK_KIND::PR_MDUP, "pr_mdup", "FENRO_PR_MDUP", nullptr, nullptr},
        {FENRO_TRICK_KIND::SKEW_OPT, "skew_opt", "FENRO_SKEW_OPT_SOLN_GENERATOR", nullptr, nullptr},
        {FENRO_TRICK_KIND::DSP_UNPACK, "dsp_unpack", "FENRO_DSP_UNPACK_TRICK", nullptr, nullptr},
    };
    return keywords;
}

// Matches by prefix, and the first entry wins. No keyword in the table is a prefix of another; a
// new one that extends an existing keyword must stand before it.
const FENRO_TRICK_KEYWORD* fenro_match_trick_keyword(std::string_view trick)
{
    for (const FENRO_TRICK_KEYWORD& keyword : fenro_trick_keywords())
        if (trick.starts_with(keyword.keyword))
            return &keyword;
    return nullptr;
}

bool has_trick_flag(std::string_view trick, std::string_view option)
{
    for (const std::string_view word : trick_words(trick))
        if (word == option)
            return true;
    return false;
}

// Stops one short of the end because an option needs a word after it. For "mdup -mi 30" it returns
// 30; the string copy gives atoi the terminator that a view lacks.
int get_trick_int_option(std::string_view trick, std::string_view option, int default_value)
{
    const std::vector<std::string_view> words = trick_words(trick);
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == option)
            return std::atoi(std::string(words[i + 1]).c_str());
    return default_value;
}

void fenro_unquote_trick_script(std::string& script)
{
    if (script.empty() || script.front() != '"')
        return;
    script.erase(0, 1);
    // A script of one lone quote is empty after the erase, and pop_back on an empty string is
    // undefined.
    if (!script.empty())
        script.pop_back();
}

std::vector<FENRO_TRICK> fenro_parse_tricks(std::string_view script, int family, std::string_view source)
{
    std::vector<FENRO_TRICK> tricks;
    for (std::string_view field : split_fields(script, ";"))
    {
        // A field of nothing but spaces is not trimmed and is then rejected as no trick, so
        // "roll;" parses while "roll; " throws.
        const std::size_t first = field.find_first_not_of(' ');
        if (first != std::string_view::npos)
            field.remove_prefix(first);
        const FENRO_TRICK_KEYWORD* keyword = fenro_match_trick_keyword(field);
        if (keyword == nullptr)
            bad_trick(source, field, "not a trick; a trick begins with one of " + keyword_list());
        check_options(*keyword, field, source);
        FENRO_TRICK& trick = tricks.emplace_back(FENRO_TRICK{.keyword = keyword, .text = std::string(field)});
        // As an example, "resyn -bob -ma 4" ends up with per-driver off, gain 0, ma 4 and ml -1.
        trick.apply_per_driver = !has_trick_flag(field, "-bob");
        trick.min_margin_gain = get_trick_int_option(field, "-mi", 0);
        trick.ma_value = get_trick_int_option(field, "-ma", 0);
        switch (keyword->kind)
        {
        case FENRO_TRICK_KIND::RESYN: trick.ml_value = get_trick_int_option(field, "-ml", -1); break;
        case FENRO_TRICK_KIND::INCR_ROUTE: trick.kelo = has_trick_flag(field, "-kelo"); break;
        case FENRO_TRICK_KIND::BYPASS_REMOVE:
            trick.message_level = FENRO_KEYS::BYPASS_REMOVAL_DEBUG_MSG.read() ? 2 : 3;
            break;
        case FENRO_TRICK_KIND::SKEW_OPT:
            trick.skew_opt = fenro_is_kelo_plan_family(family) && FENRO_KEYS::SKEW_OPT_TRICK.read();
            break;
        default: break;
        }
    }
    return tricks;
}
