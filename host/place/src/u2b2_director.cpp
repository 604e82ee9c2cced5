/*
 * Notes which atoms a run covers: work gathers their ids from the chip's netlist and stores them,
 * with a count of completed runs, in one process-wide log. The static accessors read that log, and
 * reset_runs puts it back to zero runs and no atoms.
 */
#include "host/place/h/u2b2_director.h"

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_chip_db_entry.h"

#include <mutex>

namespace
{
struct RUN_LOG
{
    std::mutex mutex;
    int runs = 0;
    std::vector<std::uint32_t> last_atoms;
};

RUN_LOG& run_log()
{
    static RUN_LOG log;
    return log;
}
} // namespace

bool U2B2_DIRECTOR::work(CDB_CHIP_DB_ENTRY* chip, const U2B2_DIRECTOR_ARGS& args, bool /*final_run*/)
{
    const CDB_ATOM_NETLIST* netlist = chip != nullptr ? chip->get_atom_netlist() : nullptr;
    if (netlist == nullptr)
        return false;
    std::vector<std::uint32_t> mapped;
    if (args.m_incremental)
    {
        // Ids that no longer name an atom are dropped: members 3 and 9 with no atom 9 log just 3.
        for (const unsigned id : args.get_incremental_atoms().members())
            if (netlist->get_atom_by_id(id) != nullptr)
                mapped.push_back(id);
    }
    else
        for (const CDB_ATOM_NODE* atom : netlist->nodes())
            mapped.push_back(atom->get_id());
    // The list is built before locking, so the mutex is held just for the update.
    RUN_LOG& log = run_log();
    const std::lock_guard lock(log.mutex);
    ++log.runs;
    log.last_atoms = std::move(mapped);
    return true;
}

int U2B2_DIRECTOR::run_count()
{
    RUN_LOG& log = run_log();
    const std::lock_guard lock(log.mutex);
    return log.runs;
}

const std::vector<std::uint32_t>& U2B2_DIRECTOR::last_run_atoms()
{
    return run_log().last_atoms;
}

void U2B2_DIRECTOR::reset_runs()
{
    RUN_LOG& log = run_log();
    const std::lock_guard lock(log.mutex);
    log.runs = 0;
    log.last_atoms.clear();
}
