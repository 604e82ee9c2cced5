// Boost is configured (BOOST_ENABLE_ASSERT_HANDLER) to call these on a failed assertion of its own, such as
// reading an empty optional ("this->is_initialized()"). They report the internal error with Boost's
// expression text, source file and line; the function signature is not passed on.

#include <boost/assert.hpp>

#include "host/core/h/msg_internal_error.h"

namespace boost
{

void assertion_failed(const char* expression, const char* /*function*/, const char* file, long line)
{
    MSG_INTERNAL_ERROR::report(expression, "FENRO", file, static_cast<int>(line));
}

void assertion_failed_msg(const char* expression, const char* /*message*/, const char* /*function*/, const char* file,
                          long line)
{
    MSG_INTERNAL_ERROR::report(expression, "FENRO", file, static_cast<int>(line));
}

} // namespace boost
