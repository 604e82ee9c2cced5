#pragma once
// Seeded generator of placed (and optionally routed) designs on a device, for examples, tests and
// benchmarks. The design has pipeline registers feeding LUT cones (up to four inputs, DATAC..DATAF),
// one register driving many LUTs, and a register chain; every register is clocked by one global clock.
// Atoms fill the LAB sites in device order: per ALM one LUT (sub-location 0) and two registers
// (sub-locations 4 and 5), so no two terminals share a LAB port; only the first ALMs of each LAB are used,
// so the LAB's inputs do not outnumber its LAB lines. With `input_reach` set, every source is drawn from the
// atoms within that many LAB tiles of its sink, as a placer keeps connected logic together.
//
// Routing, when asked for, is a breadth-first maze route per net (nets with more sinks first), each sink
// joined to the net's tree by the shortest path over nodes no other net uses; every terminal's port is
// reserved for its own net beforehand. A net whose sink cannot be reached is left unrouted as a whole.
// The same device, options and seed always give the same design.

#include "host/session/h/host_design.h"

#include <cstdint>
#include <memory>
#include <string>

class DEV_DEVICE;

struct DESIGN_GENERATOR_OPTIONS
{
    std::string name = "generated";
    int luts = 32;
    int registers = 32;     // chain and high-fanout register included
    int chain_length = 12;  // registers in the chain
    int high_fanout = 16;   // LUTs the high-fanout register drives
    int max_lut_inputs = 4; // 2..4; a LUT in an ALM with registers reads at most 3
    int alms_per_lab = 2;   // ALMs used in each LAB
    // Above 0: a LUT's inputs and a register's data input come from atoms at most this many LAB tiles away in x
    // and in y (the chain and the high-fanout register keep their own sinks); 0 draws them from the whole design.
    int input_reach = 0;
    int clock_period_ps = 2000;
    // Above 0: a second clock "clk2" of this period clocks every other register outside the chain and the
    // high-fanout register (odd register numbers), so paths cross between the two domains.
    int second_clock_period_ps = 0;
    std::uint64_t seed = 1;
    bool route = true;

    // Structures for the optimiser's algorithms, each off (0) by default so that a design made without them
    // stays as it was. They are added after the design above, in ALMs it leaves free (an ALM holds one of their
    // LUTs, of at most three inputs, and one of their registers), and clocked by "clk" unless said
    // otherwise; their atoms' names start with the prefix given.

    // "hfs<k>": registers each driving the D inputs of `spread_fanout` registers ("hfs<k>_load<j>") in ALMs spread
    // evenly over the free part of the device.
    int spread_fanout_registers = 0;
    int spread_fanout = 16;
    // "deep<k>": a launch register "deep<k>_src" whose paths to two capture registers are unbalanced: one
    // through a chain of `deep_path_depth` LUTs ("deep<k>_lut<j>", ending in "deep<k>_dst"), one through a
    // single LUT ("deep<k>_short", ending in "deep<k>_near").
    int deep_paths = 0;
    int deep_path_depth = 6;
    // "carry<k>": `carry_chain_length` arithmetic LUTs ("carry<k>_bit<j>") joined carry-out to carry-in from a
    // carry-in tied to GND, each reading one register of a launch bank ("carry<k>_in<j>"), the last one's sum
    // output (SUMOUT) captured by "carry<k>_out" at the far end of the free ALMs. The launch bank captures one
    // register ("carry<k>_src"); the arithmetic masks are 0 wherever DATAC is high.
    int carry_chains = 0;
    int carry_chain_length = 16;
    // "xdom<k>": register "xdom<k>_a" (clk) -> LUT -> "xdom<k>_b" on the clock "xclk" of
    // `cross_clock_period_ps` -> LUT -> "xdom<k>_c" (clk): one path each way between the two domains. "xdom<k>_c"
    // drives a buffer LUT ("xdom<k>_c_use") that "xdom<k>_c_next" (clk) captures, in an ALM taken after every
    // other structure's: a synthesised design keeps no register whose Q drives nothing, and the optimisers leave
    // such a register alone.
    int cross_clock_paths = 0;
    int cross_clock_period_ps = 1300;
    // "kelo<k>": register-to-register connections from one end of the free ALMs to the other, long enough for
    // kelo registers on their wires; only on families whose core has kelo sites (else std::invalid_argument).
    int kelo_routes = 0;
    // "wb": the emulation flow's writeback register (instance option ACF_EMULATION_WRITEBACK_REGISTER "ON" on the
    // atom) driving the D inputs of `emulation_writeback_loads` registers ("wb_load<j>") spread like the "hfs" loads.
    int emulation_writeback_loads = 0;
};

struct DESIGN_GENERATOR_RESULT
{
    std::unique_ptr<HOST_DESIGN> design;
    int routable_nets = 0; // nets whose terminals all have LAB ports
    int routed_nets = 0;
};

// Throws std::invalid_argument when the options do not fit the device.
DESIGN_GENERATOR_RESULT generate_design(const DEV_DEVICE& device, const DESIGN_GENERATOR_OPTIONS& options);
