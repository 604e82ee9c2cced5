/*
 * Covers path handling, file system calls and file streams, using scratch directories for real
 * files. The path checks compare text results, while the others create, open, reopen and remove
 * files and look at return codes or stream state. Failures are expected as non-zero codes, null
 * pointers or a failed stream.
 */
#include "host/core/h/fio.h"
#include "host/core/h/velmar_fstream.h"
#include "host_core_fixture.h"

namespace {

TEST(FioPath, PartsAndRelativePaths)
{
    const FIO_PATH path("project/mifs", "fenro_created_mif_0.mif");
    EXPECT_EQ(path.directory(), "project/mifs");
    EXPECT_EQ(path.filename(), "fenro_created_mif_0.mif");
    EXPECT_EQ(path.fullpath(), (std::filesystem::current_path() / "project/mifs/fenro_created_mif_0.mif").string());
    EXPECT_EQ(path.get_relative_to(std::filesystem::current_path().string()), "project/mifs/fenro_created_mif_0.mif");
    // The base is taken as a directory: one step up from /a/x reaches /a, and b/c.txt follows from
    // there.
    EXPECT_EQ(FIO_PATH("/a/b/c.txt").get_relative_to("/a/x"), "../b/c.txt");
    EXPECT_EQ(FIO_PATH("plain.v").directory(), "");
    EXPECT_EQ(fio_get_unc_full_path("/a/./b/../c"), "/a/c");
}

TEST(FioFileSystem, DirectoriesFilesAndRemoval)
{
    SCRATCH_DIR dir;
    const std::string vdump = dir.file("vdump");
    EXPECT_FALSE(FIO_FILE_SYSTEM::exists(vdump.c_str()));
    EXPECT_EQ(FIO_FILE_SYSTEM::mkdir(vdump.c_str()), 0);
    EXPECT_EQ(FIO_FILE_SYSTEM::mkdir(vdump.c_str()), 0);  // an existing directory is a success
    EXPECT_TRUE(osi_exists(vdump.c_str()));

    const std::string file = dir.write("taken", "x");
    // A plain file already holding the name is a failure, unlike an existing directory.
    EXPECT_NE(FIO_FILE_SYSTEM::mkdir(file.c_str()), 0);

    std::FILE* written = FIO_FILE_SYSTEM::fopen(dir.file("dump.txt").c_str(), "w");
    ASSERT_NE(written, nullptr);
    std::fclose(written);
    EXPECT_EQ(FIO_FILE_SYSTEM::fopen(dir.file("absent/x.txt").c_str(), "r"), nullptr);

    EXPECT_EQ(osi_native_remove(dir.file("dump.txt").c_str()), 0);
    EXPECT_FALSE(osi_exists(dir.file("dump.txt").c_str()));
    // Removing the same file twice must report failure the second time, since it is already gone.
    EXPECT_NE(osi_native_remove(dir.file("dump.txt").c_str()), 0);
}

TEST(VelmarStreams, OpenWriteReadAndFailure)
{
    SCRATCH_DIR dir;
    const std::string name = dir.file("index.txt");
    velmar_ofstream out;
    out.open(name.c_str(), std::ios::out | std::ios::trunc, VELMAR_SH_DENYNO);
    ASSERT_TRUE(out.is_open());
    out << "index_cookie:0\n";

    // Opening again keeps the open file and the stream's good state.
    out.open(dir.file("other.txt"), std::ios::out, VELMAR_SH_DENYNO);
    EXPECT_TRUE(out.good());
    EXPECT_FALSE(osi_exists(dir.file("other.txt").c_str()));
    // Closing writes out the buffered line, which the input stream below must be able to read.
    out.close();

    velmar_ifstream in(name, std::ios::in, VELMAR_SH_DENYNO);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "index_cookie:0");

    // The parent directories do not exist, so the open fails; the stream's state tells the caller.
    velmar_ofstream failed(dir.file("no/such/dir/file.txt"));
    EXPECT_TRUE(failed.fail());
    EXPECT_FALSE(failed.is_open());
}

}  // namespace
