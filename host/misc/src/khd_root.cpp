/*
 * Places instance paths in a tree of partitions, each covering the hierarchy below its path
 * prefix. The design puts a root partition with an empty prefix first, so a lookup by path finds
 * at least that one. The longest matching prefix decides, both for an instance and for a
 * partition's parent.
 */
#include "host/misc/h/khd_root.h"

#include "host/core/h/host_call_log.h"
#include "host/netlist/h/hdb_instance_name.h"

KHD_PARTITION::KHD_PARTITION(std::string name, std::string prefix, bool partial_reconfiguration)
    : m_name(std::move(name)), m_prefix(std::move(prefix)), m_partial_reconfiguration(partial_reconfiguration)
{
}

bool KHD_PARTITION::holds(const std::string& hpath) const
{
    if (m_prefix.empty())
        return true;
    // The prefix must end at a path separator: "a|b" holds "a|b" and "a|b|c" but not "a|bc".
    return hpath.compare(0, m_prefix.size(), m_prefix) == 0 &&
           (hpath.size() == m_prefix.size() || hpath[m_prefix.size()] == '|');
}

KHD_DESIGN::KHD_DESIGN(std::vector<KHD_PARTITION> partitions, CDB_ATOM_NETLIST* netlist)
{
    m_partitions.push_back(std::make_unique<KHD_PARTITION>("root", "", false));
    m_partitions.front()->m_netlist = netlist;
    for (KHD_PARTITION& partition : partitions)
        m_partitions.push_back(std::make_unique<KHD_PARTITION>(std::move(partition)));
    // Parents are linked only once all partitions are stored, so the order given does not matter.
    // The partition itself is excluded because it holds its own prefix. Index 0, the root, is
    // skipped.
    for (std::size_t i = 1; i < m_partitions.size(); ++i)
        m_partitions[i]->m_parent = innermost_holding(m_partitions[i]->m_prefix, m_partitions[i].get());
}

const KHD_PARTITION* KHD_DESIGN::innermost_holding(const std::string& hpath, const KHD_PARTITION* except) const
{
    // On equal prefix lengths the earlier partition wins.
    const KHD_PARTITION* best = nullptr;
    for (const auto& partition : m_partitions)
        if (partition.get() != except && partition->holds(hpath) &&
            (best == nullptr || partition->m_prefix.size() > best->m_prefix.size()))
            best = partition.get();
    return best;
}

const KHD_PARTITION* KHD_DESIGN::get_partition(const HDB_INSTANCE_NAME* instance) const
{
    return innermost_holding(instance->get_hpath_to_root(), nullptr);
}

const KHD_DESIGN* KHD_ROOT::get_design(const std::string& name) const
{
    // Only the empty name selects the design; other names give null.
    return name.empty() ? m_design.get() : nullptr;
}

bool KHD_ROOT::is_pr_partition(const KHD_PARTITION* partition) const
{
    return partition != nullptr && partition->is_partial_reconfiguration();
}
