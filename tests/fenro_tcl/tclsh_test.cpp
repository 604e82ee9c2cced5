#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <tcl.h>

#include "host/tcl/h/vtcl.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The build folder: this test program, the optimiser library and its package index.
fs::path build_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }
std::string library_path() { return (build_folder() / "libfitter_fenro.so").string(); }

// When this program runs under AddressSanitizer, the library needs the sanitizer's runtime loaded first in
// tclsh too: the runtime this process uses, found in its memory map ("" otherwise).
std::string sanitizer_preload()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.find("/libasan.so", slash) != std::string::npos)
            return "LD_PRELOAD='" + line.substr(slash) + "' ASAN_OPTIONS=detect_leaks=0 ";
    }
    return "";
}

struct RUN {
    int exit_code;
    std::string output;  // standard output and standard error
};

// Runs `script` in a real tclsh8.6 with an empty ini file.
RUN run_tclsh(const TEST_SUPPORT::SCRATCH_DIR& dir, const std::string& script)
{
    const std::string script_file = dir.write("test.tcl", script);
    const std::string ini_file = dir.write("ostrel.ini", "");
    const std::string command =
        sanitizer_preload() + "OSTREL_INI='" + ini_file + "' tclsh8.6 '" + script_file + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "cannot start tclsh8.6"};
    RUN run{0, ""};
    std::array<char, 512> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) run.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Tclsh, LoadsThePackageAndRunsDci)
{
    TEST_SUPPORT::SCRATCH_DIR dir;
    const RUN run = run_tclsh(dir, "load {" + library_path() + R"(} Fenro
puts [package require ::ostrel::fenro]
puts [::ostrel::fenro::dci -cmd none]
puts [catch {::ostrel::fenro::dci -bogus} message]
puts $message
)");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "1.0\n0\n1\nfenro::dci: unknown option \"-bogus\"\n"
                          "Usage: fenro::dci [-h | -help | -long_help] [-cmd <value>]\n");
}

TEST(Tclsh, PackageRequireFindsThePackageThroughAutoPath)
{
    TEST_SUPPORT::SCRATCH_DIR dir;
    const RUN run = run_tclsh(dir, "lappend auto_path {" + build_folder().string() + R"(}
puts [package require ::ostrel::fenro]
puts [::ostrel::fenro::dci -cmd none]
)");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "1.0\n0\n");
}

// Every interpreter that loads the package gets its commands there: a child interpreter beside its
// parent, and a new interpreter after the one that loaded the package first was deleted.
TEST(Tclsh, ChildAndLaterInterpretersGetTheirOwnCommands)
{
    TEST_SUPPORT::SCRATCH_DIR dir;
    const RUN run = run_tclsh(dir, "lappend auto_path {" + build_folder().string() + R"(}
proc require_in {child} {
    $child eval [list set auto_path $::auto_path]
    $child eval {package require ::ostrel::fenro}
}
interp create first
interp create second
require_in first
interp delete first
require_in second
puts [second eval {::ostrel::fenro::dci -cmd none}]
puts "parent: [info commands ::ostrel::fenro::dci]"
package require ::ostrel::fenro
interp create third
require_in third
puts [third eval {::ostrel::fenro::dci -cmd none}]
interp delete third
interp delete second
puts [::ostrel::fenro::dci -cmd none]
)");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "0\nparent: \n0\n0\n");
}

// A program that links the library registers the static package "Fenro" at load exactly when the host
// does not load its packages dynamically (tclsh always loads dynamically, so this runs in a test program).
TEST(StaticPackage, IsRegisteredAtLoadOnlyWithoutDynamicLoading)
{
    Tcl_FindExecutable(nullptr);
    Tcl_Interp* interpreter = Tcl_CreateInterp();
    ASSERT_EQ(Tcl_Eval(interpreter, "lsearch -exact [info loaded] {{} Fenro}"), TCL_OK);
    const bool registered = std::string(Tcl_GetStringResult(interpreter)) != "-1";
    Tcl_DeleteInterp(interpreter);
    EXPECT_EQ(registered, !vtcl_is_dynamically_loading());
}

TEST(StaticPackage, IsRegisteredWhenTheHostLinksPackagesStatically)
{
    TEST_SUPPORT::SCRATCH_DIR dir;
    const std::string ini_file = dir.write("ostrel.ini", "vtcl_dynamic_loading = off\n");
    const std::string command =
        "OSTREL_INI='" + ini_file + "' " + fs::read_symlink("/proc/self/exe").string() +
        " --gtest_filter=StaticPackage.IsRegisteredAtLoadOnlyWithoutDynamicLoading >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
