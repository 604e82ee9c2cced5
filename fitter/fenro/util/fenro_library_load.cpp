// What the optimiser library sets up when it is loaded into the host process, before any export can run,
// and takes down again when it is unloaded (in reverse order).

#include <optional>

#include "fitter/fenro/h/fenro_fatal_handlers.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tcl_package.h"
#include "host/core/h/gen_util.h"
#include "host/core/h/main_eh.h"
#include "host/core/h/mem.h"
#include "host/tcl/h/vtcl.h"

namespace
{

class FENRO_LIBRARY_LOAD
{
public:
    FENRO_LIBRARY_LOAD()
    {
        if (!main_eh_enabled())
        {
            load();
            return;
        }
        // With the host's exception handling on, nothing escapes the library's load.
        try
        {
            load();
        }
        catch (...)
        {
            fenro_terminate_handler();
        }
    }

    // The package stays registered unless the host runs its graphical interface; unregistering needs the
    // interpreter, which may already be gone at unload, so there is nothing to do without one.
    ~FENRO_LIBRARY_LOAD()
    {
        if (gen_get_is_qt() && vtcl_get_interpreter() != nullptr)
            fenro_fenro_unregister_tcl();
    }

private:
    void load()
    {
        fenro_install_se_translator();
        m_memory_tracking.emplace("FENRO");
        fenro_settings();
        if (!vtcl_is_dynamically_loading())
            Tcl_StaticPackage(nullptr, "Fenro", Fenro_Init, nullptr);
        fenro_install_eh_handlers();
    }

    std::optional<MEM_INITIALIZER> m_memory_tracking;
};

const FENRO_LIBRARY_LOAD s_library_load;

} // namespace
