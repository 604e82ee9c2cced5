#pragma once
// What the incremental skew optimisation needs of a clock-skew core (the greedy or the global kind): one
// run of its register loop, and the mark it leaves when that run took its registers from the incremental
// set. The cores themselves derive from this class.

class FENRO_SKEW_CORE
{
public:
    virtual ~FENRO_SKEW_CORE() = default;

    // One run of the register loop; origin 3 when a skew solution started it, 4 from the post-route
    // costing of a solution. True when a skew was changed.
    virtual bool RunSkewOpt(int origin) = 0;

    bool incr_set_used() const { return m_incr_set_used; }
    void clear_incr_set_used() { m_incr_set_used = false; }

protected:
    FENRO_SKEW_CORE() = default;

    bool m_incr_set_used = false;
};
