// Delay-model data files: both managers that read one load it on the small example device, and must end
// every input with loaded tables or the loader's internal error, never a read past the end.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "fitter/tarvon/common/tarvon_dem_file_reader.h"
#include "fitter/tarvon/common/tarvon_internal_dem_average_delay_manager.h"
#include "fitter/tarvon/common/tarvon_internal_dem_lookahead.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/core/h/msg_capture.h"
#include "host/core/h/msg_internal_error.h"
#include "host/session/h/host_session.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// The device the files are read against. Loading it writes its own data file (the seed's twin) into the
// working folder, so the target works in a scratch folder of its own.
struct DEM_FUZZ_WORLD {
    HOST_SESSION session;
    TARVON::ROUTER_SERVICES messages;
    std::unique_ptr<TARVON::DYGR_GRAPH_WRAPPER> graph;

    DEM_FUZZ_WORLD()
    {
        msg_set_capture(false);
        std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/dem-fuzz-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::abort();
        session.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/tiny29.dev");
        graph = std::make_unique<TARVON::DYGR_GRAPH_WRAPPER>(&messages);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static DEM_FUZZ_WORLD world;
    {
        std::ofstream out(TARVON::DEM_DATA_FILE_NAME, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    try {
        TARVON::INTERNAL_DEM_AVERAGE_DELAY_MANAGER average(world.graph.get());
    } catch (const HOST_INTERNAL_ERROR&) {
        msg_clear_recorded_internal_errors();
    }
    try {
        TARVON::INTERNAL_DEM_LOOKAHEAD_MANAGER lookahead(world.graph.get(), &world.messages, nullptr);
    } catch (const HOST_INTERNAL_ERROR&) {
        msg_clear_recorded_internal_errors();
    }
    return 0;
}
