// The fit router's result file: the reader must end every input with a result or its error naming the file, never a
// read past the end; a result it accepts is walked the way the commit reads it (every live routing element).

#include "fitter/tarvon/h/tarvon_fit_exchange_records.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/ktl_tie_file.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FUZZ::write_file("fuzz-result.out", data, size);
    try {
        const auto result = KTL::tie_read_file<FIT_ROUTER::RESULT>("fuzz-result.out", true, "fit router result");
        if (result) result->routing.for_each_preorder([](std::int32_t, const FIT::ROUTING_NODE&) {});
    } catch (const HOST_INPUT_ERROR&) {
    }
    return 0;
}
