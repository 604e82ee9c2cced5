/*
 * Wraps std::filesystem and C file calls for paths, existence, folders and removal. Failures come
 * back as return values: a null pointer, false or a status of 1 where 0 is success.
 */
#include "host/core/h/fio.h"

#include <filesystem>

namespace fs = std::filesystem;

FIO_PATH::FIO_PATH(const std::string& path) : m_path(path)
{
}

FIO_PATH::FIO_PATH(const std::string& directory, const std::string& filename)
    : m_path(directory.empty() ? filename : (fs::path(directory) / filename).string())
{
}

std::string FIO_PATH::directory() const
{
    return fs::path(m_path).parent_path().string();
}

std::string FIO_PATH::filename() const
{
    return fs::path(m_path).filename().string();
}

std::string FIO_PATH::fullpath() const
{
    return fio_get_unc_full_path(m_path.c_str());
}

std::string FIO_PATH::get_relative_to(const std::string& base) const
{
    // Compares the text of the two full paths without following links: "/a/b/c" relative to "/a/d"
    // is "../b/c".
    return fs::path(fullpath()).lexically_relative(fio_get_unc_full_path(base.c_str())).string();
}

std::FILE* FIO_FILE_SYSTEM::fopen(const char* path, const char* mode)
{
    if (!path || !mode)
        return nullptr;
    return std::fopen(path, mode);
}

bool FIO_FILE_SYSTEM::exists(const char* path)
{
    return osi_exists(path);
}

int FIO_FILE_SYSTEM::mkdir(const char* path)
{
    if (!path || !*path)
        return 1;
    std::error_code error;
    fs::create_directories(path, error);
    // A folder that exists already counts as success, and missing parents are created on the way.
    return !error && fs::is_directory(path, error) ? 0 : 1;
}

std::string fio_get_unc_full_path(const char* path)
{
    if (!path)
        return std::string();
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    // Folds "." and ".." by text alone, so the file need not exist: "x/../y" in folder /w gives
    // "/w/y".
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

bool osi_exists(const char* path)
{
    std::error_code error;
    return path && fs::exists(path, error);
}

int osi_native_remove(const char* path)
{
    std::error_code error;
    // fs::remove answers false without an error when nothing was there, so a missing file gives 1.
    return path && fs::remove(path, error) && !error ? 0 : 1;
}
