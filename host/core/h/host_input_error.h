#pragma once

#include <stdexcept>
#include <string>

// Outside input a user can mend (a file, a setting, an argument, the working folder): the message names
// what was wrong and where. Readers and writers throw it (or a kind of it); the driver reports it on
// one line and ends with its bad-input exit code. Broken invariants use the internal-error service.
class HOST_INPUT_ERROR : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A file that could not be opened, read or written: "<path>: cannot <action>: <OS reason>".
class HOST_FILE_ERROR : public HOST_INPUT_ERROR
{
public:
    // `os_error` is the errno of the failed call; 0 when the call set none (the reason then reads
    // "unknown reason").
    HOST_FILE_ERROR(const std::string& path, const std::string& action, int os_error);

    const std::string& path() const { return m_path; }
    // The text without the path: "cannot <action>: <OS reason>".
    const std::string& reason() const { return m_reason; }
    int os_error() const { return m_os_error; }

private:
    std::string m_path;
    std::string m_reason;
    int m_os_error;
};

// The whole content of the text file `path`, `what` naming it in errors ("device file"). A file that
// cannot be opened or read, or a folder, raises HOST_FILE_ERROR.
std::string host_read_text_file(const std::string& path, const std::string& what);

// Writes `text` (any bytes) to the file `path`, `what` naming it in errors ("atom netlist dump"). The text
// goes to a file of this write's own beside it first and replaces `path` only once complete, so a failure
// (HOST_FILE_ERROR) leaves an earlier file as it was, a reader sees the old file or the new one whole, and
// runs writing the same path at once each leave a whole file.
void host_write_text_file(const std::string& path, const std::string& text, const std::string& what);

// The same for files written on request (debug dumps): a failure becomes a warning under `tag` naming the
// file and the reason; answers whether the file was written.
bool host_write_text_file_or_warn(const std::string& tag, const std::string& path, const std::string& text,
                                  const std::string& what);
