#pragma once
// Assignments of the hierarchy database: (kind, variable, string value) made to an instance by a source
// component of the instance's namespace. The stand-in has one namespace, its own root, whose one source
// component keeps the assignments in creation order for the life of the process (tests clear them).

#include <bitset>
#include <memory>
#include <string>
#include <vector>

class HDB_INSTANCE_NAME;

struct HDB_CREATE_ASGN_INFO
{
    int kind = 0;
    int variable = 0;
    const HDB_INSTANCE_NAME* instance = nullptr;
    std::string string_value;
};

class HDB_ASSIGNMENT
{
public:
    HDB_ASSIGNMENT(int kind, int variable, std::string instance_path, std::string value)
        : m_kind(kind), m_variable(variable), m_instance_path(std::move(instance_path)), m_value(std::move(value))
    {
    }
    int get_kind() const { return m_kind; }
    int get_variable() const { return m_variable; }
    const std::string& get_instance_path() const { return m_instance_path; }
    const std::string& get_string_value() const { return m_value; }
    // Flags 0 to 31.
    void set_flag(int flag) { m_flags.set(static_cast<std::size_t>(flag)); }
    bool test_flag(int flag) const { return m_flags.test(static_cast<std::size_t>(flag)); }

private:
    int m_kind;
    int m_variable;
    std::string m_instance_path;
    std::string m_value;
    std::bitset<32> m_flags;
};

class HDB_SOURCE_COMPONENT
{
public:
    // The new assignment; null when the record names no instance.
    HDB_ASSIGNMENT* create_assignment(const HDB_CREATE_ASGN_INFO& info);
    const std::vector<std::unique_ptr<HDB_ASSIGNMENT>>& get_assignments() const { return m_assignments; }
    void clear_assignments() { m_assignments.clear(); }

private:
    std::vector<std::unique_ptr<HDB_ASSIGNMENT>> m_assignments;
};

class HDB_NAMESPACE
{
public:
    // The namespace every instance name belongs to.
    static HDB_NAMESPACE* design_namespace();
    HDB_NAMESPACE* get_root() { return this; }
    HDB_SOURCE_COMPONENT* get_source_component() { return &m_source_component; }

private:
    HDB_SOURCE_COMPONENT m_source_component;
};
