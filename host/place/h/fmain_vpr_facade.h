#pragma once
// The placer facade of the fitter and the environment that hands it out.

#include <array>
#include <map>
#include <utility>

class CDB_ATOM_NODE;
class FMAIN_LAB_MANAGER;

// What the placer keeps of one atom beyond its location (its packing slot and legalisation hint).
struct FMAIN_ATOM_PLACER_DATA
{
    int slot = -1;
    int hint = -1;
    friend bool operator==(const FMAIN_ATOM_PLACER_DATA&, const FMAIN_ATOM_PLACER_DATA&) = default;
};

// A LUT arc's delays in seconds, per edge (0..3; 0 and 2 rise, 1 and 3 fall) and point (0 fast, 1 slow).
using FMAIN_LUT_ARC_DELAYS = std::array<std::array<float, 2>, 4>;

class FMAIN_VPR_FACADE
{
public:
    explicit FMAIN_VPR_FACADE(FMAIN_LAB_MANAGER* lab_manager) : m_lab_manager(lab_manager) {}

    FMAIN_LAB_MANAGER* get_lab_manager() const;

    // The placer's own data of an atom. Rebuilding an atom's timing may drop it, so editors that rebuild save
    // it before and restore it after.
    bool has_placer_data(const CDB_ATOM_NODE* atom) const { return m_placer_data.contains(atom); }
    FMAIN_ATOM_PLACER_DATA save_placer_data(const CDB_ATOM_NODE* atom) const;
    void restore_placer_data(const CDB_ATOM_NODE* atom, const FMAIN_ATOM_PLACER_DATA& data);

    // The placer's delays of the arc from LUT data input `lut_input` (0..5) to the LUT output `output`: the
    // arc set for it, else the current device's timing model; zeros without a device or for another input.
    FMAIN_LUT_ARC_DELAYS get_lut_delays(int lut_input, int output) const;
    // Tests: the placer's delays of one arc.
    void set_lut_delays(int lut_input, int output, const FMAIN_LUT_ARC_DELAYS& delays)
    {
        m_lut_delays[{lut_input, output}] = delays;
    }

private:
    FMAIN_LAB_MANAGER* m_lab_manager;
    std::map<const CDB_ATOM_NODE*, FMAIN_ATOM_PLACER_DATA> m_placer_data;
    std::map<std::pair<int, int>, FMAIN_LUT_ARC_DELAYS> m_lut_delays;
};

struct FMAIN_ENV
{
    // The session's placer facade; null without a loaded design.
    static FMAIN_VPR_FACADE* get_vpr_facade();
};
