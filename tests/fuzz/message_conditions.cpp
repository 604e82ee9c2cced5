// Message conditions ("$0 >= 3 && $1 == 0x10"): a text the syntax check passes must build and evaluate;
// one it refuses must fail the same way when built.
#include <vector>

#include "fitter/tarvon/h/tarvon_message_condition.h"
#include "host/core/h/msg_capture.h"
#include "host/core/h/msg_internal_error.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        msg_set_capture(false);
        return true;
    }();
    (void)quiet;
    const std::string text = FUZZ::text_of(data, size);
    const bool well_formed = TARVON::MESSAGE_CONDITION::syntax_problem(text).empty();
    try {
        const TARVON::MESSAGE_CONDITION condition(text);
        if (!well_formed) __builtin_trap();
        condition.evaluate({0, -1, INT64_MAX});
    } catch (const HOST_INTERNAL_ERROR&) {
        msg_clear_recorded_internal_errors();
        if (well_formed) __builtin_trap();
    }
    return 0;
}
