#pragma once
// Hierarchical instance name of an atom: components joined by '|' ("top|u1|r0").

#include <string>

class HDB_INSTANCE_NAME
{
public:
    explicit HDB_INSTANCE_NAME(std::string hpath) : m_hpath(std::move(hpath)) {}

    // The whole path; format 0 is the only format of the stand-in.
    const std::string& get_hpath_to_root() const { return m_hpath; }
    // The last path component.
    std::string get_short_hpath(int format = 0) const;

private:
    std::string m_hpath;
};
