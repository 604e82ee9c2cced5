#pragma once
// A float bounding box that grows point by point; empty (count 0) until the first point.

struct FENRO_FLOAT_BBOX
{
    float max_x = 0.0f;
    float max_y = 0.0f;
    float min_x = 0.0f;
    float min_y = 0.0f;
    int count = 0;

    void add(float x, float y)
    {
        if (count == 0)
        {
            max_x = min_x = x;
            max_y = min_y = y;
        }
        else
        {
            max_x = x > max_x ? x : max_x;
            max_y = y > max_y ? y : max_y;
            min_x = x < min_x ? x : min_x;
            min_y = y < min_y ? y : min_y;
        }
        ++count;
    }
    // Bounds inclusive.
    bool contains(float x, float y) const { return min_x <= x && x <= max_x && min_y <= y && y <= max_y; }
    bool contains(const FENRO_FLOAT_BBOX& other) const
    {
        return contains(other.min_x, other.min_y) && contains(other.max_x, other.max_y);
    }
};
