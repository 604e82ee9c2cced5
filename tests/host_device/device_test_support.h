/*
 * Gives the device tests one way to turn an example's name into a built device owned by the
 * caller.
 */
#pragma once

#include <memory>
#include <string>

#include "host/dygr/h/device_generator.h"
#include "tests/support/example_files.h"

using TEST_SUPPORT::example_device_path;

inline std::unique_ptr<DEV_DEVICE> build_example_device(const std::string& name)
{
    return DEVICE_GENERATOR::build(read_device_file(example_device_path(name)));
}
