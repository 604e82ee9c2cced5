#pragma once
// What register retiming remembers of the last attempt on a LUT in one direction, kept per atom in the
// attributes "Forward Retime Failure Info" and "Backward Retime Failure Info", and the tail of a retiming
// candidate.

#include <climits>
#include <ostream>

struct RTM_LUT_INFO
{
    int margin = INT_MAX;    // the worse side's margin when the attempt was made
    int imbalance = INT_MAX; // the difference of the two sides then
    bool forward = false;    // direction of the attempt
    bool failed = false;     // the attempt ended before its move was finalised

    bool failed_move() const { return failed; }
};

// "Move Failed!" for a failed move, otherwise "{ margin, imbalance, forward as 1 or 0 }"; either ends with its
// own line break.
inline std::ostream& operator<<(std::ostream& out, const RTM_LUT_INFO& info)
{
    if (info.failed)
        return out << "Move Failed!\n";
    return out << "{ " << info.margin << ", " << info.imbalance << ", " << (info.forward ? 1 : 0) << " }\n";
}
