#pragma once
// The facts of one connection that the optimiser tells the delay-estimation model: the corrected end
// coordinates, whether the connection is dedicated, whether it stays inside a LAB (-1 = let the model
// decide) and the cell pin it enters. Built on the stack for one estimate.

#include "host/timing/h/pti_dem.h"

#include <cstdint>

class FENRO_DEM_CALLBACKS final : public PTI_DEM::CONNECTION_CALLBACKS
{
public:
    bool get_endpoints(std::int16_t& x1, std::int16_t& y1, std::int16_t& x2, std::int16_t& y2, int, int) override;
    bool get_endpoints_xyz(std::int16_t& x1, std::int16_t& y1, std::int16_t& z1, std::int16_t& x2, std::int16_t& y2,
                           std::int16_t& z2, int a, int b) override;
    bool is_dedicated(bool& dedicated) override;
    bool is_intra_lab(bool& intra_lab) override;
    bool get_sink_port(int& port_type) override;

    std::int16_t x1 = 0;
    std::int16_t x2 = 0;
    std::int16_t y1 = 0;
    std::int16_t y2 = 0;
    bool dedicated = false;
    std::int32_t intra_lab = -1;
    std::int32_t sink_port = 0;
};
