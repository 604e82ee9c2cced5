#pragma once
// What kind of rapid recompile the current fitter run is. All false unless a test or the driver sets them.

class A2C_DIRECTIVES;

class RAPID_RECOMPILE_OP
{
public:
    // The run is a rapid-recompile placement fix-up of the optimiser.
    static bool is_recompile_place_fixup_fenro();
    static void set_recompile_place_fixup_fenro(bool on);
    // The run is a rapid-recompile placement fix-up flow, or a hold fix-up flow.
    static bool is_recompile_place_fixup_flow();
    static void set_recompile_place_fixup_flow(bool on);
    static bool is_recompile_hold_fixup_flow();
    static void set_recompile_hold_fixup_flow(bool on);
    // Routing preservation of placement locations: the stand-in takes every placed location (>= 0) as a
    // candidate until it is vetoed; the vetoes last until cleared.
    static bool is_candidate_for_routing_preservation(int location);
    static void set_veto_routing_preservation(int location);
    static bool is_routing_preservation_vetoed(int location);
    static void clear_routing_preservation_vetoes();
    // The atom-to-cell directives of the previous compile; null unless set (the caller keeps them alive).
    static const A2C_DIRECTIVES* get_previous_a2c_directives();
    static void set_previous_a2c_directives(const A2C_DIRECTIVES* directives);
    // Any of the three post-route fix-up kinds (asked in the order above, stopping at the first).
    static bool is_post_route_fixup_flow();
};
