#include "fitter/tarvon/h/tarvon_internal_error.h"

#include <cstring>

#include "host/core/h/msg_internal_error.h"

namespace TARVON {

namespace {
// The source path from the libraries' top folder on, whatever the build's absolute prefix.
const char* repository_relative(const char* file)
{
    const char* found = std::strstr(file, "fitter/");
    return found != nullptr ? found : file;
}
}  // namespace

void report_internal_error(const char* text, const char* file, int line)
{
    report_module_internal_error(text, "TARVON", file, line);
}

void report_module_internal_error(const std::string& text, const char* module, const char* file, int line)
{
    MSG_INTERNAL_ERROR::report(text, module, repository_relative(file), line);
}

}  // namespace TARVON
