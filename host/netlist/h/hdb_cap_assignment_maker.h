#pragma once
// Makes instance assignments in the name of a fitter component: one maker per namespace, each assignment
// described by a raw record (variable, value text, target instance path relative to the namespace).

#include <string>

class HDB_ASSIGNMENT;
class HDB_NAMESPACE;

struct HDB_RAW_ASSIGNMENT_DATA
{
    int variable = 0;
    std::string value;
    std::string target;
};

class HDB_CAP_ASSIGNMENT_MAKER
{
public:
    explicit HDB_CAP_ASSIGNMENT_MAKER(HDB_NAMESPACE* name_space) : m_namespace(name_space) {}

    // Processing flags 0 to 31; the stand-in keeps them without acting on them.
    void set_processing_flag(int flag, bool on);
    bool test_processing_flag(int flag) const;
    // The new assignment, kept by the namespace's source component; null for a record without a target.
    HDB_ASSIGNMENT* make(const HDB_RAW_ASSIGNMENT_DATA& data);

private:
    HDB_NAMESPACE* m_namespace;
    unsigned m_processing_flags = 0;
};
