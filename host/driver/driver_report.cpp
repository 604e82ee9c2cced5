#include "host/driver/driver_report.h"

#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <link.h>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "host/core/h/cfg.h"
#include "host/core/h/put_processor_manager.h"
#include "kcore/h/ktl_internal_error.h"

namespace
{

// One exported function per library: its address names the shared object it was loaded from, and
// using it keeps the linker from dropping the library. The optimiser library exports nothing the
// driver uses yet (null: searched among the loaded objects by name).
struct PROJECT_LIBRARY
{
    const char* name;
    void* anchor;
};

const PROJECT_LIBRARY PROJECT_LIBRARIES[] = {
    {"kcore", reinterpret_cast<void*>(&ktl_report_internal_error)},
    {"ostrel_host", reinterpret_cast<void*>(&cfg_get_value)},
    {"fitter_tarvon", reinterpret_cast<void*>(&TARVON::report_internal_error)},
    {"fitter_fenro", nullptr},
};

std::string path_of_anchor(void* anchor)
{
    Dl_info info{};
    return anchor && dladdr(anchor, &info) && info.dli_fname ? info.dli_fname : "";
}

// The path of the loaded shared object whose file name starts with "lib<name>.so", or "".
std::string loaded_path_of(const std::string& name)
{
    struct SEARCH
    {
        std::string prefix;
        std::string path;
    } search{"lib" + name + ".so", ""};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<SEARCH*>(data);
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            const std::string file = path.substr(path.find_last_of('/') + 1);
            if (file.rfind(s->prefix, 0) == 0)
            {
                s->path = path;
                return 1;
            }
            return 0;
        },
        &search);
    return search.path;
}

} // namespace

void print_loaded_libraries()
{
    std::printf("libraries:\n");
    for (const PROJECT_LIBRARY& library : PROJECT_LIBRARIES)
    {
        std::string path = path_of_anchor(library.anchor);
        if (path.empty())
            path = loaded_path_of(library.name);
        std::printf("  %-14s %s\n", library.name,
                    path.empty() ? "linked; not loaded until the driver uses one of its exports" : path.c_str());
    }
}

void print_settings(const std::vector<std::string>& keys)
{
    std::printf("settings:\n");
    if (keys.empty())
        std::printf("  (none)\n");
    for (const std::string& key : keys)
    {
        const CFG_LOOKUP lookup = cfg_lookup(key);
        if (lookup.origin == "unset")
            std::printf("  %s is not set\n", key.c_str());
        else
            std::printf("  %s = %s (%s)\n", key.c_str(), lookup.value.c_str(), lookup.origin.c_str());
    }
}

void print_thread_count()
{
    std::printf("processor manager threads: %d\n", PUT_PROCESSOR_MANAGER::get_max_threads(INT_MAX));
}
