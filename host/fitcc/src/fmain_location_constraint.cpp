#include "host/fitcc/h/fmain_location_constraint.h"

FMAIN_LOCATION_CONSTRAINT FMAIN_LOCATION_CONSTRAINT::locked(const FMAIN_LOCKED_CONSTRAINT& box)
{
    FMAIN_LOCATION_CONSTRAINT constraint;
    constraint.m_box = box;
    return constraint;
}

FMAIN_LOCATION_CONSTRAINT FMAIN_LOCATION_CONSTRAINT::in_region(int region_index)
{
    FMAIN_LOCATION_CONSTRAINT constraint;
    constraint.m_region_index = region_index;
    return constraint;
}

FMAIN_LOCKED_CONSTRAINT FMAIN_LOCATION_CONSTRAINT::get_locked_constraint(int source_kind) const
{
    return source_kind == FMAIN_CONSTRAINT_SOURCE_LOCKED_ASSIGNMENT ? m_box : FMAIN_LOCKED_CONSTRAINT{};
}
