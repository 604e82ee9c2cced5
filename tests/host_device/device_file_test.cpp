/*
 * Checks how a device text becomes a description and how bad input is refused. Good texts are
 * compared field by field with the parsed result. Bad ones must raise DEVICE_FILE_ERROR with an
 * exact message, from the parser where the text alone shows the fault and from the generator where
 * the built device is needed to see it.
 */
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/core/h/cfg.h"

#include "tests/host_device/device_test_support.h"

namespace {

const std::string MINIMAL = "device t\nfamily 52\ngrid 3 2\nwire 273 len 4 axis h tracks 2 kelo_every 0\n";

TEST(DeviceFile, ReadsEveryRecordOfAnExample)
{
    // A shipped example is read from disk, so this covers the file path as well as the parser.
    DEVICE_DESCRIPTION description = read_device_file(example_device_path("tiny29"));
    EXPECT_EQ(description.name, "tiny29");
    EXPECT_EQ(description.family, 29);
    EXPECT_EQ(description.base_family, 29);
    EXPECT_EQ(description.device_enum, 2901);
    EXPECT_EQ(description.nx, 12);
    EXPECT_EQ(description.ny, 10);
    EXPECT_EQ(description.column_kind(0), DEVICE_COLUMN_KIND::IO);
    EXPECT_EQ(description.column_kind(1), DEVICE_COLUMN_KIND::LAB);
    EXPECT_EQ(description.column_kind(9), DEVICE_COLUMN_KIND::MLAB);
    ASSERT_EQ(description.wires.size(), 9u);
    EXPECT_EQ(description.wires[1].element, 273);
    EXPECT_EQ(description.wires[1].length, 4);
    EXPECT_EQ(description.wires[1].tracks, 8);
    EXPECT_EQ(description.wires[1].kelo_every, 3);
    EXPECT_EQ(description.element_delays.at(273).base_ps, 60);
    EXPECT_EQ(description.element_delays.at(273).per_tile_ps, 30);
    EXPECT_DOUBLE_EQ(description.corner_scales.fast, 0.62);
}

// The wire must belong to the base family, not just to the named one: family 28 is given wire 273
// from base 29, and family 67 gets wire 272 from base 44.
TEST(DeviceFile, FamilyPresetsGiveTheBase)
{
    EXPECT_EQ(parse_device_text("device t\nfamily 28\ngrid 3 2\nwire 273 len 4 axis h tracks 2 kelo_every 0\n", "t")
                  .base_family,
              29);
    EXPECT_EQ(parse_device_text("device t\nfamily 67\ngrid 3 2\nwire 272 len 3 axis h tracks 2 kelo_every 0\n", "t")
                  .base_family,
              44);
}

// One rejected input with its full expected message.
struct BAD_TEXT {
    std::string text;
    std::string expected;  // the whole message, file and line included
};

TEST(DeviceFile, RejectsBadTextWithFileLineAndReason)
{
    // Many texts are incomplete, which shows that a bad line is reported before missing records
    // are looked for. Faults of the text as a whole, such as no grid or no wires, carry the file
    // name without a line number. In the column case the range 2-5 starts inside a three-column
    // grid, and the message names its end, 5.
    const BAD_TEXT cases[] = {
        {MINIMAL + "wyre 273\n", "bad.dev:5: unknown record 'wyre'"},
        {"grid 3 x\n", "bad.dev:1: bad number 'x'"},
        {"grid 0 2\n", "bad.dev:1: value 0 outside 1..1024"},
        {"# comment\ngrid 3 1025\n", "bad.dev:2: value 1025 outside 1..1024"},
        {MINIMAL + "grid 4 4\n", "bad.dev:5: a second 'grid' record (the first is on line 3)"},
        {"device a\ndevice b\n", "bad.dev:2: a second 'device' record (the first is on line 1)"},
        {"family 30\n", "bad.dev:1: family 30 cannot be generated (families 28, 29, 44, 52, 67)"},
        {"family 28 base 44\n", "bad.dev:1: family 28 has base 29, not 44"},
        {"trait 58 maybe\n", "bad.dev:1: expected 'on' or 'off', found 'maybe'"},
        {"wire 273 len 4 axis v tracks 2 kelo_every 0\n", "bad.dev:1: element 273 is not a wire of axis v"},
        {"wire 3238 len 2 axis none tracks 2 kelo_every 0\n",
         "bad.dev:1: a wire without axis has length 0 or 1, not 2"},
        {"wire 273 len 4 axis h tracks 2\n",
         "bad.dev:1: 'wire' expects the form 'wire <enum> len <L> axis h|v|none tracks <t> kelo_every <k>'"},
        {MINIMAL + "wire 273 len 4 axis h tracks 2 kelo_every 0\n", "bad.dev:5: wire 273 listed twice"},
        {"device t\nfamily 52\ngrid 3 2\nwire 274 len 6 axis h tracks 2 kelo_every 0\n",
         "bad.dev:4: element 274 is not a wire of base family 52"},
        {MINIMAL + "column 2-5 io\n", "bad.dev:5: column 5 outside the grid of 3 columns"},
        {MINIMAL + "column 2 rom\n", "bad.dev:5: unknown column kind 'rom'"},
        {MINIMAL + "blacklist 7\n", "bad.dev:5: value 7 outside -2147483648..-2"},
        {MINIMAL + "corner fast 0.6 min 0.8 fall x\n", "bad.dev:5: bad number 'x'"},
        {"family 52\nwire 273 len 4 axis h tracks 2 kelo_every 0\n", "bad.dev: no 'grid' record"},
        {"device t\nfamily 52\ngrid 3 2\n", "bad.dev: no wire types"},
    };
    for (const auto& c : cases) {
        try {
            parse_device_text(c.text, "bad.dev");
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const DEVICE_FILE_ERROR& error) {
            EXPECT_EQ(error.what(), c.expected) << c.text;
        }
    }
}

// A missing file fails on opening, while a directory gets as far as reading; the two messages
// differ so that a user can tell them apart.
TEST(DeviceFile, UnreadableFilesNameThePathAndTheReason)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"no-such-dir/none.dev", "no-such-dir/none.dev: cannot open the device file: No such file or directory"},
        {".", ".: cannot read the device file: Is a directory"},
    };
    for (const auto& c : cases) {
        try {
            read_device_file(c.path);
            ADD_FAILURE() << "accepted: " << c.path;
        } catch (const DEVICE_FILE_ERROR& error) {
            // The expected text is turned into a std::string so that contents are compared, not
            // pointers.
            EXPECT_EQ(error.what(), std::string(c.expected));
        }
    }
}

TEST(DeviceFile, GridBeyondTheMemoryLimitIsRefusedWithTheEstimate)
{
    // Both sides are within the permitted 1..1024, so only the memory estimate can refuse this
    // grid.
    const std::string text = "device big\nfamily 52\ngrid 1024 1024\nwire 273 len 4 axis h tracks 2 kelo_every 0\n";
    const DEVICE_DESCRIPTION description = parse_device_text(MINIMAL, "small.dev");
    const uint64_t small = DEVICE_GENERATOR::estimated_bytes(description);
    EXPECT_GT(small, 0u);
    // One megabyte more than the small device needs: it builds, the large grid does not.
    cfg_set_int_value(DEVICE_MEMORY_LIMIT_KEY, static_cast<int>((small >> 20) + 1));
    EXPECT_NO_THROW(DEVICE_GENERATOR::build(description));
    try {
        parse_device_text(text, "big.dev");
        ADD_FAILURE() << "a 1024 x 1024 grid was accepted";
    } catch (const DEVICE_FILE_ERROR& error) {
        EXPECT_THAT(error.what(), testing::MatchesRegex("big.dev:3: grid 1024 x 1024 needs an estimated [0-9]+ MB, "
                                                        "more than the [0-9]+ MB allowed .*"));
    }
    // Overrides outlast the test, so a limit left in place would make later tests refuse larger
    // devices.
    cfg_clear_overrides();
}

TEST(DeviceFile, GidsOutsideTheBuiltDeviceAreRejectedAtBuild)
{
    // As a 32-bit pattern -2 is 0xFFFFFFFE, and clearing the top bit gives the index. The value
    // lies in the parser's range of -2147483648..-2, so only the build, which knows how many
    // elements exist, can reject it.
    DEVICE_DESCRIPTION description = parse_device_text(MINIMAL + "blacklist -2\n", "t.dev");  // index 0x7FFFFFFE
    EXPECT_THROW(DEVICE_GENERATOR::build(description), DEVICE_FILE_ERROR);
}

}  // namespace
