// The delay-model data file: what the stand-in device writes is read back exactly, crafted files exercise
// the layout's corners, and damaged files stop with the loader's failure text after a warning that names
// the file and the offset.

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "device_graph_support.h"
#include "fitter/tarvon/common/tarvon_dem_file_reader.h"
#include "fitter/tarvon/common/tarvon_internal_dem_average_delay_manager.h"
#include "fitter/tarvon/common/tarvon_internal_dem_lookahead.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "host/core/h/msg_capture.h"
#include "host/session/h/host_session.h"
#include "host/timing/h/dem_lookahead_file.h"
#include "tests/support/scratch_dir.h"

namespace TARVON_COST_TEST {
namespace {

using namespace TARVON;

// Failure texts of the two loading stages. The cases below expect the first for damage up to the
// box size, and the second once reading has reached the maps. Failed range checks show their own
// condition instead.
constexpr const char* AVERAGE_LOAD_FAILED = "INTERNAL_DEM_AVERAGE_DELAY_MANAGER::load_dem_wiretype_delays_jw failed!";
constexpr const char* LOOKAHEAD_LOAD_FAILED = "INTERNAL_DEM_LOOKAHEAD_MANAGER::load_dem_lookahead_maps_jw failed!";

// Takes picoseconds, both minima before both maxima. The product is formed in double and then
// narrowed to float, so a value can land just under the whole picosecond and lose one when
// truncated later; expected values should therefore go through converted().
DEM_FILE_DELAY seconds_of_ps(double min_a, double min_b, double max_a, double max_b)
{
    return {static_cast<float>(min_a * 1e-12), static_cast<float>(min_b * 1e-12), static_cast<float>(max_a * 1e-12),
            static_cast<float>(max_b * 1e-12)};
}

DEM_FILE_DELAY seconds_of_ps(double all) { return seconds_of_ps(all, all, all, all); }

// Each test starts with the file the device load produced, and the write helpers replace it under
// the same name. The managers read the file while they are constructed, so a test has to write
// first and build the manager afterwards.
class DEM_DATA_FILE_TEST : public DEVICE_COST_TEST {
protected:
    // The data file is written and read in the test's own directory.
    TEST_SUPPORT::SCRATCH_WORKING_DIR m_working_dir;

    void SetUp() override
    {
        DEVICE_COST_TEST::SetUp();
        // The scratch directory member is constructed before SetUp runs, so the file written by
        // opening the device already lands there.
        open_device("tiny52", {});
    }

    // The content the stand-in device wrote when it was loaded.
    DEM_FILE_CONTENT device_content() { return dem_lookahead_content(*session().get_device()); }

    // A small file for the device's grid: one RIGHT and one LEFT wire of length 4, a box of 5 x 2.
    DEM_FILE_CONTENT small_content()
    {
        DEM_FILE_CONTENT content;
        // The loader compares both sizes with the graph's and stops on a difference, so they are
        // taken from the graph.
        content.nx = graph().get_nx();
        content.ny = graph().get_ny();
        content.delta_average_driver_delay = seconds_of_ps(10);
        content.average_labline_delay = seconds_of_ps(60);
        // A box of 5 x 2 gives maps of 2 x 5 + 1 = 11 by 2 x 2 + 1 = 5, or 55 entries. The map
        // section test computes its offsets from these numbers.
        content.box_qw = 5;
        content.box_qh = 2;
        for (const char* dir : {"RIGHT", "LEFT"}) {
            DEM_FILE_WIRE_TYPE wire;
            wire.dev_enum = "H4";
            wire.dir_enum = dir;
            wire.length = 4;
            wire.is_long = true;
            wire.driver_delay = seconds_of_ps(70);
            wire.full_length_delay = seconds_of_ps(190);
            content.wire_types.push_back(wire);
        }
        return content;
    }

    void write(const DEM_FILE_CONTENT& content) { write_dem_lookahead_file(content, DEM_DATA_FILE_NAME); }

    void write_bytes(const std::string& bytes)
    {
        // Truncation drops the previous file's tail, without which a shortened file would still
        // end in old bytes; binary mode keeps the bytes from being translated.
        std::ofstream out(DEM_DATA_FILE_NAME, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::unique_ptr<INTERNAL_DEM_AVERAGE_DELAY_MANAGER> average_manager()
    {
        return std::make_unique<INTERNAL_DEM_AVERAGE_DELAY_MANAGER>(&graph());
    }
};

TEST_F(DEM_DATA_FILE_TEST, conversion_truncates_toward_zero)
{
    // These are 999.99997, -0.25, 1.5 and -1.5 ps. Rounding would turn the first into 1000, and
    // flooring would turn -0.25 into -1 and -1.5 into -2, so the values tell truncation from both.
    const float seconds[4] = {9.9999997e-10f, -2.5e-13f, 1.5e-12f, -1.5e-12f};
    EXPECT_EQ(ic_delay_to_minmax(seconds), MINMAX_DELAY(999, 0, 1, -1));
}

TEST_F(DEM_DATA_FILE_TEST, direction_names_map_to_codes)
{
    // Matching is exact and case-sensitive, and an unrecognised name shares code 1 with NONE. The
    // last name is 16 characters long and begins with RIGHT, so accepting a prefix would fail
    // here.
    const std::vector<std::pair<std::string, int>> cases = {
        {"UP", 5}, {"DOWN", 4}, {"LEFT", 2}, {"RIGHT", 3}, {"NONE", 1}, {"up", 1}, {"", 1}, {"RIGHTRIGHTRIGHTR", 1}};
    for (const auto& [name, code] : cases) EXPECT_EQ(dem_direction_code(name), code) << name;
}

TEST_F(DEM_DATA_FILE_TEST, device_file_records_read_back)
{
    const DEM_FILE_CONTENT content = device_content();
    ASSERT_FALSE(content.wire_types.empty());
    const auto manager = average_manager();
    EXPECT_EQ(manager->get_delta_average_driver_delay(), converted(content.delta_average_driver_delay));
    EXPECT_EQ(manager->get_average_labline_delay(), converted(content.average_labline_delay));
    // The lookup key is direction code and length, without dev_enum. The loop therefore relies on
    // the device file having no two differing records with the same key, since the later one would
    // replace the earlier.
    for (const DEM_FILE_WIRE_TYPE& wire : content.wire_types) {
        const DEM_WIRE_TYPE* entry = manager->find_wire_type(dem_direction_code(wire.dir_enum), wire.length);
        ASSERT_NE(entry, nullptr) << wire.dev_enum << " " << wire.dir_enum;
        EXPECT_EQ(entry->is_long, wire.is_long);
        EXPECT_EQ(entry->driver_delay, converted(wire.driver_delay));
        EXPECT_EQ(entry->full_length_delay, converted(wire.full_length_delay));
    }

    // Every wire node of the graph finds its type, so the step into it is its driver delay.
    const auto step = find_step(
        graph(), [](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) { return g.is_wire(n); },
        [](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) { return g.is_wire(n); });
    ASSERT_TRUE(step);
    // Graph direction values are cast straight to the file's direction codes, so the two
    // numberings have to agree.
    const DEM_WIRE_TYPE* parent_type =
        manager->find_wire_type(static_cast<int>(graph().get_direction(step->first)), graph().get_length(step->first));
    const DEM_WIRE_TYPE* child_type = manager->find_wire_type(static_cast<int>(graph().get_direction(step->second)),
                                                              graph().get_length(step->second));
    ASSERT_TRUE(parent_type && child_type);
    STEP_ELEMS elems(step->first, step->second);
    ROUTER_STATE state;
    const DELAY_COMPONENTS parts = manager->get_delay_components(elems.child, state);
    // The driver delay was charged when the parent was entered, so leaving it adds just the rest
    // of its length: with a driver of 70 ps and a full length of 190 ps, about 120 ps.
    EXPECT_EQ(parts.first, parent_type->full_length_delay - parent_type->driver_delay);
    EXPECT_EQ(parts.second, child_type->driver_delay);
    EXPECT_EQ(manager->get_delay(elems.child, state), parts.first + parts.second);
    // A route start has no parent part.
    EXPECT_EQ(manager->get_delay_components(elems.parent, state).first, MINMAX_DELAY::zero());
}

TEST_F(DEM_DATA_FILE_TEST, lab_lines_and_unknown_wires_use_the_averages)
{
    DEM_FILE_CONTENT content = small_content();
    // No record can match now, which forces the wire lookups onto the file-wide driver average.
    content.wire_types.clear();
    write(content);
    const auto manager = average_manager();
    const auto wire_into_line = find_step(
        graph(), [](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) { return g.is_wire(n); },
        [](const DYGR_GRAPH_WRAPPER& g, NODE_ID n) { return g.is_lab_line(n); });
    ASSERT_TRUE(wire_into_line);
    EXPECT_EQ(manager->get_node_delay(wire_into_line->second), converted(content.average_labline_delay));
    // Without any wire type every wire is priced with the driver average and no parent part.
    const MINMAX_DELAY driver_average = converted(content.delta_average_driver_delay);
    EXPECT_EQ(driver_average, MINMAX_DELAY(9));  // 10 ps as a single float of seconds truncates to 9
    EXPECT_EQ(manager->get_node_delay(wire_into_line->first), driver_average);
    EXPECT_EQ(manager->get_parent_delay(wire_into_line->first), MINMAX_DELAY::zero());
    EXPECT_EQ(manager->get_parent_delay(wire_into_line->second), MINMAX_DELAY::zero());
    // An invalid node is priced like an unknown wire and does not raise an error.
    EXPECT_EQ(manager->get_node_delay(INVALID_NODE_ID), driver_average);
}

TEST_F(DEM_DATA_FILE_TEST, later_duplicate_wins_and_tapoffs_are_stepped_over)
{
    DEM_FILE_CONTENT content = small_content();
    // Tap-off data makes a record's length vary. With three here and one in the duplicate, a wrong
    // skip would misplace the records that follow and break the lookups below.
    content.wire_types[0].tapoffs = 3;
    DEM_FILE_WIRE_TYPE duplicate = content.wire_types[0];
    duplicate.tapoffs = 1;
    duplicate.is_long = false;
    duplicate.driver_delay = seconds_of_ps(11, 12, 13, 14);
    content.wire_types.push_back(duplicate);
    DEM_FILE_WIRE_TYPE odd = content.wire_types[1];
    odd.dir_enum = "SIDEWAYS";
    odd.length = 7;
    content.wire_types.push_back(odd);
    write(content);

    const auto manager = average_manager();
    const DEM_WIRE_TYPE* right = manager->find_wire_type(3, 4);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->driver_delay, converted(duplicate.driver_delay));
    EXPECT_FALSE(right->is_long);
    ASSERT_NE(manager->find_wire_type(2, 4), nullptr);
    ASSERT_NE(manager->find_wire_type(1, 7), nullptr);
    EXPECT_EQ(manager->find_wire_type(1, 7)->direction, 1);

    // The lookahead keeps every key in file order and the later record's maps.
    const INTERNAL_DEM_LOOKAHEAD_MANAGER lookahead(&graph(), message_manager(), nullptr);
    // Four records give four keys although only three differ: (3, 4), (2, 4), (3, 4) and (1, 7).
    ASSERT_EQ(lookahead.get_wire_type_keys().size(), 4u);
    EXPECT_EQ(lookahead.get_wire_type_keys()[2], (DEM_WIRE_TYPE_KEY{3, 4}));
    EXPECT_EQ(lookahead.find_wire_type(3, 4)->driver_delay, converted(duplicate.driver_delay));
}

TEST_F(DEM_DATA_FILE_TEST, bad_files_stop_with_the_loader_text)
{
    const std::string good = encode_dem_lookahead_file(small_content());
    DEM_FILE_CONTENT other_grid = small_content();
    ++other_grid.nx;
    DEM_FILE_CONTENT taller = small_content();
    ++taller.ny;
    // Patches four bytes in a copy of the good file and leaves its size alone, so that a single
    // field is wrong. The offset must lie at least four bytes before the end, as nothing checks
    // it.
    const auto with_int_at = [&good](std::size_t offset, std::int32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return bytes;
    };
    const auto with_float_at = [&good](std::size_t offset, float value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return bytes;
    };
    constexpr std::size_t first_delay = 9;  // after the version, nx and ny
    // The row flags take one byte per row and the column delays 20 bytes per column, on top of 86
    // fixed bytes. A 10 x 10 grid would give 86 + 10 + 200 = 296.
    const std::size_t count_offset =
        86 + static_cast<std::size_t>(graph().get_ny()) + 20 * static_cast<std::size_t>(graph().get_nx());
    const std::size_t first_record = count_offset + 4;

    struct CASE {
        const char* name;
        std::string bytes;
        const char* text;
    };
    // The two lying sizes pass their range checks, 2000000000 being under INT_MAX, and fail
    // because the file cannot hold that much. An hour is 3.6e15 ps and fits in int64, but is still
    // rejected. The cuts at 60 and 100 are fixed numbers, so they depend on the size of this
    // device's grid to hit the named sections.
    const std::vector<CASE> cases = {
        {"empty", "", AVERAGE_LOAD_FAILED},
        {"ends in nx", good.substr(0, 3), AVERAGE_LOAD_FAILED},
        {"other width", encode_dem_lookahead_file(other_grid), "nx == m_rr_graph->get_nx()"},
        {"other height", encode_dem_lookahead_file(taller), "ny == m_rr_graph->get_ny()"},
        {"ends in the row flags", good.substr(0, 60), "fseek(fp, sizeof(bool) * ny, SEEK_CUR) == 0"},
        {"ends in the column delays", good.substr(0, 100), "fseek(fp, sizeof(PTI_DEM::IC_DELAY) * nx, SEEK_CUR) == 0"},
        {"negative count", with_int_at(count_offset, -1), "num_wiretypes >= 0 && num_wiretypes < INT_MAX"},
        {"lying count", with_int_at(count_offset, 40000000), AVERAGE_LOAD_FAILED},
        {"negative tap-offs", with_int_at(first_record + 32, -5),
         "tapoff_index_size >= 0 && tapoff_index_size < INT_MAX"},
        {"lying tap-offs", with_int_at(first_record + 32, 2000000000), AVERAGE_LOAD_FAILED},
        {"ends in a record", good.substr(0, first_record + 50), AVERAGE_LOAD_FAILED},
        {"delay not a number", with_float_at(first_delay, std::numeric_limits<float>::quiet_NaN()),
         AVERAGE_LOAD_FAILED},
        {"delay beyond int64 picoseconds", with_float_at(first_delay + 12, -1.4e21f), AVERAGE_LOAD_FAILED},
        {"delay of an hour", with_float_at(first_record + 40, 3600.0f), AVERAGE_LOAD_FAILED},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(c.bytes);
        msg_clear_captured();
        TEST_SUPPORT::expect_internal_error([this] { average_manager(); }, c.text, "TARVON");
    }
    // A file too short for its records names the file and where the records start.
    write_bytes(good.substr(0, first_record + 50));
    // Drops what the loop captured; otherwise its warnings could be counted with the single one
    // expected here.
    msg_clear_captured();
    TEST_SUPPORT::internal_error_text([this] { average_manager(); });
    const auto warnings = msg_captured(MSG_KIND::WARNING, "TARVON");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].text.find(std::string(DEM_DATA_FILE_NAME) + ": offset " + std::to_string(count_offset + 4)),
              std::string::npos)
        << warnings[0].text;

    // With the file gone the open itself fails, and the check on the handle stops the load before
    // any reading.
    std::remove(DEM_DATA_FILE_NAME);
    TEST_SUPPORT::expect_internal_error([this] { average_manager(); }, "fp != nullptr", "TARVON");
}

TEST_F(DEM_DATA_FILE_TEST, bad_map_sections_stop_the_lookahead)
{
    const std::string good = encode_dem_lookahead_file(small_content());
    // Counted back from the end: 6 maps of 55 entries at 20 bytes make 6600 bytes, and the two box
    // sizes before them 8 more. Adding a wire type to small_content or changing its box would
    // shift this position.
    const std::size_t box_offset =
        good.size() - 20 * 55 * 6 - 8;  // box 11 x 5 = 55 entries; two placer maps and two per wire type
    const auto with_ints = [&good, box_offset](std::int32_t qw, std::int32_t qh) {
        std::string bytes = good;
        std::memcpy(bytes.data() + box_offset, &qw, 4);
        std::memcpy(bytes.data() + box_offset + 4, &qh, 4);
        return bytes;
    };
    struct CASE {
        const char* name;
        std::string bytes;
        const char* text;
    };
    // A box of 5000 x 5000 means 10001 x 10001 = 100020001 entries, which is under INT_MAX, so it
    // passes the count check and fails for lack of data. With 2000000000 the doubled width alone
    // exceeds 32 bits. Removing 2 bytes touches only the padding of the last entry, and the file
    // is still refused.
    const std::vector<CASE> cases = {
        {"ends before the box", good.substr(0, box_offset + 2), AVERAGE_LOAD_FAILED},
        {"negative width", with_ints(-1, 2), "m_box_qw >= 0 && m_box_qw < INT_MAX"},
        {"negative height", with_ints(5, -3), "m_box_qh >= 0 && m_box_qh < INT_MAX"},
        {"huge box", with_ints(2000000000, 2000000000), "m_entries >= 0 && m_entries < INT_MAX"},
        {"lying box", with_ints(5000, 5000), LOOKAHEAD_LOAD_FAILED},
        {"ends in a placer map", good.substr(0, box_offset + 8 + 30), LOOKAHEAD_LOAD_FAILED},
        {"ends in a router map", good.substr(0, good.size() - 10), LOOKAHEAD_LOAD_FAILED},
        {"ends in an entry's padding", good.substr(0, good.size() - 2), LOOKAHEAD_LOAD_FAILED},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(c.bytes);
        TEST_SUPPORT::expect_internal_error(
            [this] { INTERNAL_DEM_LOOKAHEAD_MANAGER(&graph(), message_manager(), nullptr); }, c.text, "TARVON");
    }
    // The undamaged file must load, which shows that the cases above fail through their damage and
    // not through small_content itself.
    write_bytes(good);
    EXPECT_NO_THROW(INTERNAL_DEM_LOOKAHEAD_MANAGER(&graph(), message_manager(), nullptr));
}

}  // namespace
}  // namespace TARVON_COST_TEST
