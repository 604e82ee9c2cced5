#pragma once

#include "fitter/tarvon/h/tarvon_message_stream.h"

namespace TARVON {

// The three path-metrics lines of a priced heap element: the step into it, the path up to it and the
// estimate of what is still to go. METRICS is a policy's payload with its print_path_metrics overload.
template <class METRICS>
void print_priced_metrics(MESSAGE_STREAM& stream, const METRICS& local, const METRICS& back, const METRICS& lookahead)
{
    if (!stream.is_enabled()) return;
    stream << "Local_pm: ";
    print_path_metrics(stream, local);
    stream << "\n"
           << "Back_pm: ";
    print_path_metrics(stream, back);
    stream << "\n"
           << "Lookahead_pm: ";
    print_path_metrics(stream, lookahead);
    stream << "\n";
}

}  // namespace TARVON
