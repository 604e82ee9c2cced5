// The delay-model data file is shared by every run in a folder: it is replaced whole, never rewritten in place.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/timing/h/dem_lookahead_file.h"
#include "tests/support/scratch_dir.h"

namespace {
// Only the grid size and the number of identical wire types vary, so different arguments give
// contents that can be told apart.
DEM_FILE_CONTENT grid_of(std::int32_t nx, std::size_t wire_types)
{
    DEM_FILE_CONTENT content;
    content.nx = nx;
    content.ny = nx;
    content.wire_types.resize(wire_types, DEM_FILE_WIRE_TYPE{"H4", "RIGHT", 4, false, {}, {}, 0, {}});
    return content;
}

// Reads from the current position to the end, and gives an empty string if nothing is left.
std::string whole_stream(std::istream& in)
{
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DemFileWrite, AReaderOfTheEarlierFileKeepsItWholeWhileANewOneIsWritten)
{
    const TEST_SUPPORT::SCRATCH_DIR dir("dem_write");
    const std::string path = dir.file("pti_dem_lookahead.dat");
    const DEM_FILE_CONTENT earlier = grid_of(3, 4);
    write_dem_lookahead_file(earlier, path);
    // Opened before the second write but read after it, so a rewrite in place would show here. On
    // POSIX systems an open handle stays with its file even when another takes over the name.
    std::ifstream reader(path, std::ios::binary);  // another run, reading the file
    write_dem_lookahead_file(grid_of(5, 1), path);
    EXPECT_EQ(whole_stream(reader), encode_dem_lookahead_file(earlier));
    // A new open goes by the name and must find the later content.
    std::ifstream later(path, std::ios::binary);
    EXPECT_EQ(whole_stream(later), encode_dem_lookahead_file(grid_of(5, 1)));
}

TEST(DemFileWrite, RunsWritingAtOnceAllSucceedAndLeaveOneWholeFile)
{
    const TEST_SUPPORT::SCRATCH_DIR dir("dem_write");
    const std::string path = dir.file("pti_dem_lookahead.dat");
    // Even runs write the first content and odd runs the second, so two threads compete for each.
    // A mixture of both would equal neither.
    const std::string contents[] = {encode_dem_lookahead_file(grid_of(3, 40)),
                                    encode_dem_lookahead_file(grid_of(7, 1))};
    std::vector<std::thread> runs;
    // Each thread counts in its own slot, so no lock is needed as long as the vector is not
    // resized.
    std::vector<int> failures(4, 0);
    // The run number is captured by value because the loop variable changes while the threads are
    // working.
    for (int run = 0; run < 4; ++run)
        runs.emplace_back([&, run] {
            for (int write = 0; write < 50; ++write) {
                // An exception that leaves a thread's function ends the whole process, so it is
                // counted here instead.
                try {
                    write_dem_lookahead_file(grid_of(run % 2 == 0 ? 3 : 7, run % 2 == 0 ? 40 : 1), path);
                } catch (const std::exception&) {
                    ++failures[run];
                }
            }
        });
    // Joining first makes the counts and the file final before they are read.
    for (std::thread& run : runs) run.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    std::ifstream in(path, std::ios::binary);
    const std::string written = whole_stream(in);
    EXPECT_TRUE(written == contents[0] || written == contents[1]) << written.size() << " bytes";
    // Nothing but the file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}
}  // namespace
