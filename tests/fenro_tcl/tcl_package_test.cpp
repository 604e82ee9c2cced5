#include <gtest/gtest.h>

#include <tcl.h>

#include <string>

#include "fitter/fenro/h/fenro_tcl_package.h"
#include "host/tcl/h/vtcl.h"
#include "tests/support/internal_error_expect.h"

namespace {

TEST(DciOptions, NamesAndAbbreviationsResolveToTheirIds)
{
    struct CASE {
        const char* name;
        int id;
    };
    const CASE cases[] = {
        {"h", 1},         {"he", 2},    {"hel", 2},  {"help", 2},       {"l", 3},    {"long", 3},  {"long_hel", 3},
        {"long_help", 3}, {"c", 4},     {"cm", 4},   {"cmd", 4},        {"", 5},     {nullptr, 5}, {"x", 0},
        {"HELP", 0},      {"helpx", 0}, {"cmdx", 0}, {"long_helpx", 0}, {"-cmd", 0},
    };
    for (const CASE& c : cases) EXPECT_EQ(fenro_auto_argument_type(c.name), c.id) << (c.name ? c.name : "(null)");

    EXPECT_STREQ(fenro_auto_argument_name(1), "h");
    EXPECT_STREQ(fenro_auto_argument_name(2), "help");
    EXPECT_STREQ(fenro_auto_argument_name(3), "long_help");
    EXPECT_STREQ(fenro_auto_argument_name(4), "cmd");
    for (const int illegal : {0, 5, -1})
        TEST_SUPPORT::expect_internal_error([&] { fenro_auto_argument_name(illegal); },
                                            "The calling function has passed an illegal FENRO_AUTO_ARGUMENT_ENUM",
                                            "FENRO");
}

// The script's result, prefixed "error: " when it failed.
std::string tcl_eval(Tcl_Interp* interpreter, const char* script)
{
    const int code = Tcl_Eval(interpreter, script);
    return (code == TCL_OK ? "" : "error: ") + std::string(Tcl_GetStringResult(interpreter));
}

// An interpreter of the test's own; the host's interpreter is unset again after the test.
class TCL_PACKAGE_TEST : public ::testing::Test {
protected:
    TCL_PACKAGE_TEST() : m_interpreter(Tcl_CreateInterp()) {}
    ~TCL_PACKAGE_TEST() override
    {
        vtcl_set_interpreter(nullptr);
        Tcl_DeleteInterp(m_interpreter);
    }

    std::string eval(const char* script) { return tcl_eval(m_interpreter, script); }

    Tcl_Interp* m_interpreter;
};

TEST_F(TCL_PACKAGE_TEST, RegisteringNeedsAnInterpreter)
{
    TEST_SUPPORT::expect_internal_error(fenro_fenro_register_tcl,
                                        "A Tcl interpreter must exist before registering ::ostrel::fenro!", "FENRO");
    TEST_SUPPORT::expect_internal_error(fenro_fenro_unregister_tcl,
                                        "A Tcl interpreter must exist before unregistering ::ostrel::fenro!", "FENRO");
}

TEST_F(TCL_PACKAGE_TEST, DciRunsAndRejectsBadOptions)
{
    ASSERT_EQ(Fenro_Init(m_interpreter), TCL_OK);
    EXPECT_EQ(vtcl_get_interpreter(), nullptr);  // loading a package does not make its interpreter the host's
    EXPECT_EQ(eval("package present ::ostrel::fenro"), "1.0");
    EXPECT_EQ(eval("::ostrel::fenro::dci -cmd none"), "0");
    EXPECT_EQ(eval("::ostrel::fenro::dci -c none"), "0");
    EXPECT_EQ(eval("::ostrel::fenro::dci"), "0");

    const std::string usage = "Usage: fenro::dci [-h | -help | -long_help] [-cmd <value>]";
    EXPECT_EQ(eval("::ostrel::fenro::dci -he"), usage);
    EXPECT_EQ(eval("::ostrel::fenro::dci -bogus"), "error: fenro::dci: unknown option \"-bogus\"\n" + usage);
    EXPECT_EQ(eval("::ostrel::fenro::dci -HELP"), "error: fenro::dci: unknown option \"-HELP\"\n" + usage);
    EXPECT_EQ(eval("::ostrel::fenro::dci -cmd"), "error: fenro::dci: option -cmd needs a value");
    EXPECT_EQ(eval("::ostrel::fenro::dci -cmd a -cm b"), "error: fenro::dci: option -cmd given twice");
    EXPECT_EQ(eval("::ostrel::fenro::dci none"),
              "error: fenro::dci: unexpected argument \"none\"; options start with '-'");
    EXPECT_EQ(eval("::ostrel::fenro::dci -"), "error: fenro::dci: unexpected argument \"-\"; options start with '-'");

    ASSERT_EQ(Fenro_Unload(m_interpreter, 0), TCL_OK);
    EXPECT_EQ(eval("info commands ::ostrel::fenro::dci"), "");
    EXPECT_EQ(eval("package present ::ostrel::fenro").rfind("error: ", 0), 0u);
}

// Each interpreter that loads the package gets its own commands, whichever interpreter the host has, and
// keeps them when another is deleted; the host's interpreter is forgotten when Tcl deletes it.
TEST_F(TCL_PACKAGE_TEST, EachInterpreterHoldsItsOwnCommands)
{
    vtcl_set_interpreter(m_interpreter);
    Tcl_Interp* first = Tcl_CreateInterp();
    ASSERT_EQ(Fenro_Init(first), TCL_OK);
    EXPECT_EQ(eval("info commands ::ostrel::fenro::dci"), "");
    EXPECT_EQ(tcl_eval(first, "::ostrel::fenro::dci -cmd none"), "0");

    Tcl_Interp* second = Tcl_CreateInterp();
    ASSERT_EQ(Fenro_Init(second), TCL_OK);
    Tcl_DeleteInterp(first);
    EXPECT_EQ(tcl_eval(second, "::ostrel::fenro::dci -cmd none"), "0");
    ASSERT_EQ(Fenro_Unload(second, 0), TCL_OK);
    EXPECT_EQ(tcl_eval(second, "info commands ::ostrel::fenro::dci"), "");
    Tcl_DeleteInterp(second);

    EXPECT_EQ(vtcl_get_interpreter(), m_interpreter);
    Tcl_DeleteInterp(m_interpreter);
    EXPECT_EQ(vtcl_get_interpreter(), nullptr);
    m_interpreter = Tcl_CreateInterp();  // for the fixture to delete
}

}  // namespace
