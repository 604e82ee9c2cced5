#pragma once

// Message texts of the optimiser are built with the router's formatting helpers: building a text never
// throws and never loses the message. When the arguments do not fit the format, the text is a report that
// quotes the format and shows each argument on a line of its own. Build the text first, then hand it to a
// message service with the format "%s".

#include "fitter/tarvon/h/tarvon_safe_format.h"

namespace FENRO
{

using TARVON::report_format_mismatch;
using TARVON::safe_format;
using TARVON::safe_sprintf;
using TARVON::try_format;
using TARVON::try_sprintf;

} // namespace FENRO
