/*
 * Reads and writes whole text files and turns failures into HOST_FILE_ERROR, which names the path,
 * the attempted action and the system's reason. Writing goes to a temporary file beside the target
 * that is renamed over it at the end, so a failed write leaves the old file in place.
 */
#include "host/core/h/host_input_error.h"

#include "host/core/h/msg_capture.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Zero means that no error code was left; strerror would describe it as a success.
std::string os_reason(int os_error)
{
    return os_error != 0 ? std::strerror(os_error) : "unknown reason";
}

} // namespace

HOST_FILE_ERROR::HOST_FILE_ERROR(const std::string& path, const std::string& action, int os_error)
    : HOST_INPUT_ERROR(path + ": cannot " + action + ": " + os_reason(os_error)), m_path(path),
      m_reason("cannot " + action + ": " + os_reason(os_error)), m_os_error(os_error)
{
}

std::string host_read_text_file(const std::string& path, const std::string& what)
{
    // A folder opens as a stream on Linux and reads as nothing: refuse it by name.
    struct stat status
    {};
    if (::stat(path.c_str(), &status) != 0)
        throw HOST_FILE_ERROR(path, "open the " + what, errno);
    if (S_ISDIR(status.st_mode))
        throw HOST_FILE_ERROR(path, "read the " + what, EISDIR);
    // A stream reports failure without promising to set errno, so a stale value must not pass for
    // the reason.
    errno = 0;
    std::ifstream in(path);
    if (!in)
        throw HOST_FILE_ERROR(path, "open the " + what, errno);
    std::ostringstream text;
    // An empty file sets failbit on `text`, not on `in`, so it yields an empty string and no
    // error.
    text << in.rdbuf();
    if (in.bad())
        throw HOST_FILE_ERROR(path, "read the " + what, errno);
    return text.str();
}

void host_write_text_file(const std::string& path, const std::string& text, const std::string& what)
{
    // A name of this write's own beside the file: runs sharing a folder never write into each other's.
    static std::atomic<unsigned> s_writes{0};
    std::string partial;
    int descriptor = -1;
    do
    {
        // The process id separates processes and the counter separates writes within one, as in
        // "out.txt.partial.4711.0".
        partial = path + ".partial." + std::to_string(::getpid()) + "." + std::to_string(s_writes++);
        errno = 0;
        // O_EXCL refuses an existing name, such as a leftover of an earlier process with the same
        // id; the loop then tries the next counter value.
        descriptor = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EEXIST);
    if (descriptor < 0)
        throw HOST_FILE_ERROR(path, "create the " + what, errno);
    std::FILE* file = ::fdopen(descriptor, "w");
    if (file == nullptr)
    {
        // Saved first, since the cleanup calls may change errno.
        const int os_error = errno;
        ::close(descriptor);
        std::remove(partial.c_str());
        throw HOST_FILE_ERROR(path, "create the " + what, os_error);
    }
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int write_error = errno;
    // fclose comes first in the test so that it runs even after a short write. It also flushes the
    // buffer, so a full disk may show up only here.
    if (std::fclose(file) != 0 || !written)
    {
        const int os_error = written ? errno : write_error;
        std::remove(partial.c_str());
        throw HOST_FILE_ERROR(path, "write the " + what, os_error);
    }
    // Both names are in one folder, so the rename replaces the target in a single step.
    if (std::rename(partial.c_str(), path.c_str()) != 0)
    {
        const int os_error = errno;
        std::remove(partial.c_str());
        throw HOST_FILE_ERROR(path, "write the " + what, os_error);
    }
}

// Only HOST_FILE_ERROR becomes a warning; other exceptions pass through.
bool host_write_text_file_or_warn(const std::string& tag, const std::string& path, const std::string& text,
                                  const std::string& what)
{
    try
    {
        host_write_text_file(path, text, what);
        return true;
    }
    catch (const HOST_FILE_ERROR& error)
    {
        msg_post_warning(tag, error.what());
        return false;
    }
}
