// The end of a plan's skew work: the commit of the chosen settings and the dump of the final ones.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_host_queries.h"
#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_row_clock_access.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_skew_calibration.h"
#include "fitter/fenro/h/fenro_skew_opt.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/fio.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/netlist/h/db_port_types.h"

#include <cstdio>
#include <string>

namespace
{
// A fenro_debug_timing_gap_limit of exactly this value makes CommitSkews return before it touches
// settings or timing.
constexpr int GAP_LIMIT_NO_COMMIT = -999;
} // namespace

void FENRO_SKEW_OPT::CommitSkews()
{
    // The discrete flow writes each kept step into the register's setting as it goes (through the connection
    // manager on the routed design), so the commit only has to bring timing onto the written settings. The
    // ideal flow's skews exist only on the clock edges and are always turned into settings.
    const bool ideal = fenro_ideal_clk_skew_flow();
    if (fenro_settings().fenro_debug_timing_gap_limit == GAP_LIMIT_NO_COMMIT || (m_incr_flow && !ideal))
        return;
    // Skew mode brackets both the writing of the settings and the timing update. The update comes
    // after CommitIdealSkews so that it works on the settings just written.
    m_tdb_api->set_skew_mode(true);
    if (ideal)
        CommitIdealSkews();
    m_tdb_api->full_timing_update();
    m_tdb_api->set_skew_mode(false);
}

// Turns the skew values held in m_clock_values into device settings in two passes. Plain registers
// are set during the walk over the netlist; DIM_FF registers and the skew blocks that are not
// registers are only gathered there, and their inputs move to another row clock afterwards.
void FENRO_SKEW_OPT::CommitIdealSkews()
{
    // The edges can be restored ahead of the walk because the values are read from m_clock_values
    // and not from the edges.
    FENRO_SKEW_IDEAL_EDGES::shared().RestoreSavedEdges(*m_tdb_api, SkewableClockEdges());
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // Entry i of row_clocked belongs to entry i of row_settings. A block may add several pairs,
    // one for each of its clock inputs that has a setting.
    std::vector<CDB_ATOM_ITERM*> row_clocked;
    std::vector<int> row_settings;
    std::vector<CDB_ATOM_ITERM*> inputs;
    for (CDB_ATOM_NODE* node : m_design->get_atom_netlist()->nodes())
    {
        const bool is_register = node->is_ff();
        if (!is_register && !(m_ram_dsp_row_clock_opt && IsSkewBlock(*node)))
            continue;
        inputs.clear();
        if (is_register)
        {
            if (CDB_ATOM_ITERM* clock = node->get_input_term_by_type(DB_IPORT_CLK))
                inputs.push_back(clock);
        }
        else
            CollectClockInputs(node, inputs);
        for (CDB_ATOM_ITERM* input : inputs)
        {
            if (!m_clock_values.HasClockSkewValue(input))
                continue;
            const int mode = m_clock_values.GetCellMode(input, *m_design, m_value_context);
            const bool row_clock = !is_register || mode == DIM_FF;
            const int setting = FENRO_SKEW_TABLES::CommittedSetting(m_clock_values.GetClockSkewValue(input), row_clock,
                                                                    m_tables.is_four_skew(mode));
            // Setting 0 carries no delay, so there is nothing to write or move.
            if (setting == 0)
                continue;
            if (row_clock)
            {
                row_clocked.push_back(input);
                row_settings.push_back(setting);
            }
            else
                SetFlopSkewValue(amu, node, setting);
        }
    }
    // Changes left pending by the register settings are implemented first, so that the clock
    // reroute and the row clock moves below start from a settled connection state.
    if (m_tdb_api->has_vcm_pending_changes())
        amu.implement_vcm_changes(nullptr);
    m_tdb_api->reroute_kelo_clocks();
    m_tdb_api->set_track_changed_flops(false);
    m_tdb_api->reset_changed_flop_window();
    const FENRO_ROW_CLOCK_ACCESS access(*m_tdb_api, &amu, m_incr_flow);
    const FENRO_ROW_CLOCK_MOVE_SCOPE move{access, *m_design, m_delays,
                                          fenro_skew_mode() == FENRO_SKEW_MODE_INCREMENTAL};
    // Both containers live across the whole loop, so each move is handed the same ones as the
    // moves before it.
    FENRO_MOVED_INPUT_SET moved;
    std::vector<CDB_ATOM_ITERM*> changed;
    // A failed move is only logged: the loop goes on with the next input, so a commit can end with
    // some row clocks left at their old delay.
    for (std::size_t i = 0; i < row_clocked.size(); ++i)
        if (!m_row_clock_regions.MoveToDelayedRowClock(row_clocked[i], nullptr, moved, changed, row_settings[i], move))
            fenro_msg_debug(1, "Row clock of %s keeps its delay: no row clock of setting %d could take it",
                            m_design->get_iterm_name(row_clocked[i]).c_str(), row_settings[i]);
    // The moves can leave connection changes of their own, which have to be in place before
    // CommitSkews updates timing.
    if (m_tdb_api->has_vcm_pending_changes())
        amu.implement_vcm_changes(nullptr);
}

// Reports the setting stored on each register, not the value in m_clock_values, so it shows what
// has really been written. Blocks that are not registers are left out.
void FENRO_SKEW_OPT::DumpSkewValues()
{
    if (!fenro_settings().fenro_skew_flop_value_debug)
        return;
    std::FILE* file = FIO_FILE_SYSTEM::fopen("fenro_dump_skew_values.txt", "w");
    // Without the file the whole dump is dropped, including the netlist statistics and the log
    // lines.
    if (file == nullptr)
    {
        fenro_msg_debug(1, "%s", "Could not open fenro_dump_skew_values.txt for writing");
        return;
    }
    fenro_netlist_statistics(true, fenro_skew_mode() != FENRO_SKEW_MODE_RACAD_REMOVED);
    for (const CDB_ATOM_NODE* reg : m_design->get_atom_netlist()->nodes())
    {
        if (!reg->is_ff())
            continue;
        // Logged ahead of the filter below, so registers without skew show up here too.
        fenro_msg_debug(3, "Seq_Node ID = %d", static_cast<int>(reg->get_id()));
        const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_IPORT_CLK);
        const int index = cdb_clock_skew_step(*reg);
        // Index 0 is the unskewed setting, and a register without a clock terminal has no clock
        // name to print.
        if (clock == nullptr || index == 0)
            continue;
        const int mode = m_design->ComputeCellMode(reg);
        // The device's delay of the written setting: the global kind loads only the ideal step tables.
        const int value =
            FENRO_SKEW_TABLES::DeviceSettingDelay(static_cast<unsigned>(index), false, m_tables.is_four_skew(mode));
        const std::string name_line = FENRO::safe_sprintf(
            "clock-name:%s, flop-ID:%d", m_design->get_iterm_name(clock).c_str(), static_cast<int>(reg->get_id()));
        const std::string value_line =
            FENRO::safe_sprintf("skew-value:%u,  real_value:%d,  cell-mode:%s", static_cast<unsigned>(index), value,
                                fenro_cell_mode_name(mode));
        fenro_msg_debug(1, "%s", name_line.c_str());
        fenro_msg_debug(1, "%s", value_line.c_str());
        // The file receives the same two lines per register as the log.
        std::fprintf(file, "%s\n%s\n", name_line.c_str(), value_line.c_str());
    }
    std::fclose(file);
}
