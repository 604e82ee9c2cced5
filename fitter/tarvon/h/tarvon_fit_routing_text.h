#pragma once

#include <iosfwd>
#include <string>

#include "host/fitcore/h/fit_routing.h"

namespace FIT_ROUTER {

// Layout of a routing's text. Multi-line: one element per line, indented by `indent` blanks per tree level.
// Otherwise each tree is one bracketed expression, "parent(child child)", cut into lines of at most
// `line_width` characters (a longer element stays whole) whose continuations are indented by `indent`.
struct ROUTING_TEXT_LAYOUT {
    int line_width = 50;
    int indent = 2;
    bool multi_line = true;
};

// Elements read "oterm <node>:<port type>:<port index>", "iterm <node>:<port type>:<port index>", "re <id>" and
// "route_req"; trees follow each other in root order.
void print_fit_routing(std::ostream& out, const FIT::ROUTING& routing, const ROUTING_TEXT_LAYOUT& layout);
// The same into the named file, replaced whole (a debug dump); when it cannot be written, a warning names the file
// and the reason, and the answer is false.
bool print_fit_routing_file(const std::string& file_name, const FIT::ROUTING& routing,
                            const ROUTING_TEXT_LAYOUT& layout);

}  // namespace FIT_ROUTER
