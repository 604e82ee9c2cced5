#pragma once
// TIE exchange files (kcore/h/ktl_tie_details_sys.h): one value per file, behind the 8-byte hash of its type.
// Files are opened under their full path with sharing allowed. A file that cannot be written is HOST_FILE_ERROR.
// A file read back is outside input: it must be the value of the expected type and nothing more, or the read
// ends with HOST_INPUT_ERROR naming the file, the record and what was wrong (with its byte offset).

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/core/h/host_input_error.h"
#include "host/core/h/velmar_fstream.h"
#include "kcore/h/ktl_tie_details_sys.h"

namespace KTL
{

template <typename T>
void tie_write_file(const std::string& path, const T& value, bool with_type_hash)
{
    velmar_ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out)
        throw HOST_FILE_ERROR(path, "open for writing", errno);
    tie_write(value, TIE_WRITER{nullptr, &out}, with_type_hash);
    out.close();
    if (!out)
        throw HOST_FILE_ERROR(path, "write", errno);
}

// The value of the file; none when the file does not exist. `record` names the value in errors.
template <typename T>
std::optional<T> tie_read_file(const std::string& path, bool check_type_hash, const std::string& record)
{
    velmar_ifstream in(path, std::ios::in | std::ios::binary);
    if (!in)
    {
        if (errno == ENOENT)
            return std::nullopt;
        throw HOST_FILE_ERROR(path, "open for reading", errno);
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw HOST_FILE_ERROR(path, "read", errno);
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    TIE_INPUT input(begin, begin + bytes.size());
    try
    {
        if (check_type_hash)
        {
            const std::uint64_t found = input.scalar(8, "the type hash");
            const std::uint64_t expected = tie_type_hash_of<T>();
            if (found != expected)
            {
                char text[96];
                std::snprintf(text, sizeof text, "type hash 0x%016llx where 0x%016llx is expected",
                              static_cast<unsigned long long>(found), static_cast<unsigned long long>(expected));
                throw TIE_DESERIALIZE_FAILURE(text);
            }
        }
        T value = tie_read<T>(input);
        if (!input.at_end())
            input.fail(std::to_string(input.remaining()) + " bytes after the value");
        return value;
    }
    catch (const TIE_DESERIALIZE_FAILURE& failure)
    {
        throw HOST_INPUT_ERROR(path + ": " + record + ": " + failure.what());
    }
}

} // namespace KTL
