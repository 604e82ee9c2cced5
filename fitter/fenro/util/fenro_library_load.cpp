// What the optimiser library sets up when it is loaded into the host process, before any export can run,
// and takes down again when it is unloaded (in reverse order).

#include "fitter/fenro/h/fenro_settings.h"
#include "host/core/h/mem.h"

namespace {

class FENRO_LIBRARY_LOAD {
public:
    FENRO_LIBRARY_LOAD() { fenro_settings(); }

private:
    MEM_INITIALIZER m_memory_tracking{"FENRO"};
};

const FENRO_LIBRARY_LOAD s_library_load;

}  // namespace
