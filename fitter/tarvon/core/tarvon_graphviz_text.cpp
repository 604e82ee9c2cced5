/*
 * Escapes text for the two kinds of Graphviz label, HTML-like and double-quoted.
 */
#include "fitter/tarvon/h/tarvon_graphviz_text.h"

namespace TARVON {

// One pass over the input, so the ampersands of inserted entities are not escaped again.
std::string graphviz_html_escape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Backslashes are doubled too, so a\b stays literal and a trailing one cannot swallow the closing
// quote.
std::string graphviz_quoted_escape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace TARVON
