// Main of the end-to-end test programs: a screenshot of the screen is kept for every
// failed test, beside the test executable in "e2e-shots".
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/driver/driver.h"

namespace {

class ScreenshotOnFailure : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (!info.result()->Failed()) return;
        const std::string folder = driver::beside_test_exe("e2e-shots");
        CreateDirectoryA(folder.c_str(), nullptr);
        std::string name = std::string(info.test_suite_name()) + "." + info.name() + ".bmp";
        for (char& c : name)
            if (c == '/' || c == '\\' || c == ':') c = '_';
        const std::string path = folder + "\\" + name;
        if (driver::save_screenshot(path)) printf("screenshot: %s\n", path.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScreenshotOnFailure);
    return RUN_ALL_TESTS();
}
