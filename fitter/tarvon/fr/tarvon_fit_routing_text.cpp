/*
 * Prints a fit routing as text to a stream, or to a named file by building the whole text in
 * memory first and handing it over with a closing newline.
 */
#include "fitter/tarvon/h/tarvon_fit_routing_text.h"

#include <ostream>
#include <sstream>

#include "host/core/h/host_input_error.h"

namespace FIT_ROUTER {

void print_fit_routing_text(std::ostream& out, const FIT::ROUTING& routing, KTL::TIE_PRINT_OPTIONS options)
{
    KTL::tie_print(out, routing, options);
}

void dump_fit_routing_text(const char* file_name, const FIT::ROUTING& routing, KTL::TIE_PRINT_OPTIONS options)
{
    std::ostringstream text;
    print_fit_routing_text(text, routing, options);
    text << '\n';
    host_write_text_file_or_warn("TARVON", file_name, text.str(), "fit routing dump");
}

}  // namespace FIT_ROUTER
