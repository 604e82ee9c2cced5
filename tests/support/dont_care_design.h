#pragma once

#include <sstream>
#include <string>

#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace TEST_SUPPORT {

// The structures example with every register's power-up declared don't-care, written into `scratch`: on the
// fixed-power-up kelo families only such registers may be copied or moved into kelo sites after routing.
inline std::string dont_care_power_up_design(const SCRATCH_DIR& scratch)
{
    std::istringstream example(read_text_file(example_design_path("structures")));
    std::string variant;
    for (std::string line; std::getline(example, line);)
        variant += line + (line.starts_with("atom ") && line.ends_with(" ff") ? " powerup x\n" : "\n");
    return scratch.write("structures_dont_care.net", variant);
}

}  // namespace TEST_SUPPORT
