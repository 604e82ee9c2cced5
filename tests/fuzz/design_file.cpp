// Design files read against the smallest example device.
#include <memory>
#include <string>

#include "host/dygr/h/device_generator.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_session.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static HOST_SESSION& session = []() -> HOST_SESSION& {
        static HOST_SESSION instance;
        instance.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/tiny29.dev");
        return instance;
    }();
    try {
        parse_design_text(FUZZ::text_of(data, size), "fuzz.net", *session.get_device());
    } catch (const DESIGN_FILE_ERROR&) {
    }
    return 0;
}
