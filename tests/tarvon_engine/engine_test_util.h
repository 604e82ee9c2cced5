#pragma once

#include <string>

#include "kcore/h/ktl_internal_error.h"

namespace TARVON_ENGINE_TEST {

// The text of the internal error that `action` raises, or a marker when it raises none.
template <class ACTION>
std::string internal_error_text(ACTION&& action)
{
    try {
        action();
    } catch (const HOST_INTERNAL_ERROR& error) {
        return error.text();
    }
    return "<no internal error>";
}

}  // namespace TARVON_ENGINE_TEST
