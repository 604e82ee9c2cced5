#pragma once

#include <fstream>
#include <string>

// Paths of the example files shipped in the repository's examples/ folder.
namespace TEST_SUPPORT {

inline std::string example_path(const std::string& relative)
{
    return std::string(OSTREL_SOURCE_DIR) + "/examples/" + relative;
}

// An example device by its name, e.g. "tiny29".
inline std::string example_device_path(const std::string& name) { return example_path("devices/" + name + ".dev"); }

// A copy of an example device, written into the current folder, that also carries the unified device model
// (trait 44); returns the copy's path.
inline std::string example_device_with_udm(const std::string& name)
{
    std::ifstream in(example_device_path(name));
    const std::string path = name + "_udm.dev";
    std::ofstream(path) << in.rdbuf() << "\ntrait 44 on\n";
    return path;
}

// An example design by its name, e.g. "pipe".
inline std::string example_design_path(const std::string& name) { return example_path("designs/" + name + ".net"); }

}  // namespace TEST_SUPPORT
