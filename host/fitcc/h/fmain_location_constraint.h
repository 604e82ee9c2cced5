#pragma once
// Location constraints of atoms: a locked box from one constraint source, or membership of a region.

// Source kinds of locked boxes: the location-constraint assignments, and the clock regions the optimiser
// infers after routing.
constexpr int FMAIN_CONSTRAINT_SOURCE_LOCKED_ASSIGNMENT = 14;
constexpr int FMAIN_CONSTRAINT_SOURCE_CLOCK_REGION = 15;

// An inclusive box; all -1 when there is no constraint.
struct FMAIN_LOCKED_CONSTRAINT
{
    int m_x_min = -1;
    int m_y_min = -1;
    int m_x_max = -1;
    int m_y_max = -1;

    bool has_constraint() const { return m_x_min >= 0; }
};

class FMAIN_LOCATION_CONSTRAINT
{
public:
    FMAIN_LOCATION_CONSTRAINT() = default;
    static FMAIN_LOCATION_CONSTRAINT locked(const FMAIN_LOCKED_CONSTRAINT& box,
                                            int source_kind = FMAIN_CONSTRAINT_SOURCE_LOCKED_ASSIGNMENT);
    static FMAIN_LOCATION_CONSTRAINT in_region(int region_index);

    // The locked box when `source_kind` is the constraint's source; no constraint for any other source.
    FMAIN_LOCKED_CONSTRAINT get_locked_constraint(int source_kind) const;
    // Index in the region list, -1 when the atom is in no region.
    int get_region_index() const { return m_region_index; }
    bool is_empty() const { return !m_box.has_constraint() && m_region_index < 0; }

private:
    FMAIN_LOCKED_CONSTRAINT m_box;
    int m_source_kind = FMAIN_CONSTRAINT_SOURCE_LOCKED_ASSIGNMENT;
    int m_region_index = -1;
};
