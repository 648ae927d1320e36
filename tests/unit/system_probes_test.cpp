// Version codes, the system drive's root and the bitness probe.
#include <gtest/gtest.h>

#include "base/system_probes.h"
#include "tests/support/test_support.h"

namespace {

// GetVersion's value: major in the low byte, minor in the next, build in the high word.
uint32_t version_value(unsigned major, unsigned minor, unsigned build = 0) {
    // For 5.1 build 2600 this is 5 | (1 << 8) | (2600 << 16) = 5 + 256 + 170393600 = 170393861;
    // the fields stay apart only while minor is under 256 and build under 65536.
    return major | (minor << 8) | (build << 16);
}

struct VersionCase {
    unsigned major, minor, build;
    int32_t code;
};

class VersionCodeTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionCodeTest, Code) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(windows_version_code_from(version_value(c.major, c.minor, c.build)), c.code)
        << c.major << "." << c.minor;
}

INSTANTIATE_TEST_SUITE_P(Table, VersionCodeTest,
                         ::testing::Values(VersionCase{5, 0, 2195, 1}, VersionCase{5, 1, 2600, 2},
                                           VersionCase{5, 2, 3790, 3}, VersionCase{6, 0, 6002, 4},
                                           VersionCase{6, 1, 7601, 5}, VersionCase{6, 2, 9200, 6},
                                           VersionCase{6, 3, 9600, -1}, VersionCase{10, 0, 19045, -1},
                                           VersionCase{4, 0, 1381, -1}, VersionCase{6, 4, 0, -1}));

struct RootCase {
    const char* windows_dir;
    const char* root;
};

class SystemRootTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(SystemRootTest, Root) {
    FakePlatform fake;
    // The fake platform, installed for this scope by ScopedPlatform, is what supplies the Windows
    // directory the root is taken from.
    fake.windows_dir = GetParam().windows_dir;
    ScopedPlatform use(&fake);
    EXPECT_EQ(get_system_drive_root(), GetParam().root);
}

// The expected roots keep the directory's drive letter and add ":\"; an empty directory expects
// ":\" alone.
INSTANTIATE_TEST_SUITE_P(Table, SystemRootTest,
                         ::testing::Values(RootCase{"C:\\windows", "C:\\"}, RootCase{"D:\\Windows", "D:\\"},
                                           RootCase{"E:\\", "E:\\"}, RootCase{"", ":\\"}));

TEST(OsBitness, SixtyFourBitProcessMeansSixtyFourBitSystem) {
    // A 32-bit process can run on either kind of system, so only a 64-bit build has one fixed
    // answer.
    if (sizeof(void*) != 8) GTEST_SKIP() << "32-bit build";
    EXPECT_EQ(get_os_bitness(), 64);
}

}  // namespace
