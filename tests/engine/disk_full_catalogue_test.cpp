// A full disk under the data folder while a fetched catalogue is stored: what could
// not be written whole never replaces the last good "config.ini". Runs with the
// engine's full-disk test, which provides the small drive G: (2 MiB).
#include <gtest/gtest.h>

#include <string>

#include "catalogue/catalogue.h"
#include "tests/support/test_support.h"

namespace {

TEST(DiskFull, ACatalogueCutShortNeverReplacesTheLastGoodOne) {
    if (path_exists(build_path("small-drive\\.unavailable")) || !path_exists("G:\\"))
        GTEST_SKIP() << "no small drive (mounting a tmpfs needs root)";
    const std::string folder = "G:\\merrin";
    ASSERT_TRUE(make_dirs(folder));
    const std::string good = "[list]\r\nlist=win7|xp\r\n[win7]\r\nname=Windows 7\r\n[xp]\r\nname=XP\r\n";
    ASSERT_TRUE(write_file(folder + "\\config.ini", good));
    // A new catalogue whose list comes first and whose body is larger than the drive.
    const std::string fetched = "[list]\r\nlist=new1|new2\r\n[new1]\r\nname=" + std::string(3u << 20, 'x') + "\r\n";

    const auto names = update_catalogue_files(folder, fetched);

    EXPECT_TRUE(read_file(folder + "\\config.ini") == good) << "config.ini was replaced or cut";
    EXPECT_FALSE(path_exists(folder + "\\configbak.ini")) << "a cut catalogue stays as configbak.ini";
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (std::vector<std::string>{"win7", "xp"}));
    DeleteFileA((folder + "\\config.ini").c_str());
    DeleteFileA((folder + "\\configbak.ini").c_str());
    RemoveDirectoryA(folder.c_str());
}

}  // namespace
