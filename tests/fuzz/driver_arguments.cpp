// Driver command lines: NUL-separated arguments give options or an error text, never a crash.
#include <string>
#include <vector>

#include "host/driver/driver_options.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments;
    std::string current;
    for (const char c : FUZZ::text_of(data, size)) {
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    arguments.push_back(current);
    std::string error;
    if (!parse_driver_options(arguments, error) && error.empty()) __builtin_trap();
    return 0;
}
