// The model's lookahead terms read from tables give what the model's own queries give, converted, everywhere:
// on and off the grid, for wires of every direction and for non-wire nodes, with and without long wires, and toward a
// target resolved once as toward one given by its tile.

#include <vector>

#include "device_graph_support.h"
#include "fitter/tarvon/common/tarvon_dem_file_reader.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_dem_terms.h"
#include "host/device/h/dev_device.h"
#include "host/timing/h/pti_dem.h"

namespace TARVON_COST_TEST {
namespace {

using namespace TARVON;

class PTI_DEM_TERMS_TEST : public DEVICE_COST_TEST {};

TEST_F(PTI_DEM_TERMS_TEST, tables_give_what_the_model_gives)
{
    open_device("tiny52", {});
    const DEVICE_DESCRIPTION& description = session().get_device()->get_description();
    const PTI_DEM& model = *PTI_DEM::get_instance(nullptr, 0);
    const PTI_DEM_TERMS terms(model, description.nx, description.ny);
    const int nx = description.nx;
    const int ny = description.ny;

    PTI_DEM::IC_DELAY average_seconds;
    model.get_avg_lab_line_and_leim_delay(average_seconds);
    const MINMAX_DELAY average = ic_delay_to_minmax(average_seconds.delays);

    // Every wire element the device has, in every direction, and the generic element with the non-wire code.
    struct KIND {
        DEV_ELEMENT_ENUM element;
        int direction;
    };
    std::vector<KIND> kinds{{DEV_ELEMENT_GENERIC, 9}};
    for (const DEVICE_WIRE_DESCRIPTION& wire : description.wires)
        for (const int direction :
             {DEV_DIRECTION_LEFT, DEV_DIRECTION_RIGHT, DEV_DIRECTION_UP, DEV_DIRECTION_DOWN, DEV_DIRECTION_INVALID})
            kinds.push_back({wire.element, direction});
    // The grid's corners, edges and middle, and tiles one beyond each edge.
    std::vector<std::pair<int, int>> tiles;
    for (const int x : {-1, 0, 1, nx / 2, nx - 2, nx - 1, nx})
        for (const int y : {-1, 0, ny / 2, ny - 1, ny}) tiles.emplace_back(x, y);

    int answered_wires = 0;
    int off_grid = 0;
    // `target` the terms' resolution of `to`, made once for every source, as the lookahead's estimates use it.
    const auto check = [&](const KIND& kind, bool long_wires, std::pair<int, int> from, std::pair<int, int> to,
                           const PTI_DEM_TERMS::TARGET& target) {
        const auto [x, y] = from;
        const auto [xi, yi] = to;
        PTI_DEM::IC_DELAY seconds;
        const bool answered = model.get_xy_delay(seconds, x, y, xi, yi, long_wires, kind.element, kind.direction);
        const MINMAX_DELAY plain = ic_delay_to_minmax(seconds.delays);
        MINMAX_DELAY wire = plain;
        if (answered) {
            wire = plain - average;
            for (std::int64_t* f : {&wire.min_rise, &wire.min_fall, &wire.max_rise, &wire.max_fall})
                if (*f < 1) *f = 0;
        }
        ++(answered ? answered_wires : off_grid);
        SCOPED_TRACE(testing::Message() << "element " << kind.element << " direction " << kind.direction << " long "
                                        << long_wires << " from (" << x << ", " << y << ") to (" << xi << ", " << yi
                                        << ")");
        EXPECT_EQ(terms.estimate(x, y, target, kind.element, kind.direction), plain);
        EXPECT_EQ(terms.wire_estimate(x, y, target, kind.element, kind.direction), wire);
    };
    for (const KIND& kind : kinds)
        for (const bool long_wires : {false, true})
            for (const auto& to : tiles) {
                const PTI_DEM_TERMS::TARGET target = terms.resolve_target(to.first, to.second, long_wires);
                for (const auto& from : tiles) check(kind, long_wires, from, to, target);
            }
    EXPECT_GT(answered_wires, 0);
    EXPECT_GT(off_grid, 0);

    int crossings = 0;
    for (int x = -2; x <= nx + 1; ++x)
        for (int xi = -2; xi <= nx + 1; ++xi) {
            PTI_DEM::IC_DELAY seconds;
            const MINMAX_DELAY expected =
                model.get_io_column_delay(seconds, x, xi) ? ic_delay_to_minmax(seconds.delays) : MINMAX_DELAY::zero();
            crossings += expected != MINMAX_DELAY::zero() ? 1 : 0;
            ASSERT_EQ(terms.io_column(x, terms.resolve_target(xi, 0, true)), expected)
                << "x " << x << " target x " << xi;
        }
    EXPECT_GT(crossings, 0) << "the device crosses no I/O column";
}

}  // namespace
}  // namespace TARVON_COST_TEST
