#pragma once

// How the retimer inverts what the loads of one output see: the loads sorted by how each is inverted, and
// whether the driver side is inverted (then only the listed registers see the inverted value, the other loads
// are inverted back) or left alone (then every load sees it).

#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

struct IRTM_NET_INVERSION
{
    // The loads that are data inputs of registers taking the opposite power-up.
    std::vector<CDB_ATOM_ITERM*> registers;
    // Loads that invert their own input.
    std::vector<CDB_ATOM_ITERM*> invertible;
    // Loads that get an inverting wire-LUT in front of them.
    std::vector<CDB_ATOM_ITERM*> wireluts;
    // The LUT output whose function is inverted, when the driver side is inverted there.
    CDB_ATOM_OTERM* inverted_lut = nullptr;
    // The driver side is inverted: only the listed registers end up seeing the inverted value.
    bool only_registers_inverted = false;
    // The driver side would have to be inverted where it cannot be: nothing may be changed.
    bool impossible = false;
};
