/*
 * Runs trick scripts through the parser and its helpers and compares the results exactly. A script
 * is split at semicolons, each piece is matched to a keyword, and its options become fields of a
 * FENRO_TRICK. The keyword lookup, the option readers and the quote stripping are also called
 * directly, which shows that the readers are more lenient than the parser built around them. Some
 * fields depend on ini settings and the device family as well as on the script, so the tests share
 * process-wide state that the fixture resets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_trick_script.h"
#include "host/core/h/cfg.h"
#include "tests/support/host_services_reset.h"
#include "tests/support/input_error_expect.h"

namespace {

class TRICK_SCRIPT_TEST : public ::testing::Test {
protected:
    void SetUp() override { TEST_SUPPORT::reset_host_services(); }
    void TearDown() override { TEST_SUPPORT::reset_host_services(); }

    // Family 29 is the default because it is one of the families where skew_opt can be on; tests
    // of the family rule pass their own.
    static std::vector<FENRO_TRICK> parse(const std::string& script, int family = 29)
    {
        // The third argument names the script's source, and it is the "test: " that opens each
        // expected error text below.
        return fenro_parse_tricks(script, family, "test");
    }
};

// The first keyword of the table a trick begins with decides, whatever follows it.
TEST_F(TRICK_SCRIPT_TEST, PrefixTableMatchesInOrder)
{
    // When keyword is null the generator is not looked at.
    struct CASE {
        const char* trick;
        const char* keyword;  // null: no match
        const char* generator;
    };
    // The match is case-sensitive and anchored at the start, so "pr_mdup" is not taken for "mdup",
    // while "dupe" still gives "dup". None of the twelve keywords begins with another; adding one
    // that does would make the table order decide. Several keywords may share a generator, as
    // move, dup and mdup do.
    const CASE cases[] = {
        {"rdup", "rdup", "FENRO_RDUP"},
        {"roll -mi 3", "roll", "FENRO_ROLLER"},
        {"move", "move", "FENRO_MDUP"},
        {"dup", "dup", "FENRO_MDUP"},
        {"mdup", "mdup", "FENRO_MDUP"},
        {"mdupx", "mdup", "FENRO_MDUP"},
        {"bdup", "bdup", "FENRO_BDUP"},
        {"resyn", "resyn", "FENRO_RES"},
        {"bypass_remove", "bypass_remove", "FENRO_BYPASS_REMOVE"},
        {"incr_route", "incr_route", "FENRO_INCR_ROUTE"},
        {"pr_mdup", "pr_mdup", "FENRO_PR_MDUP"},
        {"skew_opt", "skew_opt", "FENRO_SKEW_OPT_SOLN_GENERATOR"},
        {"dsp_unpack", "dsp_unpack", "FENRO_DSP_UNPACK_TRICK"},
        {"dupe", "dup", "FENRO_MDUP"},
        {"rol", nullptr, nullptr},
        {" mdup", nullptr, nullptr},  // leading blanks are removed before the match, not by it
        {"MDUP", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const CASE& c : cases) {
        const FENRO_TRICK_KEYWORD* keyword = fenro_match_trick_keyword(c.trick);
        if (c.keyword == nullptr) {
            EXPECT_EQ(keyword, nullptr) << c.trick;
            continue;
        }
        ASSERT_NE(keyword, nullptr) << c.trick;
        EXPECT_STREQ(keyword->keyword, c.keyword) << c.trick;
        EXPECT_STREQ(keyword->generator, c.generator) << c.trick;
    }
    // A new keyword changes this count and also the keyword lists spelled out in the error texts
    // of MalformedTricksAreBadInput.
    EXPECT_EQ(fenro_trick_keywords().size(), 12u);
}

TEST_F(TRICK_SCRIPT_TEST, OptionReadersTakeWholeWordsAndTheFirstValue)
{
    struct CASE {
        const char* trick;
        const char* option;
        int value;
    };
    // The readers do not validate. In "mdup -mi -ma 4" the word after "-mi" is "-ma", which atoi
    // turns into 0, and "-ma" is still found as an option of its own.
    const CASE cases[] = {
        {"mdup -mi 30", "-mi", 30},   {"mdup -mi", "-mi", 0},          // a last word has no value
        {"mdup -mi30", "-mi", 0},     {"mdup -mi 30x", "-mi", 30},     // atoi
        {"mdup -mi x", "-mi", 0},     {"mdup -mi 5 -mi 9", "-mi", 5},  // the first one counts
        {"mdup  -mi   7", "-mi", 7},  {"resyn -bob", "-ml", -1},       // the default
        {"mdup -mi -ma 4", "-mi", 0}, {"mdup -mi -ma 4", "-ma", 4},
    };
    for (const CASE& c : cases) {
        // The fallback for "-ml" is -1 so that an absent option differs from a given 0; for the
        // others absent and 0 read the same.
        const int fallback = std::string(c.option) == "-ml" ? -1 : 0;
        EXPECT_EQ(get_trick_int_option(c.trick, c.option, fallback), c.value) << c.trick << " " << c.option;
    }
    EXPECT_TRUE(has_trick_flag("incr_route -kelo", "-kelo"));
    EXPECT_FALSE(has_trick_flag("incr_route -kelox", "-kelo"));
    EXPECT_FALSE(has_trick_flag("incr_route-kelo", "-kelo"));
    EXPECT_TRUE(has_trick_flag("resyn -bob -ma 4", "-bob"));
}

TEST_F(TRICK_SCRIPT_TEST, ScriptGivesTricksWithTheirOptionsInOrder)
{
    // Blanks around the semicolons vary on purpose: those before a trick are dropped, but those
    // after it stay in its text, hence "roll " below.
    const std::vector<FENRO_TRICK> tricks = parse("roll ; mdup -mi 30 ;resyn -bob -ma 4 -ml 2; incr_route -kelo");
    ASSERT_EQ(tricks.size(), 4u);
    EXPECT_EQ(tricks[0].keyword->kind, FENRO_TRICK_KIND::ROLL);
    EXPECT_EQ(tricks[0].text, "roll ");
    EXPECT_TRUE(tricks[0].apply_per_driver);
    EXPECT_EQ(tricks[1].keyword->kind, FENRO_TRICK_KIND::MDUP);
    EXPECT_EQ(tricks[1].text, "mdup -mi 30 ");
    EXPECT_EQ(tricks[1].min_margin_gain, 30);
    EXPECT_EQ(tricks[1].ma_value, 0);
    EXPECT_EQ(tricks[2].keyword->kind, FENRO_TRICK_KIND::RESYN);
    EXPECT_FALSE(tricks[2].apply_per_driver);
    EXPECT_EQ(tricks[2].ma_value, 4);
    EXPECT_EQ(tricks[2].ml_value, 2);
    EXPECT_EQ(tricks[3].keyword->kind, FENRO_TRICK_KIND::INCR_ROUTE);
    EXPECT_TRUE(tricks[3].kelo);

    const std::vector<FENRO_TRICK> resyn = parse("resyn -bob -ma 4");
    ASSERT_EQ(resyn.size(), 1u);
    EXPECT_EQ(resyn[0].ml_value, -1);
    // Empty fields between separators are dropped.
    EXPECT_EQ(parse("roll;;mdup;").size(), 2u);
    EXPECT_TRUE(parse("").empty());
}

TEST_F(TRICK_SCRIPT_TEST, GeneratorSettingsComeFromTheIniAndTheFamily)
{
    // The setting is read at each parse, so the same script gives level 3 here and level 2 once
    // the ini value is on.
    EXPECT_EQ(parse("bypass_remove")[0].message_level, 3);
    cfg_set_value("fenro_bypass_removal_debug_msg", "on");
    EXPECT_EQ(parse("bypass_remove")[0].message_level, 2);

    // With the ini value not yet set, the family alone decides, and these four have the trick on.
    for (const int family : {28, 29, 44, 67}) EXPECT_TRUE(parse("skew_opt", family)[0].skew_opt) << family;
    // Turning the setting on does not enable families 52 and 15, while turning it off disables
    // family 29: the family must support the trick and the setting must not forbid it.
    cfg_set_value("fenro_skew_opt_trick", "on");
    EXPECT_FALSE(parse("skew_opt", 52)[0].skew_opt);
    EXPECT_FALSE(parse("skew_opt", 15)[0].skew_opt);
    cfg_set_value("fenro_skew_opt_trick", "off");
    EXPECT_FALSE(parse("skew_opt", 29)[0].skew_opt);
}

TEST_F(TRICK_SCRIPT_TEST, QuotesAreStrippedFromBothEnds)
{
    struct CASE {
        const char* script;
        const char* unquoted;
    };
    // Only a leading quote triggers the stripping, so a script that merely ends in a quote is
    // unchanged.
    const CASE cases[] = {
        {"\"mdup -mi 30\"", "mdup -mi 30"},
        {"\"mdup -mi 30", "mdup -mi 3"},  // the last character goes whatever it is
        {"mdup \"x\"", "mdup \"x\""},
        {"\"", ""},
    };
    for (const CASE& c : cases) {
        // The function edits its argument in place, so each case works on a copy and keeps the
        // original for the failure message.
        std::string script = c.script;
        fenro_unquote_trick_script(script);
        EXPECT_EQ(script, c.unquoted) << c.script;
    }
}

// A script that is not well formed names the source, the trick and the fault.
TEST_F(TRICK_SCRIPT_TEST, MalformedTricksAreBadInput)
{
    struct CASE {
        const char* script;
        const char* error;
    };
    // The parser rejects what the readers accept: "-mi 30x" reads as 30 there but is an error
    // here. Form is checked apart from range, so "-mi -30" fails as not a non-negative number,
    // while 2147483648, one above the largest 32-bit int, fails as out of range. Only "-ml" takes
    // a sign, so its range starts at -2147483648.
    const CASE cases[] = {
        {"roll ; mdpu -mi 3",
         "test: trick \"mdpu -mi 3\": not a trick; a trick begins with one of rdup, roll, move, dup, mdup, bdup, "
         "resyn, bypass_remove, incr_route, pr_mdup, skew_opt, dsp_unpack"},
        {"roll ; ; mdup", "test: trick \" \": not a trick; a trick begins with one of rdup, roll, move, dup, mdup, "
                          "bdup, resyn, bypass_remove, incr_route, pr_mdup, skew_opt, dsp_unpack"},
        {"mdup -mi", "test: trick \"mdup -mi\": option -mi needs a non-negative whole number"},
        {"mdup -mi -ma 4", "test: trick \"mdup -mi -ma 4\": option -mi needs a non-negative whole number, not '-ma'"},
        {"mdup -mi 30x", "test: trick \"mdup -mi 30x\": option -mi needs a non-negative whole number, not '30x'"},
        {"resyn -ma -2", "test: trick \"resyn -ma -2\": option -ma needs a non-negative whole number, not '-2'"},
        {"mdup -mi 99999999999",
         "test: trick \"mdup -mi 99999999999\": option -mi value '99999999999' is out of range (0 to 2147483647)"},
        {"roll -ma 2147483648",
         "test: trick \"roll -ma 2147483648\": option -ma value '2147483648' is out of range (0 to 2147483647)"},
        {"resyn -ml -2147483649",
         "test: trick \"resyn -ml -2147483649\": option -ml value '-2147483649' is out of range (-2147483648 to "
         "2147483647)"},
        {"roll -mi -30", "test: trick \"roll -mi -30\": option -mi needs a non-negative whole number, not '-30'"},
        {"roll -ml 2", "test: trick \"roll -ml 2\": '-ml' is not an option of roll"},
        {"resyn -ml", "test: trick \"resyn -ml\": option -ml needs a whole number"},
        {"mdup -mi30", "test: trick \"mdup -mi30\": '-mi30' is not an option of mdup"},
        {"mdup -ml 2", "test: trick \"mdup -ml 2\": '-ml' is not an option of mdup"},
        {"pr_mdup -kelo", "test: trick \"pr_mdup -kelo\": '-kelo' is not an option of pr_mdup"},
        {"mdup 30", "test: trick \"mdup 30\": '30' is not an option of mdup"},
        {"mdup -mi 5 -mi 9", "test: trick \"mdup -mi 5 -mi 9\": option -mi is given twice"},
        {"resyn -bob -bob", "test: trick \"resyn -bob -bob\": option -bob is given twice"},
    };
    // The whole text is compared, so any rewording of a parser message must be repeated in the
    // table.
    for (const CASE& c : cases)
        EXPECT_EQ(TEST_SUPPORT::input_error_text([&] { parse(c.script); }), c.error) << c.script;
    // Negative "-ml" values are allowed (its default is -1).
    EXPECT_EQ(parse("resyn -ml -1")[0].ml_value, -1);
}

}  // namespace
