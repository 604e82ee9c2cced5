/*
 * Checks how tarvon options are looked up: which spelling of a name wins, where a value is
 * reported to come from, and how its text becomes an int, float, bool or string. Settings go in
 * through cfg_set_value, which stands for the ini side, or through apply_overrides, and come back
 * through resolve or the typed getters. The getters share one lookup, so a conflict or a bad value
 * shows up as an internal error, a warning or a debug line, which the tests capture and compare
 * word for word.
 */
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "infra_test_support.h"

namespace {

using TARVON::CONFIG_MANAGER;
using TARVON::OPTION_PROVENANCE;
using TEST_SUPPORT::captured_debug_lines;
using TEST_SUPPORT::expect_internal_error;
using Lines = std::vector<std::string>;

// gtest builds a new fixture object for each test, so overrides and enabled messages held by
// m_messages do not carry over from one test to the next.
class ConfigManagerTest : public tarvon_infra_test::INFRA_TEST {
protected:
    // Returns the manager inside m_messages, so what configure or enable_message changes there is
    // seen by the lookups made here.
    CONFIG_MANAGER& config() { return m_messages.config_manager(); }

    TARVON::ROUTER_SERVICES m_messages;
};

// With the default client "general" and type "generic", the names go after the tarvon_ prefix. The
// rank rises from the plain name over type and client to both together, and the two parts may come
// in either order.
TEST_F(ConfigManagerTest, IniVariantsInOrderOfPrecedence)
{
    struct CASE {
        std::vector<std::string> set;
        std::string value;
        OPTION_PROVENANCE provenance;
    };
    // Each variable's value is its own name, so the answer shows which one won.
    const CASE cases[] = {
        {{}, "", TARVON::NOT_FOUND},
        {{"tarvon_num_threads"}, "tarvon_num_threads", TARVON::INI},
        {{"tarvon_num_threads", "tarvon_generic_num_threads"}, "tarvon_generic_num_threads", TARVON::ROUTER},
        {{"tarvon_generic_num_threads", "tarvon_general_num_threads"}, "tarvon_general_num_threads", TARVON::CLIENT},
        {{"tarvon_general_num_threads", "tarvon_general_generic_num_threads"},
         "tarvon_general_generic_num_threads",
         TARVON::CLIENT_ROUTER},
        {{"tarvon_num_threads", "tarvon_generic_general_num_threads"},
         "tarvon_generic_general_num_threads",
         TARVON::CLIENT_ROUTER},
    };
    for (const CASE& c : cases) {
        // Each row needs a clean start. Without this, the last row would still find
        // tarvon_general_generic_num_threads from the row before and end in a conflict with
        // tarvon_generic_general_num_threads.
        cfg_clear_overrides();
        for (const std::string& name : c.set) cfg_set_value(name, name);
        // A key resolves the same with or without its tarvon_ prefix.
        for (const char* key : {"tarvon_num_threads", "num_threads"}) {
            SCOPED_TRACE(std::string(key) + " -> " + c.value);
            const TARVON::OPTION_VALUE resolved = config().resolve(key);
            EXPECT_EQ(resolved.value, c.value);
            EXPECT_EQ(resolved.provenance, c.provenance);
        }
    }
}

// The type comes from set_router_type and the client from the first argument of configure, so
// "fit" and "base" make tarvon_fit_base_num_threads a variant that names both.
TEST_F(ConfigManagerTest, ClientAndTypeNamesComeFromTheMessageManager)
{
    m_messages.config_manager().set_router_type("fit");
    m_messages.configure("base", {});
    cfg_set_value("tarvon_fit_base_num_threads", "6");
    // The default of 1 differs from the stored 6, so a missed lookup cannot pass.
    EXPECT_EQ(config().get_int("tarvon_num_threads", 1), 6);
    EXPECT_EQ(config().resolve("tarvon_num_threads").provenance, TARVON::CLIENT_ROUTER);
}

// The two orders of client and type rank equally, so having both set is an error even though both
// hold "1" here.
TEST_F(ConfigManagerTest, BothClientAndTypeVariantsSetIsAConflict)
{
    cfg_set_value("tarvon_general_generic_x", "1");
    cfg_set_value("tarvon_generic_general_x", "1");
    expect_internal_error([&] { config().get_int("tarvon_x", 0); }, "Cannot determine appropriate option in ostrel.ini",
                          "TARVON");
    // The debug line gives just the two names; the warning below adds each value and its source.
    EXPECT_EQ(captured_debug_lines(),
              Lines{"Conflicting tarvon options: tarvon_general_generic_x, tarvon_generic_general_x"});
    const std::vector<MSG_RECORD> warnings = msg_captured(MSG_KIND::WARNING, "TARVON");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, "Conflicting tarvon options: tarvon_general_generic_x = \"1\" (override) and "
                                "tarvon_generic_general_x = \"1\" (override)");
}

TEST_F(ConfigManagerTest, OverridesApplyOnlyWithoutIniVariableAndFirstValueWins)
{
    // The first value for a key stays, within one call and across calls: 5 is kept, while 2 and
    // then 3 are dropped.
    config().apply_overrides({{"tarvon_x", "5"}, {"tarvon_x", "2"}, {"tarvon_empty", ""}});
    config().apply_overrides({{"tarvon_x", "3"}});
    EXPECT_EQ(config().get_int("tarvon_x", 0), 5);
    EXPECT_EQ(config().resolve("tarvon_x").provenance, TARVON::INTERNAL);
    EXPECT_EQ(config().resolve("x").provenance, TARVON::NOT_FOUND);  // overrides match the key as given
    // An override with empty text still counts as found, which is why its provenance is not
    // NOT_FOUND.
    EXPECT_EQ(config().resolve("tarvon_empty").provenance, TARVON::INTERNAL);

    // An ini variable set after the override still takes over, as the ini side is asked first at
    // each lookup.
    cfg_set_value("tarvon_x", "7");
    EXPECT_EQ(config().get_int("tarvon_x", 0), 7);
    EXPECT_EQ(config().resolve("tarvon_x").provenance, TARVON::INI);
}

// Words are matched without regard to case. A word outside the list ends in an internal error,
// unlike a malformed number, which falls back to the default.
TEST_F(ConfigManagerTest, BoolWords)
{
    const std::vector<std::pair<std::string, bool>> words = {{"ON", true},   {"True", true},   {"1", true},
                                                             {"Off", false}, {"FALSE", false}, {"0", false}};
    for (const auto& [word, expected] : words) {
        cfg_set_value("tarvon_flag", word);
        // The default is the opposite of the expected answer, so falling back to it would fail the
        // check.
        EXPECT_EQ(config().get_bool("tarvon_flag", !expected), expected) << word;
    }
    cfg_set_value("tarvon_flag", "Yes");
    expect_internal_error([&] { config().get_bool("tarvon_flag", false); },
                          "Weird ini value \"Yes\" should be on/off or similar", "TARVON");
    // The internal error keeps its fixed text; the warning before it says which option and where.
    const std::vector<MSG_RECORD> warnings = msg_captured(MSG_KIND::WARNING, "TARVON");
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back().text,
              "Tarvon option tarvon_flag = \"Yes\" (override): Weird ini value \"Yes\" should be on/off or similar");
    // The empty override is a found value, so it is parsed and refused instead of giving way to
    // the default.
    config().apply_overrides({{"tarvon_empty", ""}});
    expect_internal_error([&] { config().get_bool("tarvon_empty", false); },
                          "Weird ini value \"\" should be on/off or similar", "TARVON");
}

TEST_F(ConfigManagerTest, NumbersReadTheirLeadingNumberAndMalformedOnesKeepTheDefault)
{
    // Each text is read through both getters, as they can stop at different places: "2.5e1" is 2
    // as an int, which ends at the point, but 25 as a float.
    struct CASE {
        std::string text;
        int as_int;
        float as_float;
    };
    const CASE cases[] = {
        {"12abc", 12, 12.0f},       {" -7", -7, -7.0f},
        {"2.5e1", 2, 25.0f},        {"abc", 99, 99.0f},  // not a number: default, with a warning
        {"99999999999", 99, 1e11f},                      // outside the int range: default, with a warning
        {"nan", 99, 99.0f},                              // not finite: would poison every cost it scales
        {"-inf", 99, 99.0f},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        cfg_set_value("tarvon_n", c.text);
        EXPECT_EQ(config().get_int("tarvon_n", 99), c.as_int);
        EXPECT_FLOAT_EQ(config().get_float("tarvon_n", 99.0f), c.as_float);
    }
    const std::vector<MSG_RECORD> warnings = msg_captured(MSG_KIND::WARNING, "TARVON");
    ASSERT_FALSE(warnings.empty());
    // The rows before "abc" parse without a warning, so the first one captured belongs to it.
    EXPECT_EQ(warnings[0].text,
              "Tarvon option tarvon_n = \"abc\" (override) is not a number in range; using the default 99");
}

TEST_F(ConfigManagerTest, LookupsAreLoggedWithProvenanceWhileShowUsedParamsIsOn)
{
    // Looked up before the message is enabled, so it must leave no line.
    config().get_bool("tarvon_x", false);
    EXPECT_EQ(captured_debug_lines(), Lines{});

    m_messages.enable_message(TARVON::TARVON_SHOW_USED_PARAMS);
    config().get_bool("tarvon_x", false);
    // The log shows the value after conversion: 0.1 as a float prints with nine digits as
    // 0.100000001.
    cfg_set_value("tarvon_f", "0.1");
    config().get_float("tarvon_f", 0.0f);
    config().apply_overrides({{"tarvon_s", "text"}});
    config().get_string("tarvon_s", "");
    // A repeated lookup is logged again, so the expected lines hold this one twice.
    config().get_string("tarvon_s", "");
    EXPECT_EQ(captured_debug_lines(),
              (Lines{"Tarvon using parameter (client: general, type: generic): tarvon_x value: 0 with provenance: "
                     "NOT_FOUND",
                     "Tarvon using parameter (client: general, type: generic): tarvon_f value: 0.100000001 with "
                     "provenance: INI",
                     "Tarvon using parameter (client: general, type: generic): tarvon_s value: text with provenance: "
                     "INTERNAL",
                     "Tarvon using parameter (client: general, type: generic): tarvon_s value: text with provenance: "
                     "INTERNAL"}));
}

TEST_F(ConfigManagerTest, ManyOverridesGrowTheMapAndStayReadable)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    // Builds 52 pairs, o0 to o51, then takes the last one off, so that 51 entries fit in 61
    // buckets and the 52nd is the one that makes the map grow.
    for (int i = 0; i < 52; ++i) pairs.emplace_back("tarvon_o" + std::to_string(i), std::to_string(i));
    pairs.pop_back();
    config().apply_overrides(pairs);
    EXPECT_EQ(config().overrides().bucket_count(), 61u);
    config().apply_overrides({{"tarvon_o51", "51"}});
    EXPECT_GT(config().overrides().bucket_count(), 61u);
    // Entries added before and after the growth must both be found; -1 matches no index, so a lost
    // entry shows.
    for (int i = 0; i < 52; ++i) EXPECT_EQ(config().get_int("tarvon_o" + std::to_string(i), -1), i);
}

// Compares the whole list, so adding, renaming or moving a provenance name means changing this
// expectation too.
TEST(OptionProvenanceTest, NamesIndexedByValue)
{
    EXPECT_EQ(TARVON::option_provenance_names(), (std::vector<std::string>{"CLIENT_ROUTER", "CLIENT", "ROUTER", "INI",
                                                                           "INTERNAL", "RUNTIME", "NOT_FOUND"}));
}

}  // namespace
