// Device files: the reader, and the generator for the small grids it accepts.
#include "host/dygr/h/device_generator.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint64_t BUILD_LIMIT_BYTES = 64u << 20;
    try {
        const DEVICE_DESCRIPTION description = parse_device_text(FUZZ::text_of(data, size), "fuzz.dev");
        if (DEVICE_GENERATOR::estimated_bytes(description) <= BUILD_LIMIT_BYTES) DEVICE_GENERATOR::build(description);
    } catch (const DEVICE_FILE_ERROR&) {
    }
    return 0;
}
