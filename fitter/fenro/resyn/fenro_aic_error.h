#pragma once
// The AIC logic engine reports its broken invariants under one source path, whichever of its files finds them.

#include "fitter/tarvon/h/tarvon_internal_error.h"

#define AIC_INTERNAL_ERROR(text) \
    ::TARVON::report_module_internal_error((text), "FENRO", "fitter/fenro/resyn/fenro_aic.cpp", __LINE__)
#define AIC_ASSERT(condition, text)    \
    do                                 \
    {                                  \
        if (!(condition)) [[unlikely]] \
            AIC_INTERNAL_ERROR(text);  \
    } while (false)
