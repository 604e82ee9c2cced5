/*
 * Collects hints as text lines in two lists: pending ones, which can still be dropped, and
 * validated ones. Most reports append a pending line; validate_pending_hint_inversions moves those
 * lines to the validated list, while clear_pending_info discards them. Some events skip the
 * pending stage and are written to the validated list directly. The lists have no locking here, so
 * concurrent callers must synchronize themselves.
 */
#include "host/fitcc/h/rtm_fv_hint_manager.h"

#include "host/core/h/cfg.h"
#include "host/netlist/h/cdb_atom_node.h"

namespace FITTER::FFV
{

namespace
{

std::string atom_text(const CDB_ATOM_NODE* atom)
{
    // A dash stands for a null atom, so the line keeps its number of fields.
    return atom ? std::to_string(atom->get_id()) : std::string("-");
}

std::string oterm_text(const CDB_ATOM_OTERM* oterm)
{
    // Node id 12 with port type 3 gives "12.3"; a terminal without a node gives "-.3", and a null
    // terminal just "-".
    return oterm ? atom_text(oterm->get_my_node()) + "." + std::to_string(oterm->get_port_type()) : std::string("-");
}

} // namespace

std::shared_ptr<RTM_FV_HINT_MANAGER> RTM_FV_HINT_MANAGER::get_instance()
{
    // Initialized once, on the first call, even with several threads; the static pointer keeps the
    // manager alive after callers release theirs.
    static const std::shared_ptr<RTM_FV_HINT_MANAGER> instance(new RTM_FV_HINT_MANAGER());
    return instance;
}

// The setting is read once, when the singleton is built, so later configuration changes do not
// reach m_enabled.
RTM_FV_HINT_MANAGER::RTM_FV_HINT_MANAGER() : m_enabled(cfg_is_on("rtm_fv_hints", false))
{
}

void RTM_FV_HINT_MANAGER::add_pending(std::string line)
{
    m_pending.push_back(std::move(line));
}

void RTM_FV_HINT_MANAGER::clear_pending_info()
{
    m_pending.clear();
}

void RTM_FV_HINT_MANAGER::make_pending_hint_inversion(const std::string& instance_name)
{
    add_pending("inversion " + instance_name);
}

void RTM_FV_HINT_MANAGER::make_pending_fwd_move(const std::string& register_name, bool flag)
{
    // The flag becomes a trailing digit: register r1 with true gives "fwd_move r1 1".
    add_pending("fwd_move " + register_name + (flag ? " 1" : " 0"));
}

void RTM_FV_HINT_MANAGER::make_pending_bwd_move(const std::string& register_name, const std::string& golden_name)
{
    add_pending("bwd_move " + register_name + " " + golden_name);
}

void RTM_FV_HINT_MANAGER::add_pending_merge_driver(const CDB_ATOM_NODE* lut)
{
    add_pending("merge_driver " + atom_text(lut));
}

void RTM_FV_HINT_MANAGER::update_demux_ff_driver(const CDB_ATOM_OTERM* output, const CDB_ATOM_OTERM* driver)
{
    add_pending("demux_ff_driver " + oterm_text(output) + " " + oterm_text(driver));
}

void RTM_FV_HINT_MANAGER::add_rtm_created_reg_name(const std::string& register_name)
{
    // Bypasses the pending list, so clear_pending_info cannot remove this record; only reset does.
    m_validated.push_back("created_reg " + register_name);
}

void RTM_FV_HINT_MANAGER::update_demux_ff_orig_name(const CDB_ATOM_NODE* reg, const std::string& name)
{
    add_pending("demux_ff_orig_name " + atom_text(reg) + " " + name);
}

void RTM_FV_HINT_MANAGER::update_merged_demux_ff_driver(int hint_id, const CDB_ATOM_NODE* fanin_lut,
                                                        const CDB_ATOM_NODE* merged)
{
    add_pending("merged_demux_ff_driver " + std::to_string(hint_id) + " " + atom_text(fanin_lut) + " " +
                atom_text(merged));
}

void RTM_FV_HINT_MANAGER::inv_demux_ff_driver(const CDB_ATOM_OTERM* output, const CDB_ATOM_OTERM* driver)
{
    // Reported by the end-of-run clean-up, which no undo follows.
    m_validated.push_back("inv_demux_ff_driver " + oterm_text(output) + " " + oterm_text(driver));
}

void RTM_FV_HINT_MANAGER::validate_pending_rtm_luts()
{
    // Appends a marker only; pending lines stay where they are.
    m_validated.push_back("validate_luts");
}

void RTM_FV_HINT_MANAGER::validate_hint_with_key(const CDB_ATOM_OTERM* key)
{
    m_validated.push_back("validate_key " + oterm_text(key));
}

void RTM_FV_HINT_MANAGER::validate_pending_hint_inversions()
{
    // Moves every pending line, not just inversions, and keeps their order after the lines already
    // validated.
    for (std::string& line : m_pending)
        m_validated.push_back(std::move(line));
    // The moved-from strings still occupy the vector; without this clear the next validation would
    // append them again.
    m_pending.clear();
}

void RTM_FV_HINT_MANAGER::commit_demux_ffs()
{
    m_validated.push_back("commit_demux_ffs");
}

void RTM_FV_HINT_MANAGER::reset()
{
    // Unlike clear_pending_info, this also forgets the validated lines.
    m_pending.clear();
    m_validated.clear();
}

} // namespace FITTER::FFV
