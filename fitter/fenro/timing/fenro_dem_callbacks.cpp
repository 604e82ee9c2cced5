/*
 * Answers queries about one connection from stored fields, through output parameters.
 */
#include "fitter/fenro/h/fenro_dem_callbacks.h"

bool FENRO_DEM_CALLBACKS::get_endpoints(std::int16_t& out_x1, std::int16_t& out_y1, std::int16_t& out_x2,
                                        std::int16_t& out_y2, int, int)
{
    out_x1 = x1;
    out_y1 = y1;
    out_x2 = x2;
    out_y2 = y2;
    return true;
}

// The stored points have no z, so both are reported as 0; the last two arguments have no effect.
bool FENRO_DEM_CALLBACKS::get_endpoints_xyz(std::int16_t& out_x1, std::int16_t& out_y1, std::int16_t& z1,
                                            std::int16_t& out_x2, std::int16_t& out_y2, std::int16_t& z2, int a, int b)
{
    z1 = 0;
    z2 = 0;
    return get_endpoints(out_x1, out_y1, out_x2, out_y2, a, b);
}

bool FENRO_DEM_CALLBACKS::is_dedicated(bool& out)
{
    out = dedicated;
    return true;
}

// The field has three states: at -1 the answer is unknown, the result is false and out stays
// untouched.
bool FENRO_DEM_CALLBACKS::is_intra_lab(bool& out)
{
    if (intra_lab == -1)
        return false;
    out = intra_lab == 1;
    return true;
}

bool FENRO_DEM_CALLBACKS::get_sink_port(int& port_type)
{
    port_type = sink_port;
    return true;
}
