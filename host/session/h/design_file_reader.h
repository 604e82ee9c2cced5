#pragma once
// Reader of design files (examples/designs/*.net): line-oriented text, '#' comments, one record per line.
//
//   design <name>
//   atom <name> lut <mask hex> [ext] [arith] | ff [powerup 0|1|x] [bypass] [kelo] | io in|out | clkbuf
//               | mlab [<param>...] | dsp <mode> | ram <width> <depth> | aic <mask hex>
//   clock <name> period <ps> [pin <atom>]
//   param <atom> <id> <value>          bit <atom> <n>
//   place <atom> <x> <y> <z>           place <atom> rgid <gid>
//   net <atom>.<PORT>[idx] -> <atom>.<PORT>[idx] ...
//   invert <atom>.<PORT>               global <atom>.<PORT> <kind>
//   tie <atom>.<PORT> vcc|gnd          (an undriven input tied to a constant)
//   meta <atom> <key> <value>          option <instance> <id> <value>
//   constraint <atom> box <xl> <yl> <xh> <yh>      constraint <atom> region <name>
//   region <name> [floating] <xl> <yl> <xh> <yh> [<xl> <yl> <xh> <yh> ...]
//   partition <name> <instance path prefix> [pr]   (pr: a partial-reconfiguration partition)
//   fixed <atom> lab|placer            (held fixed in the placer's LAB model, or fixed by the placer)
//   drc <atom>.<PORT> <flag bit> ...   (flags the atom-modification rule checker raises for the output)
//   route <atom>.<PORT> <gid> <gid> ...   (one sink's path, from its driver's output port to its input port)
//
// An arithmetic LUT (lut ... arith) has its sum output SUMOUT even when no net names it.
// An AIC logic module (aic <mask>) is placed on an AIC logic-module site of a device with "aic on"; its inputs are
// IN3690 ... (module inputs 0..7), its outputs OUT4891 (eight-input function), OUT4893 and OUT4890 (four-input
// functions).
// A kelo register (ff ... kelo) is a pipeline register on a routing wire: a connection through it passes a
// kelo. Unplaced, the router chooses its site; placed (place <atom> rgid <kelo site gid>) with meta
// SPaR_NO_TOUCH LOCKED, the connection must pass that site.
//
// Every reference must name something defined on an earlier line. The first fault ends the read with a
// DESIGN_FILE_ERROR naming the file, the line and the reason; nothing of the file is kept.

#include "host/core/h/host_input_error.h"
#include "host/session/h/host_design.h"

#include <memory>
#include <stdexcept>
#include <string>

class DEV_DEVICE;

class DESIGN_FILE_ERROR : public HOST_INPUT_ERROR
{
public:
    DESIGN_FILE_ERROR(const std::string& source_name, int line, const std::string& reason);

    const std::string& source_name() const { return m_source_name; }
    int line() const { return m_line; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_source_name;
    int m_line;
    std::string m_reason;
};

// Whether a design keeps the routing its file gives, or starts placed and unrouted (for a router that routes it
// from scratch). Dropped routes are read for their form only (the input they name, gids written as routing gids),
// not against the device: a design routed for another device of the same grid still loads to be routed anew.
enum class DESIGN_ROUTING
{
    KEEP,
    DROP
};

// Reads and checks a design against the device it is placed and routed on.
std::unique_ptr<HOST_DESIGN> read_design_file(const std::string& path, const DEV_DEVICE& device,
                                              DESIGN_ROUTING routing = DESIGN_ROUTING::KEEP);
std::unique_ptr<HOST_DESIGN> parse_design_text(const std::string& text, const std::string& source_name,
                                               const DEV_DEVICE& device, DESIGN_ROUTING routing = DESIGN_ROUTING::KEEP);
