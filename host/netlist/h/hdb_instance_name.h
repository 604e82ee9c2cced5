#pragma once
// Hierarchical instance name of an atom: components joined by '|' ("top|u1|r0").

#include <string>

class HDB_NAMESPACE;

class HDB_INSTANCE_NAME
{
public:
    explicit HDB_INSTANCE_NAME(std::string hpath) : m_hpath(std::move(hpath)) {}

    // The whole path; format 0 is the only format of the stand-in.
    const std::string& get_hpath_to_root() const { return m_hpath; }
    // The last path component.
    std::string get_short_hpath(int format = 0) const;
    // Number of path components ("top|u1" is 2; the root "" is 0); scope 1, the only scope of the stand-in.
    int get_hierarchy_depth(int scope = 1) const;
    // The enclosing instance ("top|u1" of "top|u1|r0"); the root is its own parent.
    HDB_INSTANCE_NAME get_parent_instance() const;
    // The namespace the name belongs to (the stand-in has one).
    HDB_NAMESPACE* get_namespace() const;

    friend bool operator==(const HDB_INSTANCE_NAME&, const HDB_INSTANCE_NAME&) = default;

private:
    std::string m_hpath;
};
