#pragma once

#include <fstream>
#include <string>

// File streams that open a file under its full path (fio_get_unc_full_path). Opening a stream that
// is already open changes neither the file nor the stream's state; a failed open sets failbit.
// The share-protection argument has no POSIX counterpart and is ignored.

inline constexpr int VELMAR_SH_DENYNO = 64; // no sharing restriction

class velmar_ofstream : public std::ofstream
{
public:
    velmar_ofstream() = default;
    explicit velmar_ofstream(const std::string& path, std::ios_base::openmode mode = std::ios_base::out,
                             int share = VELMAR_SH_DENYNO)
    {
        open(path, mode, share);
    }

    void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::out, int share = VELMAR_SH_DENYNO);
};

class velmar_ifstream : public std::ifstream
{
public:
    velmar_ifstream() = default;
    explicit velmar_ifstream(const std::string& path, std::ios_base::openmode mode = std::ios_base::in,
                             int share = VELMAR_SH_DENYNO)
    {
        open(path, mode, share);
    }

    void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::in, int share = VELMAR_SH_DENYNO);
};
