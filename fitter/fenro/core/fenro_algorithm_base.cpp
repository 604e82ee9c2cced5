/*
 * Runs an algorithm as PreRun, Run and PostRun in that order; the default hooks only log its name
 * and let it go on.
 */
#include "fitter/fenro/h/fenro_algorithm_base.h"

#include "fitter/fenro/h/fenro_msg_debug.h"

namespace
{

constexpr int VERBOSE_LEVEL = 3;

void verbose_line(const char* format, const char* name)
{
    if (fenro_msg_debug_enabled(VERBOSE_LEVEL))
        fenro_msg_debug(VERBOSE_LEVEL, "%s", FENRO::safe_sprintf(format, name).c_str());
}

} // namespace

bool FENRO_ALGORITHM_BASE::PreRun()
{
    verbose_line("Starting %s", m_name);
    return true;
}

bool FENRO_ALGORITHM_BASE::PostRun()
{
    verbose_line("Done running %s", m_name);
    return true;
}

bool FENRO_ALGORITHM_BASE::Execute()
{
    // A refused PreRun counts as success and skips PostRun as well.
    if (!PreRun())
    {
        fenro_debug_printf("Skipping Algorithm - %s", m_name);
        return true;
    }
    // Both results are stored before they are combined, so PostRun runs even after a failed Run.
    const bool ran = Run();
    const bool finished = PostRun();
    return ran && finished;
}
