#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "fitter/tarvon/h/tarvon_fit_router_standalone.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/main_eh.h"
#include "host/core/h/msg_capture.h"
#include "host/core/h/msg_internal_error.h"
#include "host/driver/driver_fenro.h"
#include "host/driver/driver_fit_route.h"
#include "host/driver/driver_flow.h"
#include "host/driver/driver_options.h"
#include "host/driver/driver_report.h"
#include "host/driver/driver_reroute.h"
#include "host/driver/driver_routing_check.h"
#include "host/session/h/design_file_writer.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_summary.h"

namespace
{

constexpr int EXIT_BAD_USAGE = 1;
constexpr int EXIT_BAD_INPUT = 2;
constexpr int EXIT_INTERNAL_ERROR = 3;
constexpr int EXIT_OUT_OF_MEMORY = 4;

// One step of the flow. The first step that fails ends the flow: later steps would work on what it
// failed to make.
struct DRIVER_STEP
{
    const char* name;
    std::function<void()> run;
};

// The step name of every optimiser phase, and the routing-check label after those on the routed design.
constexpr const char* OPTIMISER_STEP = "fenro";

// The step that runs one phase of the design's flow.
DRIVER_STEP phase_step(DRIVER_PHASE phase, bool default_flow, const DRIVER_OPTIONS& options,
                       std::unique_ptr<HOST_SESSION>& session)
{
    const DRIVER_PHASE_INFO& info = driver_phase_info(phase);
    if (info.optimiser)
        return {OPTIMISER_STEP, [&info, &session] {
                    if (!run_optimiser_phase(*session, info, std::cout, std::cerr))
                        throw HOST_INPUT_ERROR(std::string("the optimiser call for ") + info.title +
                                               " failed (see above)");
                    if (info.needs_routing)
                        check_committed_routing(*session, OPTIMISER_STEP, std::cout);
                }};
    if (phase == DRIVER_PHASE::FIT_ROUTE)
        // Each step that routes ends with the legality check of what it committed.
        return {"fit route", [default_flow, &session] {
                    // The default flow routes only a design that comes without routing.
                    if (default_flow && session->get_routing()->size() != 0)
                        return;
                    fit_route_design(*session, std::cout);
                    check_committed_routing(*session, "fit route", std::cout);
                }};
    return {"reroute", [&options, &session] {
                const REROUTE_OUTPUTS outputs{options.output_dir, options.trace, options.congestion_drawings};
                if (!reroute_example_connections(*session, outputs, std::cout, std::cerr))
                    throw HOST_INPUT_ERROR("the reroute did not complete (see above)");
                check_committed_routing(*session, "reroute", std::cout);
            }};
}

// `flow`: the phases the user asked for; none: the default flow.
std::vector<DRIVER_STEP> flow_steps(const DRIVER_OPTIONS& options, const std::optional<std::vector<DRIVER_PHASE>>& flow,
                                    std::unique_ptr<HOST_SESSION>& session)
{
    const std::vector<std::string> keys = options.show_keys.empty() ? cfg_ini_keys() : options.show_keys;
    std::vector<DRIVER_STEP> steps = {
        {"libraries", [] { print_loaded_libraries(); }},
        {"settings", [keys] { print_settings(keys); }},
        {"threads", [] { print_thread_count(); }},
    };
    if (!options.device_path.empty())
        steps.push_back({"device", [&options, &session] {
                             session = std::make_unique<HOST_SESSION>();
                             session->load_device(options.device_path);
                         }});
    // After the device: a job prepared on the device-model graph is routed on that graph, built from the device.
    if (options.fit_router_standalone)
        steps.push_back({"stand-alone fit router", [] { FIT_ROUTER::run_standalone_fit_router(std::cout); }});
    if (!options.design_path.empty())
    {
        steps.push_back({"design", [&options, &session] {
                             session->load_design(options.design_path, options.fit_route
                                                                           ? HOST_SESSION::DESIGN_ROUTING::DROP
                                                                           : HOST_SESSION::DESIGN_ROUTING::KEEP);
                             print_session_summary(*session, std::cout);
                         }});
        if (flow)
        {
            // Every phase must find the design in the state it needs before the first one changes it.
            steps.push_back({"flow", [&options, &flow, &session] {
                                 const std::string problem =
                                     check_driver_flow(*flow, session->get_routing()->size() != 0, options.design_path);
                                 if (!problem.empty())
                                     throw HOST_INPUT_ERROR(problem);
                                 std::cout << "Flow:";
                                 for (const DRIVER_PHASE phase : *flow)
                                     std::cout << ' ' << driver_phase_info(phase).word;
                                 std::cout << '\n';
                             }});
        }
        for (const DRIVER_PHASE phase : flow ? *flow : default_driver_flow())
            steps.push_back(phase_step(phase, !flow, options, session));
        if (!options.write_design_path.empty())
            steps.push_back({"write design", [&options, &session] {
                                 std::ofstream file(options.write_design_path);
                                 file << write_design_text(*session->get_design(), *session->get_device());
                                 file.close();
                                 if (!file)
                                     throw HOST_INPUT_ERROR("cannot write the design file " +
                                                            options.write_design_path);
                                 std::cout << "Design written to " << options.write_design_path << '\n';
                             }});
    }
    else if (!options.device_path.empty())
    {
        steps.push_back({"summary", [&session] { print_session_summary(*session, std::cout); }});
    }
    return steps;
}

// Runs the steps; whatever a step raises is reported on one line naming the step, and answers the exit code.
int run_flow(const std::vector<DRIVER_STEP>& steps)
{
    for (const DRIVER_STEP& step : steps)
    {
        const auto report = [&step](const std::string& reason) {
            std::cout.flush();
            std::fflush(stdout);
            std::fprintf(stderr, "ostrel_host_driver: step \"%s\": %s\n", step.name, reason.c_str());
        };
        try
        {
            step.run();
        }
        catch (const HOST_INPUT_ERROR& error)
        {
            report(error.what());
            return EXIT_BAD_INPUT;
        }
        catch (const HOST_INTERNAL_ERROR& error)
        {
            report(msg_internal_error_line(error));
            return EXIT_INTERNAL_ERROR;
        }
        catch (const std::bad_alloc&)
        {
            report("out of memory");
            return EXIT_OUT_OF_MEMORY;
        }
        catch (const std::exception& error)
        {
            report(std::string("unexpected error: ") + error.what());
            return EXIT_INTERNAL_ERROR;
        }
        catch (...)
        {
            report("unexpected error of unknown type");
            return EXIT_INTERNAL_ERROR;
        }
    }
    return 0;
}

// Output that did not reach its file (a full disk, a closed pipe) must not end as a success.
bool standard_output_written()
{
    std::cout.flush();
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good())
        return true;
    // The failed write happened earlier; one more byte tells why.
    std::clearerr(stdout);
    errno = 0;
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "ostrel_host_driver: cannot write the standard output: %s\n",
                 errno != 0 ? std::strerror(errno) : "unknown reason");
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<DRIVER_OPTIONS> options =
        parse_driver_options(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options)
    {
        std::fprintf(stderr, "ostrel_host_driver: %s\n%s", error.c_str(), driver_usage().c_str());
        return EXIT_BAD_USAGE;
    }
    if (options->help)
    {
        std::printf("%s", driver_usage().c_str());
        return standard_output_written() ? 0 : EXIT_BAD_INPUT;
    }

    main_install_terminate_handler();
    // A run keeps no message history; messages go to the console.
    msg_set_capture(false);
    msg_set_echo(stdout);

    if (!options->ini_path.empty() && !cfg_load_ini(options->ini_path))
        return EXIT_BAD_USAGE;
    const std::string ini = cfg_ini_path();
    std::printf("ostrel host driver\nini file: %s\n", ini.empty() ? "(none)" : ini.c_str());
    std::string flow_error;
    const std::optional<std::vector<DRIVER_PHASE>> flow = resolve_driver_flow(*options, flow_error);
    if (!flow_error.empty())
    {
        std::fprintf(stderr, "ostrel_host_driver: %s\n", flow_error.c_str());
        return EXIT_BAD_USAGE;
    }
    // Declared before the steps so that it outlives them, and ends before the process does.
    std::unique_ptr<HOST_SESSION> session;
    const int status = run_flow(flow_steps(*options, flow, session));
    if (!standard_output_written())
        return status != 0 ? status : EXIT_BAD_INPUT;
    return status;
}
