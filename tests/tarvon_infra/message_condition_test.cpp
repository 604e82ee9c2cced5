/*
 * Checks the conditions that limit a message to certain values of its variables, such as "$0 == 5
 * and $1 > 2". Parsing turns the clauses into one inclusive lower and upper bound per variable,
 * and evaluate compares a list of values with them by position. Bounds can also be set from code,
 * without any text. Malformed text ends in an internal error from the constructor, while
 * syntax_problem returns the explanation as a string.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_message_condition.h"
#include "infra_test_support.h"

namespace {

using TARVON::MESSAGE_CONDITION;
using TEST_SUPPORT::expect_internal_error;
using Values = std::vector<std::int64_t>;

// An unrestricted variable has MIN and MAX as its bounds, which lets every int64 through.
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();

TEST(MessageConditionTest, EvaluationOfParsedConditions)
{
    struct CASE {
        std::string text;
        Values values;
        bool holds;
    };
    // Surplus values are ignored. Contradictory clauses parse but leave an empty range, as > 7 and
    // < 3 become 8 to 2. Numbers follow C prefixes, so 010 is 8. The last two rows have no integer
    // beyond the limit to use as a bound and must be false instead of wrapping round.
    const CASE cases[] = {
        {"$0 == 5 and $1 > 2", {5, 3}, true},
        {"$0 == 5 and $1 > 2", {5, 3, 99}, true},
        {"$0 == 5 and $1 > 2", {5, 2}, false},
        {"$0 == 5 and $1 > 2", {5}, false},  // fewer values than variables
        {"$1 < 10", {-7, 9}, true},
        {"$1 < 10", {0, 10}, false},
        {"$0 >= 3 and $0 <= 7", {3}, true},
        {"$0 >= 3 and $0 <= 7", {7}, true},
        {"$0 >= 3 and $0 <= 7", {8}, false},
        {"$0 > 7 and $0 < 3", {5}, false},
        {"$0 == 0x10", {16}, true},
        {"$0 == 010", {8}, true},
        {"$0 == abc", {0}, true},  // no digits reads as 0
        {"$2==4", {0, 0, 4}, true},
        {"  ", {}, true},  // empty condition
        {"$0 < -9223372036854775808", {MIN}, false},
        {"$0 > 9223372036854775807", {MAX}, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MESSAGE_CONDITION(c.text).evaluate(c.values), c.holds);
    }
}

TEST(MessageConditionTest, BoundsOfEachOperator)
{
    const MESSAGE_CONDITION c("$1 < 10");
    // Naming only $1 still makes two variables, since bounds are indexed by variable number; $0
    // stays unrestricted. The strict "< 10" is stored as the inclusive 9.
    EXPECT_EQ(c.num_var(), 2);
    EXPECT_EQ(c.lower_bounds(), (Values{MIN, MIN}));
    EXPECT_EQ(c.upper_bounds(), (Values{MAX, 9}));

    // "=<" is not an operator: the clause splits at "<", the first listed operator it contains.
    const MESSAGE_CONDITION swapped("$0 =< 5");
    // Read as "< 5", so the bound is 4, not 5.
    EXPECT_EQ(swapped.upper_bounds(), Values{4});

    const MESSAGE_CONDITION both("$0 >= 3 and $0 <= 7");
    EXPECT_EQ(both.lower_bounds(), Values{3});
    EXPECT_EQ(both.upper_bounds(), Values{7});
}

TEST(MessageConditionTest, BuiltInCode)
{
    MESSAGE_CONDITION c("$0 == 3");
    // Drops the parsed variables along with their bounds, so that what follows starts from an
    // empty condition.
    c.clear();
    EXPECT_EQ(c.num_var(), 0);
    // Makes room up to index 1 and leaves $0 unrestricted, so 99 passes there.
    c.set_equal(1, 1234);
    EXPECT_TRUE(c.evaluate({99, 1234}));
    EXPECT_FALSE(c.evaluate({99, 1235}));
    c.add_bound(1, 0, 5000, false);  // narrowing keeps the tighter bounds
    EXPECT_EQ(c.lower_bounds()[1], 1234);
    c.add_bound(1, 0, 5000, true);  // forcing replaces them
    EXPECT_TRUE(c.evaluate({0, 17}));
}

TEST(MessageConditionTest, MalformedConditionsEndTheFlow)
{
    // The parser prints its explanation to stdout, so it is captured here and compared after the
    // failing calls.
    testing::internal::CaptureStdout();
    expect_internal_error([] { MESSAGE_CONDITION("$0 != 5"); }, "p!=std::string::npos", "TARVON");
    // The trailing "and" leaves an empty clause, which has no operator either.
    expect_internal_error([] { MESSAGE_CONDITION("$0 == 5 and "); }, "p!=std::string::npos", "TARVON");
    expect_internal_error([] { MESSAGE_CONDITION("x == 5"); }, "0", "TARVON");
    expect_internal_error([] { MESSAGE_CONDITION("$0 == $1"); }, "0", "TARVON");
    expect_internal_error([] { MESSAGE_CONDITION("$ == 1"); }, "0", "TARVON");
    expect_internal_error([] { MESSAGE_CONDITION("$-3 == 1"); }, "0", "TARVON");
    expect_internal_error([] { MESSAGE_CONDITION("$4000000000 == 1"); }, "0", "TARVON");
    // This index would fit in an int but is still refused, as the bounds need a slot for each
    // index up to it.
    expect_internal_error([] { MESSAGE_CONDITION("$100000 == 1"); }, "0", "TARVON");
    const std::string printed = testing::internal::GetCapturedStdout();
    // An empty result means the text is well formed.
    EXPECT_EQ(MESSAGE_CONDITION::syntax_problem("$0 == 1 and $1 < 4"), "");
    EXPECT_EQ(MESSAGE_CONDITION::syntax_problem("$0 != 1"), "no comparison operator (>=, <=, >, <, ==) in a clause");
    EXPECT_EQ(MESSAGE_CONDITION::syntax_problem("$0 == $1"), "Right-hand side must NOT be a variable.");
    EXPECT_NE(printed.find("Left-hand side must be a variable, e.g. $0, $1, etc."), std::string::npos);
    EXPECT_NE(printed.find("Right-hand side must NOT be a variable."), std::string::npos);
}

TEST(MessageConditionTest, VariableIndexAndWordSplit)
{
    EXPECT_EQ(MESSAGE_CONDITION::variable_index("a $12x"), 12);
    EXPECT_EQ(MESSAGE_CONDITION::variable_index("$ 3"), 3);
    EXPECT_EQ(MESSAGE_CONDITION::variable_index("none"), -1);
    // A "$" without a number is told apart from text with no "$" at all, which gives -1.
    EXPECT_EQ(MESSAGE_CONDITION::variable_index("$x"), MESSAGE_CONDITION::MALFORMED_VARIABLE);

    struct CASE {
        std::string token, name, condition;
    };
    const CASE cases[] = {
        {"TARVON_DELAY", "TARVON_DELAY", ""},
        {"  TARVON_DELAY if $0 == 3 ", "TARVON_DELAY", "$0 == 3"},
        {"TARVON_DELAY if$0==1", "TARVON_DELAY if$0==1", ""},
        {"TARVON_DELAY iff $0", "TARVON_DELAY iff $0", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.token);
        // Splits only where "if" stands as a word of its own, so "if$0==1" and "iff" stay part of
        // the name. Surrounding blanks are trimmed from both parts.
        EXPECT_EQ(MESSAGE_CONDITION::extract_between(c.token, "", "if"), c.name);
        EXPECT_EQ(MESSAGE_CONDITION::extract_between(c.token, "if", ""), c.condition);
    }
}

}  // namespace
