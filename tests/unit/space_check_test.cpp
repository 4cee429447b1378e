// Sizing an installation before the copy: block rounding, replaced files, sparse sources.
#include "engine/space_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

using test_support::TempFolder;
using test_support::WriteFile;

TEST(SpaceCheck, EachFileIsRoundedUpToTheBlockSize)
{
    TempFolder folder;
    WriteFile(folder / "medium/one", std::string(1, 'x'));
    WriteFile(folder / "medium/sub/exact", std::string(4096, 'x'));
    WriteFile(folder / "medium/sub/more", std::string(4097, 'x'));
    WriteFile(folder / "medium/empty", "");
    const TreeListing listing = ListTree(folder / "medium");
    // With 4096-byte blocks, 1 byte takes 4096, 4096 bytes take 4096, 4097 bytes take 8192 and the
    // empty file takes 0. With block size 1 the sizes are summed exactly.
    EXPECT_EQ(SpaceNeeded(listing, folder / "target", 4096), 4096u + 4096u + 8192u);
    EXPECT_EQ(SpaceNeeded(listing, folder / "target", 1), 1u + 4096u + 4097u);
}

TEST(SpaceCheck, FilesToBeReplacedGiveTheirSpaceBack)
{
    TempFolder folder;
    WriteFile(folder / "medium/a", std::string(10000, 'x'));
    WriteFile(folder / "medium/b", std::string(10000, 'x'));
    const TreeListing listing = ListTree(folder / "medium");
    const std::uint64_t fresh = SpaceNeeded(listing, folder / "target", 4096);
    WriteFile(folder / "target/a", std::string(10000, 'y'));
    WriteFile(folder / "target/unrelated", std::string(50000, 'y'));
    struct stat existing;
    ASSERT_EQ(stat((folder / "target/a").c_str(), &existing), 0);
    // Only a file the copy would overwrite counts, and it gives back its allocated size, st_blocks
    // * 512. The unrelated file is ignored.
    EXPECT_EQ(SpaceNeeded(listing, folder / "target", 4096),
              fresh - static_cast<std::uint64_t>(existing.st_blocks) * 512);
    // Replacing larger files never makes the need negative.
    WriteFile(folder / "target/b", std::string(900000, 'y'));
    // b's 900000 bytes give back more than remains needed, and the result stops at 0.
    EXPECT_EQ(SpaceNeeded(listing, folder / "target", 4096), 0u);
}

TEST(SpaceCheck, SparseSourceCountsByItsApparentSize)
{
    TempFolder folder;
    WriteFile(folder / "medium/placeholder", "");
    const std::string sparse = folder / "medium/sparse";
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The file is all hole (64 << 20 = 67108864 bytes) yet counts at full size, since the copy may
    // write it out densely.
    ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
    close(fd);
    EXPECT_EQ(SpaceNeeded(ListTree(folder / "medium"), folder / "target", 4096), 64u << 20);
}

TEST(SpaceCheck, EstimateMeasuresTheDestinationFileSystem)
{
    TempFolder folder;
    WriteFile(folder / "medium/a", "abc");
    const TreeListing listing = ListTree(folder / "medium");
    const auto estimate = EstimateSpace(listing, folder.Path(), folder / "App");
    ASSERT_TRUE(estimate.has_value());
    EXPECT_GT(estimate->needed, 0u);
    EXPECT_GT(estimate->available, 0u);
    // A destination whose file system cannot be measured yields no estimate at all.
    EXPECT_FALSE(EstimateSpace(listing, folder / "missing", folder / "missing/App").has_value());
}

TEST(SpaceCheck, SizesReadAsMegabytesOrGigabytes)
{
    const struct
    {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0.0 MB"},          {1250000, "1.2 MB"},    {999900000, "999.9 MB"},
                 {1000000000, "1.0 GB"}, {1530000000, "1.5 GB"}, {12345000000000, "12345.0 GB"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(FormatSize(c.bytes), c.text);
    }
}
