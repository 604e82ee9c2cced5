#pragma once

#include <memory>
#include <string>

#include "host/device/h/device_generator.h"

inline std::string example_device_path(const std::string& name)
{
    return std::string(OSTREL_SOURCE_DIR) + "/examples/devices/" + name + ".dev";
}

inline std::unique_ptr<DEV_DEVICE> build_example_device(const std::string& name)
{
    return DEVICE_GENERATOR::build(read_device_file(example_device_path(name)));
}
