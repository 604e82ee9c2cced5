#pragma once

#include <cstdint>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"

namespace TARVON {

// Reorders the nets of one iteration as the option `tarvon_shuffle_nets` says: 0 keeps the order; a positive
// value shuffles it with a Mersenne twister seeded with that value (the same order in every iteration); -1
// reverses it; -2 reverses it in odd iterations only; any other value keeps it.
void shuffle_net_order(std::vector<NET_ID>& nets, int shuffle_option, std::int32_t iteration);

}  // namespace TARVON
