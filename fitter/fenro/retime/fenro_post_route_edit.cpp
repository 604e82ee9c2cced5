/*
 * Holds a process-wide flag, off at start, behind a getter and a setter.
 */
#include "fitter/fenro/h/fenro_post_route_edit.h"

namespace
{
bool g_post_route_edit = false;
} // namespace

bool fenro_post_route_edit()
{
    return g_post_route_edit;
}

void fenro_set_post_route_edit(bool on)
{
    g_post_route_edit = on;
}
