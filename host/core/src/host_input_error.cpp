#include "host/core/h/host_input_error.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

std::string os_reason(int os_error)
{
    return os_error != 0 ? std::strerror(os_error) : "unknown reason";
}

} // namespace

HOST_FILE_ERROR::HOST_FILE_ERROR(const std::string& path, const std::string& action, int os_error)
    : HOST_INPUT_ERROR(path + ": cannot " + action + ": " + os_reason(os_error)),
      m_path(path),
      m_reason("cannot " + action + ": " + os_reason(os_error)),
      m_os_error(os_error)
{
}

std::string host_read_text_file(const std::string& path, const std::string& what)
{
    // A folder opens as a stream on Linux and reads as nothing: refuse it by name.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw HOST_FILE_ERROR(path, "open the " + what, errno);
    if (S_ISDIR(status.st_mode))
        throw HOST_FILE_ERROR(path, "read the " + what, EISDIR);
    errno = 0;
    std::ifstream in(path);
    if (!in)
        throw HOST_FILE_ERROR(path, "open the " + what, errno);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw HOST_FILE_ERROR(path, "read the " + what, errno);
    return text.str();
}
