#pragma once

#include <string>
#include <string_view>

namespace TARVON {

// Device names reach the router's graphviz drawings verbatim; these keep a name with markup or quote
// characters from breaking the drawing's syntax.

// For an HTML-like label: & < > " become character entities.
std::string graphviz_html_escape(std::string_view text);
// For a double-quoted string: " and \ are preceded by a backslash.
std::string graphviz_quoted_escape(std::string_view text);

}  // namespace TARVON
