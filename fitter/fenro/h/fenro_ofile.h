#pragma once

#include <optional>
#include <string>

#include "host/core/h/velmar_fstream.h"

class FENRO_MSG_CHANNEL;

// The first free name for a debug output file, as FENRO_OFILE picks it, creating the directory when
// missing (reported on the channel). Empty when the directory cannot be made or its name is taken by a
// file; a path of 128 characters or more is an internal error.
std::optional<std::string> fenro_unique_path(const char* directory, const char* base_name, const char* extension,
                                             const FENRO_MSG_CHANNEL* channel);

// A debug output file under a name not yet in use. The directory (when one is given) is created on
// demand; base "x" with extension "v" in "vdump" becomes vdump/x.v, else vdump/x_0.v, vdump/x_1.v and so
// on. The file is open from construction to destruction; opening, closing and directory creation are
// reported on the channel when one is given. Every failure is an internal error: a directory that cannot
// be created or whose name is taken by something else, a path of 128 characters or more, a file that
// cannot be opened.
class FENRO_OFILE
{
public:
    // `directory` may be null: the file is then named relative to the working directory.
    FENRO_OFILE(const char* directory, const char* base_name, const char* extension, const FENRO_MSG_CHANNEL* channel);
    ~FENRO_OFILE();
    FENRO_OFILE(const FENRO_OFILE&) = delete;
    FENRO_OFILE& operator=(const FENRO_OFILE&) = delete;

    // Writers put their text directly into the stream.
    velmar_ofstream& file() { return m_file; }
    const std::string& path() const { return m_path; }

    // Longest path accepted, in characters.
    static constexpr size_t MAX_PATH_CHARS = 127;

private:
    std::string m_path;
    velmar_ofstream m_file;
    const FENRO_MSG_CHANNEL* m_channel;
};
