/*
 * Builds a location constraint from either a box with its source kind or a region index, leaving
 * the other members at their defaults.
 */
#include "host/fitcc/h/fmain_location_constraint.h"

FMAIN_LOCATION_CONSTRAINT FMAIN_LOCATION_CONSTRAINT::locked(const FMAIN_LOCKED_CONSTRAINT& box, int source_kind)
{
    FMAIN_LOCATION_CONSTRAINT constraint;
    constraint.m_box = box;
    constraint.m_source_kind = source_kind;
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
    // The box goes only to a caller naming the kind it was stored under; a mismatch yields a
    // default-constructed constraint, not an error.
    return source_kind == m_source_kind ? m_box : FMAIN_LOCKED_CONSTRAINT{};
}
