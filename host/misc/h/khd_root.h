#pragma once
// The design hierarchy database: designs, their partitions, and the partition of an instance. A partition
// holds the instances whose hierarchy path starts with its prefix (whole components: "top|u1" holds
// "top|u1|r0" but not "top|u10"); its parent is the partition of the longest prefix above its own, the top
// partition (prefix "", every instance) at the root.

#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;
class HDB_INSTANCE_NAME;

class KHD_PARTITION
{
public:
    KHD_PARTITION(std::string name, std::string prefix, bool partial_reconfiguration);

    const std::string& get_name() const { return m_name; }
    const std::string& get_prefix() const { return m_prefix; }
    bool is_partial_reconfiguration() const { return m_partial_reconfiguration; }
    // Null for the top partition.
    const KHD_PARTITION* get_parent() const { return m_parent; }
    // True when the instance path lies inside the prefix.
    bool holds(const std::string& hpath) const;
    // The partition's atom netlist: the design's whole (flat) netlist for the top partition; the stand-in
    // keeps no netlist of its own for the others (null).
    CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }

private:
    friend class KHD_DESIGN;
    std::string m_name;
    std::string m_prefix;
    bool m_partial_reconfiguration;
    const KHD_PARTITION* m_parent = nullptr;
    CDB_ATOM_NETLIST* m_netlist = nullptr;
};

class KHD_DESIGN
{
public:
    // The top partition ("root", prefix "", holding `netlist`) first, then the given partitions in order.
    KHD_DESIGN(std::vector<KHD_PARTITION> partitions, CDB_ATOM_NETLIST* netlist);

    const std::vector<std::unique_ptr<KHD_PARTITION>>& get_partitions() const { return m_partitions; }
    const KHD_PARTITION& get_top_partition() const { return *m_partitions.front(); }
    // The innermost partition holding the instance (the top partition at least).
    const KHD_PARTITION* get_partition(const HDB_INSTANCE_NAME* instance) const;

private:
    const KHD_PARTITION* innermost_holding(const std::string& hpath, const KHD_PARTITION* except) const;
    std::vector<std::unique_ptr<KHD_PARTITION>> m_partitions;
};

class KHD_ROOT
{
public:
    KHD_ROOT(std::unique_ptr<KHD_DESIGN> design, std::string name)
        : m_design(std::move(design)), m_name(std::move(name))
    {
    }

    // The session's hierarchy root; null without a loaded design.
    static KHD_ROOT* get();
    // The design of a name; the stand-in has one design, named "". Null for any other name.
    const KHD_DESIGN* get_design(const std::string& name) const;
    // Whether the hierarchy database reports the partition as a partial-reconfiguration partition.
    bool is_pr_partition(const KHD_PARTITION* partition) const;
    // The design root's name: the loaded design's name.
    const std::string& get_name() const { return m_name; }
    // Where the project's files go, put before a file name: empty, the working directory being the
    // project directory.
    std::string get_path_prefix() const { return ""; }

private:
    std::unique_ptr<KHD_DESIGN> m_design;
    std::string m_name;
};
