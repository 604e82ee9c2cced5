#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fitter/tarvon/common/tarvon_dem_file_reader.h"
#include "fitter/tarvon/h/tarvon_delay.h"
#include "host/timing/h/pti_dem.h"

namespace TARVON {

// The host delay-estimation model's terms of a lookahead estimate, each exactly as a query of the model gives it
// after conversion to picoseconds, but without the conversion per query: the model scales a whole number of slow
// max-rise picoseconds to its corner, so every estimate it can give is converted once, by that number, when the
// terms are built; the I/O-column delay between two x positions of the grid is converted once per pair. Positions
// off the grid and estimates beyond the tables are asked of the model as they come. Read-only after construction.
class PTI_DEM_TERMS {
public:
    // `nx` and `ny` the model's grid.
    PTI_DEM_TERMS(const PTI_DEM& model, int nx, int ny)
        : m_model(&model), m_nx(nx), m_grid_width(static_cast<unsigned>(std::max(nx, 0))),
          m_grid_height(static_cast<unsigned>(std::max(ny, 0)))
    {
        PTI_DEM::IC_DELAY average;
        model.get_avg_lab_line_and_leim_delay(average);
        m_average = converted(average);
        // The farthest tiles of the grid, with long wires or without, give the dearest estimate.
        int dearest = 0;
        for (const bool long_wires : {false, true})
            dearest = std::max(dearest, model.estimate_ps(0, 0, nx - 1, ny - 1, long_wires));
        const int tabulated = std::clamp(dearest + 1, 0, MAX_TABULATED_ESTIMATES);
        m_estimates.reserve(static_cast<std::size_t>(tabulated));
        m_answered_wire_estimates.reserve(static_cast<std::size_t>(tabulated));
        for (int ps = 0; ps < tabulated; ++ps) {
            PTI_DEM::IC_DELAY delay;
            model.get_estimate_delay(delay, ps);
            m_estimates.push_back(converted(delay));
            m_answered_wire_estimates.push_back(wire_estimate(delay, true));
        }
        m_tabulated = static_cast<unsigned>(tabulated);
        if (nx <= 0 || nx > MAX_IO_COLUMN_GRID) return;
        m_io_column_values.push_back(MINMAX_DELAY::zero());
        m_io_column_index.resize(static_cast<std::size_t>(nx) * static_cast<std::size_t>(nx));
        for (int interface_x = 0; interface_x < nx; ++interface_x) {
            for (int x = 0; x < nx; ++x) {
                const MINMAX_DELAY delay = queried_io_column(x, interface_x);
                auto found = std::find(m_io_column_values.begin(), m_io_column_values.end(), delay);
                if (found == m_io_column_values.end()) {
                    if (m_io_column_values.size() == MAX_IO_COLUMN_VALUES) {
                        m_io_column_index.clear();
                        return;
                    }
                    found = m_io_column_values.insert(m_io_column_values.end(), delay);
                }
                m_io_column_index[io_column_slot(x, interface_x)] =
                    static_cast<std::uint16_t>(found - m_io_column_values.begin());
            }
        }
        m_io_table_width = m_grid_width;
    }

    // What the estimates toward one target read of it and of the long-wire choice, worked out once for the many
    // estimates asked toward it. Valid while the terms live.
    struct TARGET {
        int x = 0;  // the target's tile, as given
        int y = 0;
        bool long_wires = false;
        PTI_DEM::TARGET model;
        // The tabulated wire estimates of a driver on the grid: answered only when the target is on it too.
        const MINMAX_DELAY* on_grid_wire_estimates = nullptr;
        // The I/O-column table's row of the target's x; null when the table has none.
        const std::uint16_t* io_column_row = nullptr;
    };
    TARGET resolve_target(int xi, int yi, bool long_wires) const
    {
        TARGET target;
        target.x = xi;
        target.y = yi;
        target.long_wires = long_wires;
        target.model = m_model->resolve_target(xi, yi, long_wires);
        target.on_grid_wire_estimates = (is_on_grid(xi, yi) ? m_answered_wire_estimates : m_estimates).data();
        target.io_column_row = io_column_row(xi);
        return target;
    }

    // The model's estimate from (x, y) to the target for a node of `element` driving in `direction`. Both estimates
    // are inlined into the lookahead that asks them for every priced node; the estimates beyond the tables are not.
    [[gnu::always_inline]] MINMAX_DELAY estimate(int x, int y, const TARGET& target, DEV_ELEMENT_ENUM element,
                                                 int direction) const
    {
        const int ps = m_model->estimate_ps(target.model, x, y, element, direction);
        if (!is_tabulated(ps)) return queried_estimate(x, y, target.x, target.y, target.long_wires, element, direction);
        return m_estimates[static_cast<std::size_t>(ps)];
    }

    // estimate() of a wire's driver tile less the model's average LAB-line and LEIM delay when the model
    // answers (both ends on its grid), every field below 1 ps then 0.
    [[gnu::always_inline]] MINMAX_DELAY wire_estimate(int x, int y, const TARGET& target, DEV_ELEMENT_ENUM element,
                                                      int direction) const
    {
        const int ps = m_model->estimate_ps(target.model, x, y, element, direction);
        if (!is_tabulated(ps))
            return queried_wire_estimate(x, y, target.x, target.y, target.long_wires, element, direction);
        return (is_on_grid(x, y) ? target.on_grid_wire_estimates : m_estimates.data())[ps];
    }

    // The model's delay for the I/O columns between x and the target's x; zero when it has none.
    MINMAX_DELAY io_column(int x, const TARGET& target) const { return io_column(x, target.x, target.io_column_row); }

private:
    static constexpr int MAX_TABULATED_ESTIMATES = 1 << 16;
    // Wider grids ask the model for every I/O-column delay rather than hold a table of nx * nx entries.
    static constexpr int MAX_IO_COLUMN_GRID = 1024;
    // A delay per I/O column crossed gives a few distinct values; a model with more is asked every time.
    static constexpr std::size_t MAX_IO_COLUMN_VALUES = 256;

    static MINMAX_DELAY converted(const PTI_DEM::IC_DELAY& delay) { return ic_delay_to_minmax(delay.delays); }

    // The estimates asked of the model as they come.
    [[gnu::noinline]] MINMAX_DELAY queried_estimate(int x, int y, int xi, int yi, bool long_wires,
                                                    DEV_ELEMENT_ENUM element, int direction) const
    {
        PTI_DEM::IC_DELAY delay;
        m_model->get_xy_delay(delay, x, y, xi, yi, long_wires, element, direction);
        return converted(delay);
    }
    [[gnu::noinline]] MINMAX_DELAY queried_wire_estimate(int x, int y, int xi, int yi, bool long_wires,
                                                         DEV_ELEMENT_ENUM element, int direction) const
    {
        PTI_DEM::IC_DELAY delay;
        const bool answered = m_model->get_xy_delay(delay, x, y, xi, yi, long_wires, element, direction);
        return wire_estimate(delay, answered);
    }

    MINMAX_DELAY wire_estimate(const PTI_DEM::IC_DELAY& delay, bool answered) const
    {
        MINMAX_DELAY result = converted(delay);
        if (answered) {
            result = result - m_average;
            for (std::int64_t* f : {&result.min_rise, &result.min_fall, &result.max_rise, &result.max_fall})
                if (*f < 1) *f = 0;
        }
        return result;
    }

    MINMAX_DELAY queried_io_column(int x, int interface_x) const
    {
        PTI_DEM::IC_DELAY delay;
        return m_model->get_io_column_delay(delay, x, interface_x) ? converted(delay) : MINMAX_DELAY::zero();
    }

    // `row` the table's row of the interface's x, null for none.
    MINMAX_DELAY io_column(int x, int interface_x, const std::uint16_t* row) const
    {
        if (row == nullptr || !is_in_io_table(x)) return queried_io_column(x, interface_x);
        return m_io_column_values[row[x]];
    }
    const std::uint16_t* io_column_row(int interface_x) const
    {
        if (!is_in_io_table(interface_x)) return nullptr;
        return m_io_column_index.data() + io_column_slot(0, interface_x);
    }

    // Each a single compare of the position as unsigned: a negative one reads as huge.
    bool is_tabulated(int ps) const { return static_cast<unsigned>(ps) < m_tabulated; }
    bool is_on_grid(int x, int y) const
    {
        return static_cast<unsigned>(x) < m_grid_width && static_cast<unsigned>(y) < m_grid_height;
    }
    bool is_in_io_table(int x) const { return static_cast<unsigned>(x) < m_io_table_width; }
    std::size_t io_column_slot(int x, int interface_x) const
    {
        return static_cast<std::size_t>(interface_x) * static_cast<std::size_t>(m_nx) + static_cast<std::size_t>(x);
    }

    const PTI_DEM* m_model;
    int m_nx;
    // The grid's columns and rows, none for a negative count.
    unsigned m_grid_width;
    unsigned m_grid_height;
    // The columns of the I/O-column table, none without one.
    unsigned m_io_table_width = 0;
    // How many estimates each table holds.
    unsigned m_tabulated = 0;
    MINMAX_DELAY m_average;
    // By slow max-rise picoseconds: the converted estimate, and a wire's when the model answered.
    std::vector<MINMAX_DELAY> m_estimates;
    std::vector<MINMAX_DELAY> m_answered_wire_estimates;
    // By (interface x, x): an index into the few distinct I/O-column delays.
    std::vector<std::uint16_t> m_io_column_index;
    std::vector<MINMAX_DELAY> m_io_column_values;
};

}  // namespace TARVON
