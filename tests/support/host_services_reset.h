#pragma once

#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/core/h/msg_internal_error.h"

namespace TEST_SUPPORT {

// Puts the host's configuration and messaging back to their start: no overrides, the default ini file
// (the test runner points OSTREL_INI at a file that does not exist), no program-set debug levels, the
// messaging service up, and no captured messages or recorded internal errors.
inline void reset_host_services()
{
    cfg_clear_overrides();
    cfg_reload();
    msg_clear_tag_levels();
    msg_set_initialized(true);
    msg_clear_captured();
    msg_clear_recorded_internal_errors();
}

}  // namespace TEST_SUPPORT
