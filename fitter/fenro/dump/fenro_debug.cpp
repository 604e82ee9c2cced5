// The debug dump exports. Each builds its file's text first and writes it whole, so that a file that cannot
// be written changes nothing. The design context comes from the host (the fitter environment's chip
// entry, the timing accessories), so the dumps also work between optimiser calls; the skew-value dump
// also needs the call's design and edit layer.

#include "fitter/fenro/h/fenro_debug.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/h/fenro_verilog.h"
#include "host/core/h/fio.h"
#include "host/core/h/host_input_error.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/cut_atom_dumper.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/dbcm_bundle.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdb_valid_slot_range.h"
#include "host/timing/h/tdc_accessories.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace
{
// File counters of the numbered dumps, for the life of the loaded library.
int s_cdb_routing_count = 0;
// This counter and the next two are incremented before use, so their first file carries number 1,
// while the routing counter above is incremented after use and starts at 000.
int s_clock_skews_count = 0;
int s_tdb_graph_count = 0;
unsigned s_u2b2_count = 0;

constexpr const char* SKEW_VALUES_FILE = "fenro_dump_skew_values.txt";

// Writes a dump file whole; false (with a warning naming the file and the reason) when it cannot.
bool write_dump_file(const std::string& name, const std::string& text)
{
    return host_write_text_file_or_warn("FENRO", name, text, "debug dump");
}

// Null when there is no fitter environment, so callers need only one test for a missing chip
// entry.
CDB_CHIP_DB_ENTRY* chip_db_entry()
{
    const FITCC_ENV* env = FITCC_ENV::get_env();
    return env != nullptr ? env->get_chip_db_entry() : nullptr;
}

// Null when the timing accessories are absent. The edge and skew dumps then still write a file,
// but with no lines in it.
TDB_NETLIST* timing_netlist()
{
    const TDC_ACCESSORIES* accessories = tdc_get_accessories();
    return accessories != nullptr ? accessories->get_tdb_netlist() : nullptr;
}

// Gives missing nodes a printable name, so callers can pass an edge's end without testing it.
std::string node_name(const TDB_NODE* node)
{
    return node != nullptr ? node->get_string_name(0) : "NIL";
}

// The clock inputs of a memory or DSP block: connected, used as a clock port and global, in terminal order.
std::vector<const CDB_ATOM_ITERM*> block_clock_inputs(const CDB_ATOM_NODE* atom)
{
    std::vector<const CDB_ATOM_ITERM*> inputs;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        if (iterm->is_connected(false) &&
            (iterm->is_used_as(DB_IPORT_CLK) || iterm->is_used_as(DB_IPORT_BLOCK_CLK0) ||
             iterm->is_used_as(DB_IPORT_BLOCK_CLK1)) &&
            iterm->is_global())
            inputs.push_back(iterm);
    return inputs;
}

std::string skew_values_text(const CDB_ATOM_NETLIST& netlist, const FENRO_DESIGN& design,
                             const LCHIP_KELO_MANAGER* kelo_manager)
{
    std::string text;
    for (const CDB_ATOM_NODE* atom : netlist.nodes())
    {
        // Registers and memory or DSP blocks are the only atoms listed, and they get their clock
        // inputs in different ways: a register has at most one, a block can have several.
        const bool is_block = atom->is_lutram() || atom->is_ram_block() || atom->is_mac();
        if (!atom->is_ff() && !is_block)
            continue;
        std::vector<const CDB_ATOM_ITERM*> inputs;
        if (atom->is_ff())
        {
            if (const CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_IPORT_CLK, 0))
                inputs.push_back(clock);
        }
        else
            inputs = block_clock_inputs(atom);
        for (const CDB_ATOM_ITERM* iterm : inputs)
        {
            int index = 0;
            // A register's index belongs to the atom, while a block's is looked up for each clock
            // input. Without a kelo manager a block's index stays 0, so blocks produce no lines.
            if (atom->is_ff())
                index = cdb_clock_skew_step(*atom);
            else if (kelo_manager != nullptr)
                index = kelo_manager->get_routed_rowclock_delay(iterm);
            // This must come before the cast to unsigned below, where -1 would print as a very
            // large index.
            if (index < 0)
                FENRO_INTERNAL_ERROR("row_clk_skew >= 0");
            // Inputs with no skew are left out, so an atom missing from the file has index 0 or no
            // qualifying clock input.
            if (index == 0)
                continue;
            text += FENRO::safe_sprintf("clock-name:%s, node-ID:%d, skew-index:%u, cell_mode:%s\n",
                                        design.get_iterm_name(iterm), atom->get_id(), static_cast<unsigned>(index),
                                        fenro_cell_mode_name(design.ComputeCellMode(atom)));
        }
    }
    return text;
}
} // namespace

// Uses the given path with no number added, so repeated calls with one path address the same file.
// A missing chip entry or netlist is reported and nothing is written.
void fenro_dump_atom_netlist(const char* path)
{
    const CDB_CHIP_DB_ENTRY* chip = chip_db_entry();
    if (chip == nullptr)
    {
        fenro_debug_printf("Cannot get CHIP_DB");
        return;
    }
    if (chip->get_atom_netlist() == nullptr)
    {
        fenro_debug_printf("Cannot get ATOM_NETLIST");
        return;
    }
    CUT_ATOM_DUMPER(chip).dump_atom_netlist(FIO_PATH(path), chip->get_atom_netlist(), true, true);
}

void fenro_dump_cdb_routing()
{
    const CDB_CHIP_DB_ENTRY* chip = chip_db_entry();
    const CDB_RE_ROUTING* routing = chip != nullptr ? chip->get_routing() : nullptr;
    // Returning before the name is built means that a call without routing uses up no file number.
    if (routing == nullptr)
        return;
    const std::string name = FENRO::safe_sprintf("fenro_cdb_routing_%03d.txt", s_cdb_routing_count++);
    fenro_debug_printf("Dumping CDB routing %s", name);
    std::ostringstream text;
    routing->debug_dump(text);
    write_dump_file(name, text.str());
}

void fenro_dump_clock_skews()
{
    // The number is taken before the timing netlist is looked up, so it advances even when the
    // text stays empty or the write fails.
    const std::string name = FENRO::safe_sprintf("fenro_dump_clock_skews_%d.txt", ++s_clock_skews_count);
    std::string text;
    if (const TDB_NETLIST* tdb = timing_netlist())
        for (const TDB_NODE& node : make_valid_slot_range(tdb->get_node_store(), 0, tdb->get_node_bound()))
        {
            // Nodes with none of the keeper mask's bits set are skipped together with their clock
            // edges.
            if ((node.get_flags() & TDB_NODE_KEEPER_MASK) == 0)
                continue;
            for (const TDB_EDGE* edge : node.get_clock_edges())
            {
                const std::array<int, 4> delays = edge->get_4_delays();
                // The four values are printed in stored order: max rise, min rise, max fall, min
                // fall. The edge lines of the graph dump use another order.
                text += FENRO::safe_sprintf("EDGE %d  Skews: %d %d %d %d  %s\n", edge->get_id(), delays[0], delays[1],
                                            delays[2], delays[3], node_name(edge->get_src_node()));
            }
        }
    if (write_dump_file(name, text))
        fenro_debug_printf("Wrote file %s", name);
}

void fenro_dump_skew_values()
{
    std::string text;
    const CDB_CHIP_DB_ENTRY* chip = chip_db_entry();
    const CDB_ATOM_NETLIST* netlist = chip != nullptr ? chip->get_atom_netlist() : nullptr;
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const FENRO_AMU* amu = FENRO_AMU::Get();
    // All three contexts are needed to build the text. If one is missing, the file is still
    // written, without lines, under the same fixed name.
    if (netlist != nullptr && design != nullptr && amu != nullptr)
        text = skew_values_text(*netlist, *design, amu->get_kelo_manager());
    write_dump_file(SKEW_VALUES_FILE, text);
}

void fenro_dump_tdb_graph()
{
    const std::string name = FENRO::safe_sprintf("fenro_dump_tdb_graph_%d.txt", ++s_tdb_graph_count);
    std::string text;
    // Each line comes from fenro_timing_edge_line, so a change to that format also changes this
    // dump.
    if (const TDB_NETLIST* tdb = timing_netlist())
        for (const TDB_EDGE& edge : make_valid_slot_range(tdb->get_edge_store(), 0, tdb->get_edge_bound()))
            text += fenro_timing_edge_line(edge) + "\n";
    if (write_dump_file(name, text))
        fenro_debug_printf("Wrote file %s", name);
}

void fenro_dump_u2b2_mapping(unsigned flags)
{
    const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    if (bundle == nullptr)
        return;
    const U2B2_PORT_MAP_DB* port_maps = bundle->get_port_map_db();
    const DEV_DEVICE* device = bundle->get_device();
    // One number is taken per call and shared by both files, so flags of 3 on the first call
    // writes a top-level and a timing file that both end in 001. The number also advances when
    // neither bit is set.
    const unsigned number = ++s_u2b2_count;
    if ((flags & 1U) != 0)
    {
        fenro_debug_printf("Dumping u2b2 TOP LEVEL port mapping");
        port_maps->debug_dump(FENRO::safe_sprintf("fenro_u2b2_top_level_%03u.txt", number).c_str(),
                              U2B2_PORT_MAP_TYPE_ROUTING, device);
    }
    if ((flags & 2U) != 0)
    {
        fenro_debug_printf("Dumping u2b2 TIMING port mapping");
        port_maps->debug_dump(FENRO::safe_sprintf("fenro_u2b2_timing_%03u.txt", number).c_str(),
                              U2B2_PORT_MAP_TYPE_TIMING, device);
    }
}

// The atom is the only seed of the module, and depth sets how far the dump reaches around it. The
// atom's id fills the argument where fenro_write_verify_dump passes its running count, so dumps
// are told apart by atom and not by call. Does nothing for a null atom or without a current
// design.
void fenro_dump_verilog(CDB_ATOM_NODE* atom, unsigned depth, const char* suffix)
{
    if (atom == nullptr || FENRO_DESIGN::Get() == nullptr)
        return;
    FENRO_VERILOG dump({atom}, static_cast<int>(depth), atom->get_id(), -1, nullptr);
    dump.write_module(suffix, "dbg", nullptr);
}

void fenro_dump_tdb_routing()
{
}

// Formats one edge for the graph dump, tolerating a missing node at either end: its id prints as
// -1 and its name as NIL.
std::string fenro_timing_edge_line(const TDB_EDGE& edge)
{
    const TDB_NODE* source = edge.get_src_node();
    const TDB_NODE* destination = edge.get_dst_node();
    const std::array<int, 4> delays = edge.get_4_delays();
    // A source node that exists but has no incoming edges is shown as dangling instead of by its
    // name.
    const std::string source_name =
        source != nullptr && source->fanin_edges_size() == 0 ? std::string("(dangling)") : node_name(source);
    // Delays are regrouped as both maxima and then both minima, so stored values {900, 700, 850,
    // 650} print as 900 850 700 650.
    return FENRO::safe_sprintf("EDGE %-3d  delay: %d %d %d %d   (%d -> %d)  (%s -> %s)", edge.get_id(), delays[0],
                               delays[2], delays[1], delays[3], source != nullptr ? source->get_id() : -1,
                               destination != nullptr ? destination->get_id() : -1, source_name,
                               node_name(destination));
}

// Reduces four delays to the one farthest from zero, keeping its sign: {120, 100, 110, 90} gives
// 120 and {-30, -50, -40, -45} gives -50. If the values lie on both sides of zero, as in {20, -5,
// 10, 0}, no single skew describes them and the result is 0.
int fenro_clock_edge_skew(const std::array<int, 4>& delays)
{
    const int hi = *std::max_element(delays.begin(), delays.end());
    const int lo = *std::min_element(delays.begin(), delays.end());
    if (hi > 0 && lo < 0)
        return 0;
    return std::abs(hi) > std::abs(lo) ? hi : lo;
}

// Prints one line per clock edge, so a register with several edges gives several lines and one
// with none prints nothing.
void FENRO_TDB_API::show_flop_clock_skew(const CDB_ATOM_NODE* atom) const
{
    for (const TDB_EDGE* edge : get_register_clock_edges(atom))
        fenro_debug_printf("Clock %s: skew %d", node_name(edge->get_src_node()),
                           fenro_clock_edge_skew(edge->get_4_delays()));
}
