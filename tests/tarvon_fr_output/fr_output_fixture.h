#pragma once

#include <sstream>
#include <string>

#include "fitter/tarvon/h/tarvon_fit_routing_text.h"
#include "host/fitcore/h/fit_routing.h"

namespace FR_OUTPUT_TEST {

inline FIT::OTERM oterm(std::uint32_t node) { return FIT::make_oterm(node, 9, 0); }
inline FIT::ITERM iterm(std::uint32_t node, std::uint16_t index = 0) { return FIT::make_iterm(node, 12, index); }
inline FIT::RE re(std::uint64_t id) { return FIT::RE(id); }

// One element per line, two blanks per level: the form the tests compare routings in.
inline std::string text_of(const FIT::ROUTING& routing)
{
    std::ostringstream out;
    FIT_ROUTER::print_fit_routing(out, routing, FIT_ROUTER::ROUTING_TEXT_LAYOUT{});
    return out.str();
}

}  // namespace FR_OUTPUT_TEST
