/*
 * Turns text such as "$0>=1 and $0<5" into one closed interval per variable and tests value lists
 * against those intervals. Parsing cuts the text at "and", finds the operator of each clause and
 * narrows the variable's interval, so clauses on the same variable intersect. The two bound
 * vectors and m_num_var change together and must stay the same length. A parse failure is carried
 * in a PARSE_PROBLEM, which the constructor turns into an internal error and syntax_problem into a
 * text, so callers can check user input first.
 */
#include "fitter/tarvon/h/tarvon_message_condition.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

namespace {

// These limits stand for "no bound on this side", so an interval of both accepts every value.
constexpr std::int64_t s_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t s_max = std::numeric_limits<std::int64_t>::max();

// Checked in this order: the first one found anywhere in a clause is its operator.
constexpr std::array<std::string_view, 5> s_operators = {">=", "<=", ">", "<", "=="};

// Strips spaces only, not tabs; a blank string gives an empty one.
std::string trim_spaces(const std::string& s)
{
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

// C conversion with automatic base ("0x" hexadecimal, leading "0" octal); no digits gives 0.
std::int64_t read_value(const std::string& text)
{
    return static_cast<std::int64_t>(std::strtoll(text.c_str(), nullptr, 0));
}

// Bounds of "$N OP value". A clause that can never hold ("< INT64_MIN", "> INT64_MAX") gets an empty
// interval instead of a bound that wraps around.
std::pair<std::int64_t, std::int64_t> bounds_of(std::string_view op, std::int64_t value)
{
    if (op == "==") return {value, value};
    if (op == "<=") return {s_min, value};
    if (op == ">=") return {value, s_max};
    if (op == "<") return value == s_min ? std::pair{s_max, s_min} : std::pair{s_min, value - 1};
    return value == s_max ? std::pair{s_max, s_min} : std::pair{value + 1, s_max};  // ">"
}

}  // namespace

// Text that does not parse ends in an internal error, so text from a user should go through
// syntax_problem first. Blank text is valid and leaves a condition without variables, which holds
// for every list of values.
MESSAGE_CONDITION::MESSAGE_CONDITION(const std::string& text)
{
    PARSE_PROBLEM problem;
    if (!parse(text, problem)) {
        std::fputs(problem.description.c_str(), stdout);
        TARVON_INTERNAL_ERROR(problem.error_text.c_str());
    }
    TARVON_ASSERT(m_lower_bound_vector.size()==m_upper_bound_vector.size());
    TARVON_ASSERT(m_lower_bound_vector.size()==static_cast<std::size_t>(m_num_var));
}

// Parses into a throwaway object, so nothing is raised and no existing condition changes. An empty
// result means the text is valid; a clause without an operator carries no description, hence the
// substitute text.
std::string MESSAGE_CONDITION::syntax_problem(const std::string& text)
{
    MESSAGE_CONDITION scratch;
    PARSE_PROBLEM problem;
    if (scratch.parse(text, problem)) return {};
    return problem.description.empty() ? "no comparison operator (>=, <=, >, <, ==) in a clause" : problem.description;
}

// Each round handles the text before the next "and" and continues after it. "$0>=1 and $0<5" first
// gives $0 the range [1, max], then cuts it to [1, 4]. A dangling "and" leaves an empty clause,
// which fails for want of an operator. Clauses before a failing one have already changed the
// bounds.
bool MESSAGE_CONDITION::parse(const std::string& text, PARSE_PROBLEM& problem)
{
    if (text.find_first_not_of(' ') == std::string::npos) return true;
    std::string rest = text;
    while (true) {
        const std::size_t p = rest.find("and");
        if (!parse_clause(rest.substr(0, p), problem)) return false;
        if (p == std::string::npos) return true;
        rest = rest.substr(p + 3);
    }
}

void MESSAGE_CONDITION::clear()
{
    m_lower_bound_vector.clear();
    m_upper_bound_vector.clear();
    m_num_var = 0;
}

// Grows the vectors up to the given index, leaving skipped variables unbounded: a first bound on
// $2 creates entries for $0 and $1 as well. Without force the new range is intersected with the
// old one, and contradictory clauses such as "$0>5 and $0<3" leave lower 6 above upper 2, which no
// value meets. With force it replaces the old range.
void MESSAGE_CONDITION::add_bound(int variable, std::int64_t lower, std::int64_t upper, bool force)
{
    TARVON_ASSERT(variable >= 0);
    if (variable >= m_num_var) {
        m_num_var = variable + 1;
        m_lower_bound_vector.resize(m_num_var, s_min);
        m_upper_bound_vector.resize(m_num_var, s_max);
    }
    std::int64_t& lo = m_lower_bound_vector[variable];
    std::int64_t& hi = m_upper_bound_vector[variable];
    lo = force ? lower : std::max(lo, lower);
    hi = force ? upper : std::min(hi, upper);
}

void MESSAGE_CONDITION::set_equal(int variable, std::int64_t value) { add_bound(variable, value, value, true); }

// Values are matched by position, $0 first. A list shorter than the highest variable used fails
// outright, while extra values are ignored.
bool MESSAGE_CONDITION::evaluate(std::vector<std::int64_t> values) const
{
    if (values.size() < static_cast<std::size_t>(m_num_var)) return false;
    TARVON_ASSERT(m_lower_bound_vector.size()==m_upper_bound_vector.size());
    TARVON_ASSERT(m_upper_bound_vector.size()==static_cast<std::size_t>(m_num_var));
    for (std::int32_t i = 0; i < m_num_var; ++i) {
        if (values[i] < m_lower_bound_vector[i] || values[i] > m_upper_bound_vector[i]) return false;
    }
    return true;
}

// Returns -1 when the text has no '$', which is how parse_clause recognises a plain value. A '$'
// without a number, or with one outside the int range, gives MALFORMED_VARIABLE instead.
int MESSAGE_CONDITION::variable_index(std::string text)
{
    const std::size_t dollar = text.find('$');
    if (dollar == std::string::npos) return -1;
    const char* start = text.c_str() + dollar + 1;
    char* end = nullptr;
    errno = 0;
    const long index = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE || index < std::numeric_limits<int>::min() ||
        index > std::numeric_limits<int>::max())
        return MALFORMED_VARIABLE;
    return static_cast<int>(index);
}

// Matches start and end as whole words by padding the text with spaces. For "A if $0>3", end "if"
// yields "A" and start "if" yields "$0>3". A missing start word gives an empty string, a missing
// end word keeps the rest.
std::string MESSAGE_CONDITION::extract_between(std::string text, std::string start, std::string end)
{
    std::string s = " " + text + " ";
    if (!start.empty()) {
        const std::string word = " " + start + " ";
        const std::size_t found = s.find(word);
        if (found == std::string::npos) return {};
        s.erase(0, found + word.size());
    }
    if (!end.empty()) {
        const std::size_t found = s.find(" " + end + " ");
        if (found != std::string::npos) s.erase(found);
    }
    return trim_spaces(s);
}

bool MESSAGE_CONDITION::parse_clause(const std::string& clause, PARSE_PROBLEM& problem)
{
    std::size_t p = std::string::npos;
    std::string_view op;
    // The two-character operators come before their one-character prefixes; otherwise "$0>=1"
    // would be split at ">" and leave "=1" as the value.
    for (std::string_view candidate : s_operators) {
        p = clause.find(candidate);
        if (p != std::string::npos) {
            op = candidate;
            break;
        }
    }
    if (p == std::string::npos) {
        problem = {"", "p!=std::string::npos"};
        return false;
    }

    const std::string left = clause.substr(0, p);
    const std::string right = clause.substr(p + op.size());
    const int variable = variable_index(left);
    if (variable == -1) {
        problem = {"Left-hand side must be a variable, e.g. $0, $1, etc.", "0"};
        return false;
    }
    if (variable < 0 || variable > MAX_VARIABLE_INDEX) {
        problem = {"Left-hand side must be $ followed by a variable index from 0 to " +
                       std::to_string(MAX_VARIABLE_INDEX) + ", e.g. $0, $1, etc.",
                   "0"};
        return false;
    }
    if (variable_index(right) != -1) {
        problem = {"Right-hand side must NOT be a variable.", "0"};
        return false;
    }
    const auto [lower, upper] = bounds_of(op, read_value(right));
    add_bound(variable, lower, upper, false);
    return true;
}

}  // namespace TARVON
