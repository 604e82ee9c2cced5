#pragma once
// The unit tester's process-wide switch: set while the unit tester runs, so that estimates accept
// coordinates it leaves out.

struct FENRO_UNIT
{
    static bool s_is_enabled;
};
