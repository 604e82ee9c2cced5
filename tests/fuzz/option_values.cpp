// Router option values as every typed getter reads them. A switch that is no switch ends the flow
// through the internal-error service by design; anything else must not escape.
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg_capture.h"
#include "host/core/h/msg_internal_error.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TARVON::ROUTER_SERVICES& messages = []() -> TARVON::ROUTER_SERVICES& {
        msg_set_capture(false);
        static TARVON::ROUTER_SERVICES instance;
        return instance;
    }();
    cfg_set_value("tarvon_fuzz_value", FUZZ::text_of(data, size));
    TARVON::CONFIG_MANAGER& config = messages.config_manager();
    config.get_int("tarvon_fuzz_value", 0);
    config.get_float("tarvon_fuzz_value", 0.0f);
    config.get_string("tarvon_fuzz_value", "");
    try {
        config.get_bool("tarvon_fuzz_value", false);
    } catch (const HOST_INTERNAL_ERROR&) {
        msg_clear_recorded_internal_errors();
    }
    cfg_clear_overrides();
    return 0;
}
