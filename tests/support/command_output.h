#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace TEST_SUPPORT {

// Runs a shell command line built from test-owned paths; answers its standard output and sets `status`
// to its exit status (-1 when it could not be started).
inline std::string command_output(const std::string& command, int& status)
{
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) output.append(buffer, n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

// Graphviz's dot must render the drawing; what dot reports is part of the failure. dot comes with the
// project's dependencies (scripts/install-deps.sh).
inline void expect_dot_renders(const std::string& path)
{
    int status = 0;
    const std::string output = command_output("dot -Tpng -o /dev/null '" + path + "' 2>&1", status);
    EXPECT_EQ(status, 0) << "dot rejects " << path << ":\n" << output;
}

}  // namespace TEST_SUPPORT
