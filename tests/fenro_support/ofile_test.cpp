/*
 * Checks the output file class that picks a free path, opens it for writing and closes it when the
 * object goes out of scope. It creates the directory if needed, tries the plain name and then the
 * suffixes _0, _1 and so on, and reports to a channel if one is given. Paths longer than 127
 * characters and directories that cannot be made end in an internal error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fitter/fenro/h/fenro_msg_channel.h"
#include "fitter/fenro/h/fenro_ofile.h"
#include "tests/fenro_support/fenro_support_fixture.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Each test works in a scratch directory of its own, as the working directory.
class OFILE_TEST : public FENRO_SUPPORT_TEST {
protected:
    void SetUp() override
    {
        FENRO_SUPPORT_TEST::SetUp();
        m_previous = fs::current_path();
        fs::current_path(m_scratch.path());
    }
    void TearDown() override
    {
        // The working directory belongs to the whole process; without this step later tests would
        // run in this test's scratch directory.
        fs::current_path(m_previous);
        FENRO_SUPPORT_TEST::TearDown();
    }

    std::vector<std::string> channel_lines() const
    {
        std::vector<std::string> lines;
        for (const MSG_RECORD& record : debug_records("FENRO::Verify")) lines.push_back(record.text);
        return lines;
    }

private:
    TEST_SUPPORT::SCRATCH_DIR m_scratch;
    fs::path m_previous;
};

TEST_F(OFILE_TEST, CreatesTheDirectoryAndNumbersTakenNames)
{
    msg_set_tag_level("FENRO::Verify", 2);
    const FENRO_MSG_CHANNEL channel("Verify");
    // The channel's probe message is discarded so that channel_lines() returns just the file
    // messages.
    msg_clear_captured();
    {
        FENRO_OFILE first("vdump", "x", "v", &channel);
        EXPECT_EQ(first.path(), "vdump/x.v");
        first.file() << "module x;";
        // The first file is still open here, and locals are destroyed in reverse order, so x_0.v
        // is reported closed before x.v. The third file has no channel and leaves no lines.
        FENRO_OFILE second("vdump", "x", "v", &channel);
        EXPECT_EQ(second.path(), "vdump/x_0.v");
        FENRO_OFILE third("vdump", "x", "v", nullptr);
        EXPECT_EQ(third.path(), "vdump/x_1.v");
    }
    EXPECT_EQ(TEST_SUPPORT::read_text_file("vdump/x.v"), "module x;");
    EXPECT_EQ(channel_lines(), (std::vector<std::string>{"Created Directory: vdump", "Opened file vdump/x.v for write.",
                                                         "Opened file vdump/x_0.v for write.",
                                                         "Closed file vdump/x_0.v.", "Closed file vdump/x.v."}));
}

TEST_F(OFILE_TEST, WithoutADirectoryTheNameIsRelativeToTheWorkingDirectory)
{
    {
        FENRO_OFILE file(nullptr, "echo", "txt", nullptr);
        EXPECT_EQ(file.path(), "echo.txt");
    }
    // The earlier object is gone, but its file remains on disk and still takes the name.
    FENRO_OFILE again(nullptr, "echo", "txt", nullptr);
    EXPECT_EQ(again.path(), "echo_0.txt");
    EXPECT_TRUE(fs::exists("echo.txt"));
}

TEST_F(OFILE_TEST, PathsUpTo127CharactersAreAccepted)
{
    const std::string directory = "d";
    // 127 - 1 - 1 - 2 leaves 123 letters; with two characters for d/ and two for .v the path has
    // exactly 127.
    const std::string base(127 - directory.size() - 1 - 2, 'b');  // d/<base>.v
    {
        FENRO_OFILE file(directory.c_str(), base.c_str(), "v", nullptr);
        EXPECT_EQ(file.path().size(), 127u);
    }
    // The numbered candidate d/<base>_0.v would be 129 characters.
    TEST_SUPPORT::expect_internal_error([&] { FENRO_OFILE file(directory.c_str(), base.c_str(), "v", nullptr); },
                                        "num_chars < BUF_SIZE", "FENRO");
    // One letter more gives 128 characters, the shortest path that is refused.
    const std::string longer = base + "b";
    TEST_SUPPORT::expect_internal_error([&] { FENRO_OFILE file(directory.c_str(), longer.c_str(), "v", nullptr); },
                                        "num_chars < BUF_SIZE", "FENRO");
}

TEST_F(OFILE_TEST, DirectoryNameTakenByAPlainFileIsAnInternalError)
{
    {
        // An empty extension still gets its dot, so this file is named "vdump." and the directory
        // below must be spelt the same way to clash.
        FENRO_OFILE plain(nullptr, "vdump", "", nullptr);
    }
    const std::string taken = "vdump.";
    TEST_SUPPORT::expect_internal_error([&] { FENRO_OFILE file(taken.c_str(), "x", "v", nullptr); },
                                        "Cannot create directory vdump..", "FENRO");
    TEST_SUPPORT::expect_internal_error([&] { FENRO_OFILE file("vdump./sub", "x", "v", nullptr); },
                                        "Cannot create directory vdump./sub.", "FENRO");
}

}  // namespace
