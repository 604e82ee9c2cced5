/*
 * Builds routing elements from bare numbers and turns a whole routing into indented text, so that
 * a test can compare two trees as strings.
 */
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <variant>

#include "fitter/tarvon/h/tarvon_fit_routing_text.h"
#include "host/fitcore/h/fit_routing.h"

namespace FR_OUTPUT_TEST {

// Port and index are fixed, so two of these differ only by node.
inline FIT::OTERM oterm(std::uint32_t node) { return FIT::make_oterm(node, 9, 0); }
inline FIT::ITERM iterm(std::uint32_t node, std::uint16_t index = 0) { return FIT::make_iterm(node, 12, index); }
inline FIT::RE re(std::uint64_t id) { return FIT::RE(id); }

// One element per line in pre-order, two blanks per tree level, reading "oterm <node>:<port>:<index>",
// "iterm <node>:<port>:<index>", "re <id>" or "route_req": the form the tests compare routings in.
template <class PORT_ID>
std::string terminal_text(const FIT::TERMINAL<PORT_ID>& t)
{
    return std::to_string(t.node.value) + ":" + std::to_string(t.port.id.value) + ":" + std::to_string(t.port.index);
}

inline std::string text_of(const FIT::ROUTING& routing)
{
    // std::visit compiles only if the visitor accepts every alternative of the payload.
    struct LABEL {
        std::string operator()(const FIT::OTERM& t) const { return "oterm " + terminal_text(t); }
        std::string operator()(const FIT::ITERM& t) const { return "iterm " + terminal_text(t); }
        std::string operator()(const FIT::RE& id) const { return "re " + std::to_string(id.value); }
        // Prints no details, so routings differing only inside a route_req give equal text.
        std::string operator()(const FIT::ROUTE_REQ&) const { return "route_req"; }
    };
    std::ostringstream out;
    routing.for_each_preorder([&](std::int32_t id, const FIT::ROUTING_NODE& payload) {
        int depth = 0;
        // Climbs to the root, whose parent is INVALID_ID: a root has depth 0, its grandchild depth
        // 2, hence four blanks.
        for (std::int32_t p = routing.forest()[id].parent; p != KGL::INVALID_ID; p = routing.forest()[p].parent)
            ++depth;
        // The last line ends in a newline too, which expected text must include.
        out << std::string(static_cast<std::size_t>(2 * depth), ' ') << std::visit(LABEL{}, payload) << '\n';
    });
    return out.str();
}

}  // namespace FR_OUTPUT_TEST
