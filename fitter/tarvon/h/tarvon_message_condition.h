#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TARVON {

// Inclusive bounds on the integer variables $0, $1, $2, ... that a caller of the message manager's
// get_stream supplies, so that a debug message can be switched on for part of the routing only.
// Text syntax: CLAUSE [and CLAUSE ...], CLAUSE = $N OP VALUE with OP one of >=, <=, >, <, ==.
// Clauses on the same variable intersect. The empty condition holds for every list of values.
class MESSAGE_CONDITION {
public:
    // A "$" whose index is not a readable integer; variable_index reports it as this value.
    static constexpr int MALFORMED_VARIABLE = -2;
    // Streams supply at most a handful of variables; larger indices are rejected as malformed.
    static constexpr int MAX_VARIABLE_INDEX = 255;

    MESSAGE_CONDITION() = default;
    // Parses the text; a malformed clause is an internal error.
    explicit MESSAGE_CONDITION(const std::string& text);

    // What is wrong with a condition text, empty when it parses.
    static std::string syntax_problem(const std::string& text);

    void clear();
    // Grows the condition to `variable` + 1 variables when needed, then narrows (or, with force, sets)
    // the variable's bounds.
    void add_bound(int variable, std::int64_t lower, std::int64_t upper, bool force);
    void set_equal(int variable, std::int64_t value);

    // False when fewer values than constrained variables are given; extra values are ignored.
    bool evaluate(std::vector<std::int64_t> values) const;

    int num_var() const { return m_num_var; }
    const std::vector<std::int64_t>& lower_bounds() const { return m_lower_bound_vector; }
    const std::vector<std::int64_t>& upper_bounds() const { return m_upper_bound_vector; }

    // Index N of the first "$N"; -1 when the text has no "$"; MALFORMED_VARIABLE when no int follows it.
    static int variable_index(std::string text);

    // The text between the whole words `start` and `end` (either may be empty), trimmed of spaces.
    // Splits "NAME if CONDITION": the name is extract_between(t, "", "if"), the condition
    // extract_between(t, "if", "").
    static std::string extract_between(std::string text, std::string start, std::string end);

private:
    struct PARSE_PROBLEM {
        std::string description;  // printed on standard output before the internal error, when not empty
        std::string error_text;   // the internal error's text
    };
    // Adds the bounds of every clause; stops at the first malformed one.
    bool parse(const std::string& text, PARSE_PROBLEM& problem);
    bool parse_clause(const std::string& clause, PARSE_PROBLEM& problem);

    std::vector<std::int64_t> m_lower_bound_vector;
    std::vector<std::int64_t> m_upper_bound_vector;
    std::int32_t m_num_var = 0;
};

}  // namespace TARVON
