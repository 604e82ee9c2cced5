#pragma once
// What kind of rapid recompile the current fitter run is. All false unless a test or the driver sets them.

class RAPID_RECOMPILE_OP
{
public:
    // The run is a rapid-recompile placement fix-up of the optimiser.
    static bool is_recompile_place_fixup_fenro();
    static void set_recompile_place_fixup_fenro(bool on);
};
