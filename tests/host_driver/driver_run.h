#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/scratch_dir.h"

// What a run of the driver program gave: its exit code, standard output and standard error.
struct DRIVER_RUN {
    int exit_code = -1;
    std::string out;
    std::string errors;
};

// Runs the driver with `arguments` in the folder "work" of `scratch` (removed first when `remove_folder`,
// leaving a working folder where no file can be created) with stdout to `stdout_path` or a file of its own.
inline DRIVER_RUN run_driver(const TEST_SUPPORT::SCRATCH_DIR& scratch, const std::string& arguments, bool remove_folder,
                             const std::string& stdout_path)
{
    const std::string work = scratch.file("work");
    const std::string out = stdout_path.empty() ? scratch.file("out.txt") : stdout_path;
    const std::string errors = scratch.file("errors.txt");
    const std::string command = "mkdir -p '" + work + "' && cd '" + work + "' && " +
                                (remove_folder ? "rmdir '" + work + "' && " : std::string()) + "'" + OSTREL_BINARY_DIR +
                                "/ostrel_host_driver' " + arguments + " > '" + out + "' 2> '" + errors + "'";
    const int status = std::system(command.c_str());
    DRIVER_RUN run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = stdout_path.empty() ? TEST_SUPPORT::read_text_file(out) : "";
    run.errors = TEST_SUPPORT::read_text_file(errors);
    return run;
}
