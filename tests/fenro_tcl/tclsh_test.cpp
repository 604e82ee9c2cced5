#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <tcl.h>

#include "host/tcl/h/vtcl.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The optimiser library beside this test program in the build tree.
std::string library_path() { return (fs::read_symlink("/proc/self/exe").parent_path() / "libfitter_fenro.so").string(); }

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
    const std::string command = "OSTREL_INI='" + ini_file + "' " + fs::read_symlink("/proc/self/exe").string() +
                                " --gtest_filter=StaticPackage.IsRegisteredAtLoadOnlyWithoutDynamicLoading >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
