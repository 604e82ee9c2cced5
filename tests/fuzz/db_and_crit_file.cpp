// The delay-budget and criticality file: every input ends with a table or the reader's error naming the file.
#include "fitter/tarvon/fr/tarvon_fit_exchange_files.h"
#include "host/core/h/host_input_error.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FUZZ::write_file(FIT_ROUTER::DB_AND_CRIT_FILE, data, size);
    try {
        FIT_ROUTER::read_db_and_crit_file();
    } catch (const HOST_INPUT_ERROR&) {
    }
    return 0;
}
