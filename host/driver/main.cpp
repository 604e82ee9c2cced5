#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/core/h/cfg.h"
#include "host/core/h/main_eh.h"
#include "host/core/h/msg_capture.h"
#include "host/core/h/msg_internal_error.h"
#include "host/driver/driver_options.h"
#include "host/driver/driver_report.h"
#include "host/driver/driver_reroute.h"
#include "host/session/h/session_summary.h"

#include <iostream>

namespace {

constexpr int EXIT_BAD_USAGE = 1;
constexpr int EXIT_BAD_INPUT = 2;
constexpr int EXIT_INTERNAL_ERROR = 3;

// One step of the flow. An internal error raised by a step ends the flow.
struct DRIVER_STEP {
    const char* name;
    std::function<void()> run;
};

std::vector<DRIVER_STEP> flow_steps(const DRIVER_OPTIONS& options, bool& bad_input)
{
    const std::vector<std::string> keys = options.show_keys.empty() ? cfg_ini_keys() : options.show_keys;
    std::vector<DRIVER_STEP> steps = {
        {"libraries", [] { print_loaded_libraries(); }},
        {"settings", [keys] { print_settings(keys); }},
        {"threads", [] { print_thread_count(); }},
    };
    if (!options.device_path.empty() || !options.design_path.empty())
        steps.push_back({"design", [&options, &bad_input] {
                             bad_input = !load_and_print_design_summary(options.device_path, options.design_path,
                                                                        std::cout, std::cerr);
                         }});
    if (!options.device_path.empty() && !options.design_path.empty())
        steps.push_back({"reroute", [&options, &bad_input] {
                             bad_input = !reroute_example_connections(options.device_path, options.design_path,
                                                                      std::cout, std::cerr) ||
                                         bad_input;
                         }});
    return steps;
}

int run_flow(const std::vector<DRIVER_STEP>& steps)
{
    for (const DRIVER_STEP& step : steps) {
        try {
            step.run();
        } catch (const HOST_INTERNAL_ERROR& error) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", msg_internal_error_line(error).c_str());
            std::fprintf(stderr, "flow ended in step \"%s\"\n", step.name);
            return EXIT_INTERNAL_ERROR;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<DRIVER_OPTIONS> options =
        parse_driver_options(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "ostrel_host_driver: %s\n%s", error.c_str(), driver_usage().c_str());
        return EXIT_BAD_USAGE;
    }
    if (options->help) {
        std::printf("%s", driver_usage().c_str());
        return 0;
    }

    main_install_terminate_handler();
    // A run keeps no message history; messages go to the console.
    msg_set_capture(false);
    msg_set_echo(stdout);

    if (!options->ini_path.empty() && !cfg_load_ini(options->ini_path))
        return EXIT_BAD_USAGE;
    const std::string ini = cfg_ini_path();
    std::printf("ostrel host driver\nini file: %s\n", ini.empty() ? "(none)" : ini.c_str());
    bool bad_input = false;
    const int status = run_flow(flow_steps(*options, bad_input));
    return status == 0 && bad_input ? EXIT_BAD_INPUT : status;
}
