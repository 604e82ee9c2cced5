#pragma once
// The generated design the timing benchmarks share: it fills the 100 x 100-LAB preset with two clocks,
// placed, interconnect estimated from placement.

#include <string>

#include "host/session/h/design_generator.h"
#include "host/session/h/host_session.h"

inline void install_sta_preset_design(HOST_SESSION& session, const std::string& name)
{
    session.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/bench52.dev");
    DESIGN_GENERATOR_OPTIONS options;
    options.name = name;
    options.luts = 20000;
    options.registers = 16000;
    options.chain_length = 100;
    options.high_fanout = 40;
    options.second_clock_period_ps = 5000;
    options.seed = 52;
    options.route = false;
    session.install_design(generate_design(*session.get_device(), options).design);
}
