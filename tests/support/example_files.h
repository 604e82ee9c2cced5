#pragma once

#include <string>

// Paths of the example files shipped in the repository's examples/ folder.
namespace TEST_SUPPORT {

inline std::string example_path(const std::string& relative)
{
    return std::string(OSTREL_SOURCE_DIR) + "/examples/" + relative;
}

// An example device by its name, e.g. "tiny29".
inline std::string example_device_path(const std::string& name)
{
    return example_path("devices/" + name + ".dev");
}

// An example design by its name, e.g. "pipe".
inline std::string example_design_path(const std::string& name)
{
    return example_path("designs/" + name + ".net");
}

}  // namespace TEST_SUPPORT
