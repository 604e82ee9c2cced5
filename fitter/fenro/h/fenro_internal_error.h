#pragma once

// Broken invariants of the optimiser end the flow through the host's internal-error service with the
// text, the module tag "FENRO", the source path from "fitter/" on and the line. Failed Boost assertions
// inside the library reach the same report (fenro_boost_assert.cpp).

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "host/core/h/msg_internal_error.h"

#define FENRO_INTERNAL_ERROR(text) ::TARVON::report_module_internal_error((text), "FENRO", __FILE__, __LINE__)

// Reports the condition's own source text when it does not hold.
#define FENRO_ASSERT(condition)                                                              \
    do                                                                                       \
    {                                                                                        \
        if (!(condition)) [[unlikely]]                                                       \
            ::TARVON::report_module_internal_error(#condition, "FENRO", __FILE__, __LINE__); \
    } while (false)

// Records and prints a broken invariant the flow survives; the caller goes on.
#define FENRO_REPORT_INTERNAL_ERROR(text) ::MSG_INTERNAL_ERROR::report_only((text), "FENRO", __FILE__, __LINE__)
