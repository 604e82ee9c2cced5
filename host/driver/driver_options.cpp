/*
 * Turns the command line into a DRIVER_OPTIONS through one table that holds each option's name,
 * value, help text and the function that stores it. The parser and the usage text both read this
 * table, so a new option needs only a new row and a field to store into. Rules between options are
 * checked after all arguments have been read. The flow is settled in a separate call, because it
 * may also come from the ini, and both sources go through the same list parser.
 */
#include "host/driver/driver_options.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "host/core/h/cfg.h"

namespace
{

// One row of the option table. The parser finds it by `name` and takes a following argument only
// when `value_name` is set.
struct OPTION
{
    const char* name;
    const char* value_name; // null: a flag without value
    const char* help;
    // Stores the value, which is empty for a flag. It refuses a bad value by throwing
    // std::invalid_argument, which the parser turns into its error text.
    std::function<void(DRIVER_OPTIONS&, const std::string&)> apply;
};

const std::vector<OPTION>& options()
{
    // Built once, on the first call, and kept until the program ends, so pointers to its rows stay
    // valid. The order of the rows is the order of the help text.
    static const std::vector<OPTION> table = {
        {"--ini", "PATH", "read settings from PATH instead of ./ostrel.ini (load-time settings: set OSTREL_INI)",
         [](DRIVER_OPTIONS& o, const std::string& v) { o.ini_path = v; }},
        {"--show", "KEY", "print the value resolved for KEY (repeatable; default: the keys of the ini file)",
         [](DRIVER_OPTIONS& o, const std::string& v) { o.show_keys.push_back(v); }},
        {"--device", "PATH", "load the device file PATH and print its summary",
         [](DRIVER_OPTIONS& o, const std::string& v) { o.device_path = v; }},
        {"--design", "PATH",
         "load the design file PATH on that device, print its summary and reroute a few connections",
         [](DRIVER_OPTIONS& o, const std::string& v) { o.design_path = v; }},
        {"--output-dir", "DIR", "write the router's files (trace, drawings, logs) into the existing directory DIR",
         [](DRIVER_OPTIONS& o, const std::string& v) { o.output_dir = v; }},
        {"--trace", nullptr,
         "record the reroute's attempts in tarvon_driver_ir_attempt_db.sqlite (SQLite; each run adds a run of its own)",
         [](DRIVER_OPTIONS& o, const std::string&) { o.trace = true; }},
        {"--congestion-drawings", nullptr,
         "report congestion after every iteration and draw shared nodes from the sixth on (graphviz .dot)",
         [](DRIVER_OPTIONS& o, const std::string&) { o.congestion_drawings = true; }},
        {"--fit-route", nullptr,
         "drop the design's routing when it is loaded (the default flow then routes it from scratch with the fit "
         "router before the reroute; a design without routing is always fit-routed first)",
         [](DRIVER_OPTIONS& o, const std::string&) { o.fit_route = true; }},
        {"--fit-router-standalone", nullptr,
         "route the job that a fit route in the outside-host mode (fit_router_run_outside_ostrel) wrote into the "
         "working directory and write its result file there for the next fit route to commit (a job prepared on the "
         "device-model graph, fit_router_udm_graph, needs the same --device and ini)",
         [](DRIVER_OPTIONS& o, const std::string&) { o.fit_router_standalone = true; }},
        {"--flow", "LIST",
         "run these phases of the design, in order (ini: driver_flow); the optimiser phases pre, apl, quench, "
         "fixup and racadskew on the placed, unrouted design, route (the fit route), reroute, and the optimiser phases "
         "early, "
         "post, greedyskew and globalskew on the routed design; default: route (when the design has no routing), "
         "reroute, post",
         [](DRIVER_OPTIONS& o, const std::string& v) {
             // The phase parser reports by return value and text, while `apply` can only throw, so
             // the text is carried over in an exception. The user sees it as "--flow: unknown
             // phase ...".
             std::string error;
             o.flow = parse_driver_flow(v, error);
             if (!o.flow)
                 throw std::invalid_argument(error);
         }},
        {"--write-design", "PATH",
         "after the flow, write the design as it then is (netlist, placement, routing) to the design file PATH",
         [](DRIVER_OPTIONS& o, const std::string& v) { o.write_design_path = v; }},
        {"--help", nullptr, "print this help", [](DRIVER_OPTIONS& o, const std::string&) { o.help = true; }},
    };
    return table;
}

} // namespace

// Arguments are applied from left to right: a repeated option replaces its earlier value, except
// --show, which collects its keys. --help does not end the parsing, so a bad argument after it is
// still an error.
std::optional<DRIVER_OPTIONS> parse_driver_options(const std::vector<std::string>& arguments, std::string& error)
{
    DRIVER_OPTIONS result;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        const OPTION* option = nullptr;
        // Names must match in full; "--ini=my.ini" is unknown, because the value has to be an
        // argument of its own.
        for (const OPTION& candidate : options())
            if (argument == candidate.name)
                option = &candidate;
        if (!option)
        {
            error = "unknown argument \"" + argument + "\"";
            return std::nullopt;
        }
        std::string value;
        if (option->value_name)
        {
            if (i + 1 >= arguments.size())
            {
                error = argument + " needs a value (" + option->value_name + ")";
                return std::nullopt;
            }
            // Moves past the value so that the loop does not read it as an option. It is taken as
            // it stands, even when it begins with "--".
            value = arguments[++i];
        }
        try
        {
            option->apply(result, value);
        }
        catch (const std::invalid_argument& bad_value)
        {
            error = argument + ": " + bad_value.what();
            return std::nullopt;
        }
    }
    // Checked after the loop so that the order of the options does not matter: --design may come
    // before --device. An empty path counts as not given.
    if (!result.design_path.empty() && result.device_path.empty())
    {
        error = "--design needs --device (the device the design is placed on)";
        return std::nullopt;
    }
    if (!result.write_design_path.empty() && result.design_path.empty())
    {
        error = "--write-design needs --design (the design it writes)";
        return std::nullopt;
    }
    if (result.flow && result.design_path.empty())
    {
        error = "--flow needs --design (the design the phases run on)";
        return std::nullopt;
    }
    return result;
}

std::optional<std::vector<DRIVER_PHASE>> resolve_driver_flow(const DRIVER_OPTIONS& options, std::string& error)
{
    // A flow from the command line wins before the ini is looked at, so a bad driver_flow cannot
    // stop such a run.
    if (options.flow)
        return options.flow;
    const CFG_LOOKUP setting = cfg_lookup("driver_flow");
    // Leaves `error` untouched, whereas a bad value below sets it. Both answer nothing, so a
    // caller tells them apart by `error`, which should be empty on entry.
    if (setting.value.empty())
        return std::nullopt;
    std::optional<std::vector<DRIVER_PHASE>> flow = parse_driver_flow(setting.value, error);
    // The parser's message names only the word, so the setting and its origin are put in front of
    // it.
    if (!flow)
        error = "driver_flow = \"" + setting.value + "\" (" + setting.origin + "): " + error;
    return flow;
}

std::string driver_usage()
{
    std::string text = "usage: ostrel_host_driver [options]\n";
    for (const OPTION& option : options())
    {
        std::string head =
            std::string("  ") + option.name + (option.value_name ? std::string(" ") + option.value_name : "");
        // Starts the help at column 16 where the name fits: "  --help" has 8 characters and is
        // padded to 16. "  --output-dir DIR" has 18 and gets a single space, making 19.
        head.resize(std::max<size_t>(head.size() + 1, 16), ' ');
        text += head + option.help + "\n";
    }
    text += "exit status: 0 done, 1 bad command line or ini file, 2 bad input (a file, a setting, an unwritable\n"
            "  working folder or output, a phase on a design in the wrong state), connections left unrouted or a\n"
            "  routing that fails the legality check, a failed optimiser call, 3 internal error, 4 out of memory\n";
    return text;
}
