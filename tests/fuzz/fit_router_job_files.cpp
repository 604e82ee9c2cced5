// The stand-alone fit router's job files: the input is cut into the nine files (two length bytes before each
// piece), and the job reader must end with a job or its error naming a file, never a crash.
#include <algorithm>

#include "fitter/tarvon/fr/tarvon_fit_exchange_files.h"
#include "host/core/h/host_input_error.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const files[] = {FIT_ROUTER::NETLIST_FILE,
                                        FIT_ROUTER::ROUTING_FILE,
                                        FIT_ROUTER::CONNECTIONS_FILE,
                                        FIT_ROUTER::KELOS_FILE,
                                        FIT_ROUTER::EXTRA_ITERMS_FILE,
                                        FIT_ROUTER::PORTMAP_FILE,
                                        FIT_ROUTER::CONSTANT_SIGNAL_ITERMS_FILE,
                                        FIT_ROUTER::ALM_MASKS_FILE,
                                        FIT_ROUTER::ARCH_FILE};
    for (const char* file : files) {
        // Two bytes of length, least significant first, then the piece.
        const std::size_t header = std::min<std::size_t>(size, 2);
        const std::size_t wanted = header == 2 ? data[0] | (std::size_t{data[1]} << 8) : 0;
        const std::size_t length = std::min(size - header, wanted);
        FUZZ::write_file(file, data + header, length);
        data += header + length;
        size -= header + length;
    }
    try {
        FIT_ROUTER::read_fit_router_input_files();
    } catch (const HOST_INPUT_ERROR&) {
    }
    return 0;
}
