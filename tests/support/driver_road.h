#pragma once

#include <string>
#include <utility>

#include "tests/support/command_output.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace TEST_SUPPORT {

// What a driver run gave: its exit status, standard output and standard error.
struct DRIVER_ROAD {
    int status = -1;
    std::string out;
    std::string errors;
};

// Whether the driver routes the design again with the fit router or keeps the routing the design file holds.
enum class DESIGN_ROUTING { FIT_ROUTE, AS_WRITTEN };

// Runs the driver program in `scratch` on the example device `device` (tiny29 unless given) and the design file
// `design` through the phases of `flow`: the example settings with the optimiser's try lines shown (FENRO level 2),
// then the ini lines `settings`; with `written` set the design as the flow left it is written there. So that a
// road sees only the moves of the optimisation it is about, incremental retiming (on by default on the example
// family) and the incremental skew core re-run after every kept change stay off unless `settings` name them.
inline DRIVER_ROAD run_driver(const SCRATCH_DIR& scratch, const std::string& design, const std::string& flow,
                              const std::string& settings, const std::string& written = "",
                              DESIGN_ROUTING routing = DESIGN_ROUTING::FIT_ROUTE, const std::string& device = "tiny29")
{
    std::string ini = read_text_file(example_path("ostrel.ini"));
    const std::size_t level = ini.find("FENRO:1");
    if (level != std::string::npos) ini.replace(level, 7, "FENRO:2");
    std::string isolation;
    for (const auto& [key, line] : {std::pair{"fenro_irtm =", "fenro_irtm = off\n"},
                                    std::pair{"fenro_disable_incr_skew =", "fenro_disable_incr_skew = on\n"}})
        if (settings.find(key) == std::string::npos) isolation += line;
    const std::string ini_path = scratch.write("road.ini", ini + "\n" + isolation + settings);
    const std::string errors = scratch.file("errors.txt");
    DRIVER_ROAD road;
    road.out =
        command_output("cd '" + scratch.path().string() + "' && OSTREL_INI='" + ini_path + "' '" + OSTREL_BINARY_DIR +
                           "/ostrel_host_driver' --device '" + example_device_path(device) + "' --design '" + design +
                           "'" + (routing == DESIGN_ROUTING::FIT_ROUTE ? " --fit-route" : "") + " --flow " + flow +
                           (written.empty() ? "" : " --write-design '" + written + "'") + " 2> '" + errors + "'",
                       road.status);
    road.errors = read_text_file(errors);
    return road;
}

}  // namespace TEST_SUPPORT
