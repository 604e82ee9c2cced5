// Ini files: the parser, then every key it found read back through the configuration service.
#include <sstream>

#include "host/core/h/cfg.h"
#include "host/core/h/cfg_ini_parser.h"
#include "host/core/h/msg_capture.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        msg_set_capture(false);
        return true;
    }();
    (void)quiet;
    std::istringstream in(FUZZ::text_of(data, size));
    const CFG_INI_CONTENT content = cfg_parse_ini(in);
    for (const CFG_INI_ENTRY& entry : content.entries) {
        cfg_set_value(entry.key, entry.value);
        cfg_is_on(entry.key);
        cfg_get_int_value(entry.key, 0);
        cfg_get_double_value(entry.key, 0.0);
    }
    cfg_clear_overrides();
    return 0;
}
