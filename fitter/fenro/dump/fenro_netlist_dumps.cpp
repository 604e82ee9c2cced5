/*
 * Writes the netlist to a file either as an atom dump or as Verilog. The verification entry joins
 * the root's name and a tag, then passes the result to the Verilog writer function, which puts the
 * path prefix in front.
 */
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_verilog_dumps.h"
#include "host/core/h/fio.h"
#include "host/misc/h/khd_root.h"
#include "host/netlist/h/cut_atom_dumper.h"
#include "host/netlist/h/vlgo_netlist_writer.h"

#include <string>

void FENRO_DESIGN::dump_atom_netlist(const char* file_name) const
{
    fenro_debug_printf("Dumping atom netlist to file - %s", file_name);
    CUT_ATOM_DUMPER(m_chip_db_entry).dump_atom_netlist(FIO_PATH(file_name), m_atom_netlist, true, true);
}

void dump_verilog_netlist(const char* name)
{
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root != nullptr ? root->get_design("") : nullptr;
    // Without a root or a design, nothing is logged or written.
    if (design == nullptr)
        return;
    // The parts are joined as they are, so a prefix "out/" and a name "top_a" give "out/top_a".
    const std::string path = root->get_path_prefix() + name;
    fenro_debug_printf("Dumping Verilog to file - %s", path);
    VLGO_NETLIST_WRITER::write(design->get_top_partition().get_netlist(), "FENRO_VERILOG", FIO_PATH(path), false);
}

void fenro_dump_verification_verilog(const char* tag)
{
    const KHD_ROOT* root = KHD_ROOT::get();
    if (root != nullptr)
        dump_verilog_netlist((root->get_name() + tag).c_str());
}
