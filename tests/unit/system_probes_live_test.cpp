// The probes against the Windows that the test prefix reports.
// Run with --expect-version-code=N (5 in the Windows 7 prefix, 2 in the XP one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/system_info.h"
#include "deploy/system_probes.h"

namespace {

int g_expected_code = 0;

TEST(LiveProbes, VersionCodeIsTheExpectedOneEveryTime) {
    ASSERT_NE(g_expected_code, 0) << "pass --expect-version-code=N";
    EXPECT_EQ(get_windows_version_code(), g_expected_code);
    EXPECT_EQ(get_windows_version_code(), g_expected_code);
}

TEST(LiveProbes, SystemNameMatchesTheVersion) {
    const char* expected = g_expected_code == 2 ? "Windows XP" : g_expected_code == 5 ? "Windows 7" : "?";
    EXPECT_EQ(read_system_info().os_name, expected);
}

TEST(LiveProbes, RootAndBitness) {
    EXPECT_EQ(get_system_drive_root(), "C:\\");
    EXPECT_EQ(get_os_bitness(), 64);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const char* prefix = "--expect-version-code=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) g_expected_code = std::atoi(argv[i] + std::strlen(prefix));
    }
    return RUN_ALL_TESTS();
}
