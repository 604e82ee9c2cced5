/*
 * Exercises the configuration service from raw ini text up to typed reads. The parser turns text
 * into entries and problems; the service loads such a file, puts overrides on top, and converts
 * values on reading, with the caller's default for whatever is unset or unreadable. Overrides and
 * the loaded file are state of the whole process, so the service tests run in the fixture that
 * resets it before and after each test.
 */
#include <sstream>
#include <thread>

#include "host/core/h/cfg_ini_parser.h"
#include "host_core_fixture.h"

namespace {

using CFG_TEST = HOST_CORE_TEST;

TEST(CfgIniParser, ReadsKeyValueLinesAndReportsTheRest)
{
    std::istringstream text("# comment\n"
                            "  Tarvon_Num_Threads = 4  \n"
                            "\n"
                            "fenro_list = a=b, c\n"
                            "no equals here\n"
                            " = value without key\n"
                            "empty_value =\n");
    const CFG_INI_CONTENT content = cfg_parse_ini(text);

    ASSERT_EQ(content.entries.size(), 3u);
    // The key loses its surrounding spaces and is lower-cased, which lets later lookups ignore
    // case.
    EXPECT_EQ(content.entries[0].key, "tarvon_num_threads");
    EXPECT_EQ(content.entries[0].value, "4");
    EXPECT_EQ(content.entries[0].line, 2);
    EXPECT_EQ(content.entries[1].value, "a=b, c");  // only the first '=' separates
    // A key with nothing after '=' is still an entry; only a missing '=' or a missing key is a
    // problem.
    EXPECT_EQ(content.entries[2].value, "");

    ASSERT_EQ(content.problems.size(), 2u);
    EXPECT_EQ(content.problems[0].line, 5);
    EXPECT_EQ(content.problems[1].line, 6);
}

TEST_F(CFG_TEST, UnsetKeysGiveDefaults)
{
    EXPECT_EQ(cfg_get_value("no_such_key"), "");
    EXPECT_FALSE(cfg_is_on("no_such_key"));
    EXPECT_TRUE(cfg_is_on("no_such_key", true));
    // The largest 32-bit int comes back unchanged, so callers can use it to mean no limit.
    EXPECT_EQ(cfg_get_int_value("no_such_key", 2147483647), 2147483647);
    EXPECT_EQ(mem_cfg_get_int_value("no_such_key", 100), 100);
    EXPECT_DOUBLE_EQ(cfg_get_double_value("no_such_key", 0.95), 0.95);
    EXPECT_EQ(cfg_lookup("no_such_key").origin, "unset");
    EXPECT_TRUE(warnings().empty());
}

TEST_F(CFG_TEST, FileValuesAreReadAndOverridesWin)
{
    SCRATCH_DIR dir;
    const std::string ini = dir.write("ostrel.ini", "tarvon_x = 7\nFENRO_Ratio = 0.5\nfenro_on = On\n");
    ASSERT_TRUE(cfg_load_ini(ini));

    EXPECT_EQ(cfg_get_int_value("tarvon_x", 0), 7);
    EXPECT_DOUBLE_EQ(cfg_get_double_value("fenro_ratio", 0.0), 0.5);  // keys are case-insensitive
    EXPECT_TRUE(cfg_is_on("FENRO_ON"));
    // The origin is the file path and the line number, which is what warnings quote to lead the
    // user to the setting.
    EXPECT_EQ(cfg_lookup("tarvon_x").origin, ini + ":1");
    EXPECT_EQ(cfg_ini_path(), ini);
    // Keys are listed in file order and in lower case, whatever case the file used.
    EXPECT_EQ(cfg_ini_keys(), (std::vector<std::string>{"tarvon_x", "fenro_ratio", "fenro_on"}));

    cfg_set_int_value("tarvon_x", 5);
    EXPECT_EQ(cfg_get_int_value("tarvon_x", 0), 5);
    EXPECT_EQ(cfg_lookup("tarvon_x").origin, "override");

    // An empty override unsets the key, as a scoped override restoring an unset value needs.
    cfg_set_value("fenro_on", "");
    EXPECT_FALSE(cfg_is_on("fenro_on"));
    EXPECT_TRUE(cfg_is_on("fenro_on", true));

    // Dropping the overrides uncovers the file's value again: 7 was hidden by 5, not replaced.
    cfg_clear_overrides();
    EXPECT_EQ(cfg_get_int_value("tarvon_x", 0), 7);
}

TEST_F(CFG_TEST, SwitchWords)
{
    const struct {
        const char* text;
        bool on;
    } cases[] = {{"on", true},   {"ON", true},     {"True", true}, {"yes", true}, {"1", true},
                 {"off", false}, {"FALSE", false}, {"No", false},  {"0", false}};
    for (const auto& c : cases) {
        cfg_set_value("switch", c.text);
        // The default passed is the opposite of the expected answer, so a word that was not
        // recognised would fall back to it and fail the check.
        EXPECT_EQ(bool(cfg_is_on("switch", !c.on)), c.on) << c.text;
    }
    EXPECT_TRUE(warnings().empty());
}

TEST_F(CFG_TEST, UnreadableValuesWarnOnceAndGiveTheDefault)
{
    SCRATCH_DIR dir;
    const std::string ini = dir.write("bad.ini", "# settings\nint_key = 12abc\ndouble_key = fast\nswitch_key = maybe\n"
                                                 "big_key = 99999999999\n");
    ASSERT_TRUE(cfg_load_ini(ini));

    EXPECT_EQ(cfg_get_int_value("int_key", 3), 3);
    EXPECT_EQ(cfg_get_int_value("int_key", 3), 3);
    EXPECT_DOUBLE_EQ(cfg_get_double_value("double_key", 1.5), 1.5);
    EXPECT_TRUE(cfg_is_on("switch_key", true));
    // 99999999999 is all digits but does not fit a 32-bit int, so it counts as unreadable and is
    // not cut down to some other number.
    EXPECT_EQ(cfg_get_int_value("big_key", -1), -1);

    const std::vector<MSG_RECORD> seen = warnings();
    ASSERT_EQ(seen.size(), 4u);  // the repeated read does not warn again
    EXPECT_EQ(seen[0].text,
              "value \"12abc\" of key \"int_key\" (" + ini + ":2) is not an integer; using the default 3");
    EXPECT_NE(seen[1].text.find("\"double_key\" (" + ini + ":3) is not a number"), std::string::npos);
    EXPECT_NE(seen[2].text.find("is not on or off; using the default on"), std::string::npos);
    EXPECT_NE(seen[3].text.find(ini + ":5"), std::string::npos);

    // A new unreadable value for a key that has already warned gives a warning of its own, now
    // with the override as its origin.
    cfg_set_value("int_key", "x1");
    EXPECT_EQ(cfg_get_int_value("int_key", 4), 4);
    EXPECT_NE(msg_captured(MSG_KIND::WARNING).back().text.find("(override)"), std::string::npos);
}

TEST_F(CFG_TEST, MalformedLinesAreReportedWithFileAndLine)
{
    SCRATCH_DIR dir;
    const std::string ini = dir.write("ostrel.ini", "good = 1\njust some words\n");
    ASSERT_TRUE(cfg_load_ini(ini));

    // The bad second line does not stop the load, so the good first line is in effect.
    EXPECT_TRUE(cfg_is_on("good"));
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0].text, ini + ":2: line without '=': just some words; ignored");
}

TEST_F(CFG_TEST, UnreadableFileKeepsTheCurrentValues)
{
    SCRATCH_DIR dir;
    ASSERT_TRUE(cfg_load_ini(dir.write("ostrel.ini", "kept = 1\n")));

    EXPECT_FALSE(cfg_load_ini(dir.file("missing.ini")));
    EXPECT_TRUE(cfg_is_on("kept"));
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].text.find("missing.ini"), std::string::npos);
}

TEST_F(CFG_TEST, DefaultFileComesFromTheEnvironmentOrTheWorkingDirectory)
{
    SCRATCH_DIR dir;
    const std::string named = dir.write("named.ini", "source = env\n");
    dir.write("ostrel.ini", "source = cwd\n");
    const char* saved_env = std::getenv("OSTREL_INI");
    // The value is copied because a later setenv or unsetenv may change the text getenv points to.
    const std::string saved_value = saved_env ? saved_env : "";
    const std::filesystem::path saved_cwd = std::filesystem::current_path();

    setenv("OSTREL_INI", named.c_str(), 1);
    // The choice of default file is made again on reload, so the environment has to be changed
    // before this call.
    cfg_reload();
    EXPECT_EQ(cfg_get_value("source"), "env");

    unsetenv("OSTREL_INI");
    std::filesystem::current_path(dir.path());
    cfg_reload();
    EXPECT_EQ(cfg_get_value("source"), "cwd");
    // With the variable unset the file is found by its bare name, and the reported path stays
    // relative to the working directory.
    EXPECT_EQ(cfg_ini_path(), "ostrel.ini");

    // The working directory and the environment belong to the whole process, so both are put back
    // for later tests. The checks above do not end the test on failure, so this is still reached.
    std::filesystem::current_path(saved_cwd);
    if (saved_env) setenv("OSTREL_INI", saved_value.c_str(), 1);
    cfg_reload();
    EXPECT_TRUE(warnings().empty());  // a missing default file is not worth a word
}

TEST_F(CFG_TEST, ConcurrentReadsAndWritesAgree)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Each thread writes a key of its own, so it must read back exactly what it wrote even
            // while the others change the shared store.
            const std::string key = "thread_key_" + std::to_string(t);
            for (int i = 0; i < 500; ++i) {
                cfg_set_int_value(key, i);
                EXPECT_EQ(cfg_get_int_value(key, -1), i);
                cfg_get_value("shared_key");
            }
        });
    // All threads must have ended before the fixture's TearDown resets the services they use.
    for (std::thread& thread : threads) thread.join();
}

}  // namespace
