#include "fitter/tarvon/h/tarvon_net_order.h"

#include <algorithm>
#include <random>

namespace TARVON {

namespace {

// A uniform draw from [0, bound), rejecting the low remainder of the 32-bit range; written out so that the
// order is the same with every standard library.
std::uint32_t draw_below(std::mt19937& generator, std::uint32_t bound)
{
    const std::uint32_t rejected = (0u - bound) % bound;
    for (;;) {
        const std::uint32_t value = static_cast<std::uint32_t>(generator());
        if (value >= rejected) return value % bound;
    }
}

}  // namespace

void shuffle_net_order(std::vector<NET_ID>& nets, int shuffle_option, std::int32_t iteration)
{
    if (shuffle_option > 0) {
        std::mt19937 generator(static_cast<std::uint32_t>(shuffle_option));
        for (std::size_t i = nets.size(); i > 1; --i) {
            std::swap(nets[i - 1], nets[draw_below(generator, static_cast<std::uint32_t>(i))]);
        }
    } else if (shuffle_option == -1 || (shuffle_option == -2 && iteration % 2 != 0)) {
        std::reverse(nets.begin(), nets.end());
    }
}

}  // namespace TARVON
