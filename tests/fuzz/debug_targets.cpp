// Debug targets ("task,iteration,net,sink & ..."): a list or std::logic_error, and a parsed target
// prints back to text that parses to the same target.
#include <stdexcept>

#include "fitter/tarvon/h/tarvon_tins.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        for (const TARVON::TINS& target : TARVON::parse_tins_list(FUZZ::text_of(data, size))) {
            const TARVON::TINS again = TARVON::parse_tins(target.to_string());
            if (!(again == target)) __builtin_trap();
        }
    } catch (const std::logic_error&) {
    }
    return 0;
}
