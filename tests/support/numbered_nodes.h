#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"

namespace TEST_SUPPORT {

// Nodes written out by number, as tests spell routes.
inline std::vector<TARVON::NODE_ID> nodes(std::initializer_list<std::int64_t> numbers)
{
    std::vector<TARVON::NODE_ID> result;
    for (const std::int64_t n : numbers) result.emplace_back(n);
    return result;
}

}  // namespace TEST_SUPPORT
