#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace TEST_SUPPORT {

// The whole text of a file; empty when it cannot be read.
inline std::string read_text_file(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh directory of the test's own under the system's temporary directory, removed with everything in
// it when the object goes.
class SCRATCH_DIR {
public:
    explicit SCRATCH_DIR(const std::string& prefix = "ostrel_test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "cannot create a scratch directory");
        m_path = pattern;
    }
    ~SCRATCH_DIR()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    SCRATCH_DIR(const SCRATCH_DIR&) = delete;
    SCRATCH_DIR& operator=(const SCRATCH_DIR&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

    // Writes `text` to the file `name` in the directory; answers its path.
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(file(name)) << text;
        return file(name);
    }

private:
    std::filesystem::path m_path;
};

// A scratch directory that is the process's working directory while the object lives: for tests whose
// files would otherwise meet those of other tests of the same program running at the same time.
class SCRATCH_WORKING_DIR {
public:
    SCRATCH_WORKING_DIR() : m_previous(std::filesystem::current_path()) { std::filesystem::current_path(m_dir.path()); }
    ~SCRATCH_WORKING_DIR()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    SCRATCH_WORKING_DIR(const SCRATCH_WORKING_DIR&) = delete;
    SCRATCH_WORKING_DIR& operator=(const SCRATCH_WORKING_DIR&) = delete;

    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    SCRATCH_DIR m_dir;
    std::filesystem::path m_previous;
};

// A working directory where no file can be created, also for root: a directory removed while it is the
// working directory.
class UNWRITABLE_WORKING_DIR {
public:
    UNWRITABLE_WORKING_DIR() { std::filesystem::remove(m_inside.path()); }

private:
    SCRATCH_WORKING_DIR m_inside;
};

}  // namespace TEST_SUPPORT
