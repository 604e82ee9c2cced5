#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kcore/h/ktl_internal_error.h"

// A rows x columns table in one contiguous row-major vector: element (r, c) sits at r * columns + c.
template <class T>
class KTL_2D_ARRAY {
public:
    KTL_2D_ARRAY() = default;
    KTL_2D_ARRAY(std::int32_t num_rows, std::int32_t num_cols, const T& value = T())
    {
        KTL_ASSERT(num_rows >= 0 && num_cols >= 0, "TARVON");
        m_num_rows = num_rows;
        m_num_cols = num_cols;
        m_elements.assign(static_cast<std::size_t>(num_rows) * static_cast<std::size_t>(num_cols), value);
    }

    std::int32_t num_rows() const { return m_num_rows; }
    std::int32_t num_cols() const { return m_num_cols; }

    // The first element of row `r`; [r][c] reads element (r, c).
    T* operator[](std::int32_t r) { return m_elements.data() + index(r, 0); }
    const T* operator[](std::int32_t r) const { return m_elements.data() + index(r, 0); }

    T& at(std::int32_t r, std::int32_t c) { return m_elements[index(r, c)]; }
    const T& at(std::int32_t r, std::int32_t c) const { return m_elements[index(r, c)]; }

    std::vector<T>& elements() { return m_elements; }
    const std::vector<T>& elements() const { return m_elements; }

private:
    std::size_t index(std::int32_t r, std::int32_t c) const
    {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(m_num_cols) + static_cast<std::size_t>(c);
    }

    std::int32_t m_num_rows = 0;
    std::int32_t m_num_cols = 0;
    std::vector<T> m_elements;
};
