#pragma once
// What register retiming remembers of a failed forward or backward move at a LUT, kept per atom in the
// attributes "Forward Retime Failure Info" and "Backward Retime Failure Info". Retiming gives the two
// integers and the flag their meaning; the attributes only store and print them.

#include <climits>
#include <ostream>

struct RTM_LUT_INFO
{
    int first = INT_MAX;
    int second = INT_MAX;
    bool flag = false;
    bool move_failed = false;
};

// "Move Failed!" for a failed move, otherwise "{ first, second, flag as 1 or 0 }"; either ends with its own
// line break.
inline std::ostream& operator<<(std::ostream& out, const RTM_LUT_INFO& info)
{
    if (info.move_failed)
        return out << "Move Failed!\n";
    return out << "{ " << info.first << ", " << info.second << ", " << (info.flag ? 1 : 0) << " }\n";
}
