#pragma once

#include <climits>
#include <cstdint>

#include "fitter/tarvon/h/tarvon_ids.h"

class CDB_ATOM_ITERM;

namespace TARVON {

// One timing arc of a connection handed over by the host. Arc 0 starts at the connection's output
// terminal; every arc but the last ends at the input of a pipeline register (kelo) on the connection,
// the last one at the connection's sink.
struct CONNECTION_ARC {
    const CDB_ATOM_ITERM* dest_iterm = nullptr;
    // Routing gid of the register that ends the arc before this routing; -1 when none.
    std::int32_t former_kelo_gid = -1;
};

// Delay budget of one arc, picoseconds; INT_MAX is undefined.
struct DELAY_BUDGET {
    static constexpr std::int32_t UNDEFINED = INT_MAX;

    std::int32_t minDB = UNDEFINED;
    std::int32_t maxDB = UNDEFINED;

    friend bool operator==(const DELAY_BUDGET&, const DELAY_BUDGET&) = default;
};

}  // namespace TARVON
