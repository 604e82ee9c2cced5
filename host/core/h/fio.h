#pragma once

#include <cstdio>
#include <string>

// Host file paths and file system (POSIX forms).

// A file path: a directory and a file name.
class FIO_PATH
{
public:
    FIO_PATH() = default;
    explicit FIO_PATH(const std::string& path);
    FIO_PATH(const std::string& directory, const std::string& filename);

    // The directory part as given ("" for a bare file name).
    std::string directory() const;
    // The file name with its extension.
    std::string filename() const;
    // The absolute, normalised path.
    std::string fullpath() const;
    // The path relative to `base` (both made absolute first).
    std::string get_relative_to(const std::string& base) const;

    const std::string& str() const { return m_path; }

private:
    std::string m_path;
};

struct FIO_FILE_SYSTEM
{
    static std::FILE* fopen(const char* path, const char* mode);
    // Whether a file or directory of that name exists.
    static bool exists(const char* path);
    // Creates the directory and any missing parents: 0 on success (an existing directory is a
    // success), nonzero on failure (for example when a file of that name exists).
    static int mkdir(const char* path);
};

// The full path of a file: absolute and normalised.
std::string fio_get_unc_full_path(const char* path);

// Operating-system file services.
bool osi_exists(const char* path);
// Removes a file or an empty directory: 0 on success.
int osi_native_remove(const char* path);
