#include "fitter/fenro/h/fenro_ofile.h"

#include <filesystem>

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_channel.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "host/core/h/fio.h"

namespace
{

// The candidate path, or an internal error when it would not fit (a format failure never fits either).
template <class... Args>
std::string checked_candidate(const char* format, const Args&... args)
{
    std::string candidate;
    if (!FENRO::try_sprintf(candidate, format, args...) || candidate.size() > FENRO_OFILE::MAX_PATH_CHARS)
        FENRO_INTERNAL_ERROR("num_chars < BUF_SIZE");
    return candidate;
}

} // namespace

FENRO_OFILE::FENRO_OFILE(const char* directory, const char* base_name, const char* extension,
                         const FENRO_MSG_CHANNEL* channel)
    : m_channel(channel)
{
    std::optional<std::string> path = fenro_unique_path(directory, base_name, extension, channel);
    if (!path)
        FENRO_INTERNAL_ERROR(FENRO::safe_sprintf("Cannot create directory %s.", directory));
    m_path = std::move(*path);
    m_file.open(m_path, std::ios_base::out);
    if (!m_file.is_open())
        FENRO_INTERNAL_ERROR("m_file.is_open()");
    if (m_channel != nullptr)
        m_channel->printf("Opened file %s for write.", m_path.c_str());
}

// The stream is open for the object's whole life (a failed open never makes an object), so closing needs
// no check here; a destructor must not end the flow by raising the internal error.
FENRO_OFILE::~FENRO_OFILE()
{
    m_file.close();
    if (m_channel != nullptr)
        m_channel->printf("Closed file %s.", m_path.c_str());
}

std::optional<std::string> fenro_unique_path(const char* directory, const char* base_name, const char* extension,
                                             const FENRO_MSG_CHANNEL* channel)
{
    if (directory != nullptr)
    {
        if (!FIO_FILE_SYSTEM::exists(directory))
        {
            if (FIO_FILE_SYSTEM::mkdir(directory) != 0)
                return std::nullopt;
            if (channel != nullptr)
                channel->printf("Created Directory: %s", directory);
        }
        else if (std::error_code error; !std::filesystem::is_directory(directory, error))
        {
            return std::nullopt;
        }
    }
    auto numbered = [&](int i) {
        return directory != nullptr ? checked_candidate("%s/%s_%d.%s", directory, base_name, i, extension)
                                    : checked_candidate("%s_%d.%s", base_name, i, extension);
    };
    std::string candidate = directory != nullptr ? checked_candidate("%s/%s.%s", directory, base_name, extension)
                                                 : checked_candidate("%s.%s", base_name, extension);
    for (int i = 0; FIO_FILE_SYSTEM::exists(candidate.c_str()); ++i)
        candidate = numbered(i);
    return candidate;
}
