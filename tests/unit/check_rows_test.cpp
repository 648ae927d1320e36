// The check rows: step texts, bar values, pictures, colours and the busy state.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "state/app_state.h"
#include "base/engine_files.h"
#include "catalogue/check_rows.h"
#include "tests/support/test_support.h"

namespace {

// One call on the row, kept in order. value holds the colour, bar value or icon as an int; text is
// set only for captions.
struct Event {
    char kind;  // 'c' caption, 'o' colour, 'b' bar, 'i' icon
    std::string text;
    int value;
};

// Keeps every call, so tests can check both the values and the order in which they arrived.
class RecordingRow : public CheckRowView {
public:
    std::vector<Event> events;
    void set_caption(const std::string& t) override { events.push_back({'c', t, 0}); }
    void set_colour(uint32_t c) override { events.push_back({'o', "", static_cast<int>(c)}); }
    void set_bar(int p) override { events.push_back({'b', "", p}); }
    void set_icon(CheckIcon i) override { events.push_back({'i', "", static_cast<int>(i)}); }

    std::vector<int> bars() const { return values('b'); }
    std::vector<int> icons() const { return values('i'); }
    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const Event& e : events)
            if (e.kind == 'c') out.push_back(e.text);
        return out;
    }
    // Value of the latest event of that kind, or -1 when there was none. For 'o', -1 means
    // set_colour was never called.
    int last(char kind) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == kind) return it->value;
        return -1;
    }

private:
    std::vector<int> values(char kind) const {
        std::vector<int> out;
        for (const Event& e : events)
            if (e.kind == kind) out.push_back(e.value);
        return out;
    }
};

// Icons as ints, to compare with the values recorded in events.
constexpr int kRunning = static_cast<int>(CheckIcon::running);
constexpr int kPassed = static_cast<int>(CheckIcon::passed);
constexpr int kFailed = static_cast<int>(CheckIcon::failed);

// Fresh app state for each test and freed after it, since the checks write app().fixed_drives and
// busy_state.
class CheckRowsTest : public ::testing::Test {
protected:
    void SetUp() override { init_app_state(); }
    void TearDown() override { free_app_state(); }
};

// fixed lists the drive letters the fake reports as DRIVE_FIXED. The remaining fields give the
// admin flag and the expected result, last bar and last caption.
struct HardwareCase {
    const char* name;
    std::vector<char> fixed;
    bool admin;
    bool passes;
    int last_bar;
    std::string last_caption;
};

class HardwareCheckTest : public CheckRowsTest, public ::testing::WithParamInterface<HardwareCase> {};

TEST_P(HardwareCheckTest, Row) {
    const HardwareCase& c = GetParam();
    FakePlatform fake;
    // Y is a CD-ROM in every case. The size check below shows it is never counted in fixed_drives.
    for (char l : c.fixed) fake.drive_types[l] = DRIVE_FIXED;
    fake.drive_types['Y'] = DRIVE_CDROM;
    fake.admin = c.admin;
    ScopedPlatform use(&fake);
    RecordingRow row;
    int workers = 0;

    // The worker callback runs once whether the row passes or fails.
    EXPECT_EQ(run_hardware_check(row, [&] { ++workers; }), c.passes);

    EXPECT_EQ(workers, 1);
    EXPECT_EQ(app().fixed_drives.size(), c.fixed.size());
    EXPECT_EQ(row.last('b'), c.last_bar);
    ASSERT_FALSE(row.captions().empty());
    EXPECT_EQ(row.captions().back(), c.last_caption);
    EXPECT_EQ(row.icons().front(), kRunning);
    EXPECT_EQ(row.last('i'), c.passes ? kPassed : kFailed);
    if (c.passes) {
        // Eight steps, each drawing 100 * step / 8 truncated: step 1 gives 12, step 3 gives 37,
        // step 7 gives 87 and step 8 gives 100.
        EXPECT_EQ(row.bars(), std::vector<int>({12, 25, 37, 50, 62, 75, 87, 100}));
        EXPECT_EQ(app().busy_state, BusyState::job_running) << "the next row goes on";
        EXPECT_EQ(row.last('o'), -1) << "a passing row keeps its colour";
    } else {
        EXPECT_EQ(app().busy_state, BusyState::idle);
        EXPECT_EQ(row.last('o'), 255);
    }
}

// A failing step draws no bar, so the last bar is the previous step's. One fixed drive fails at
// the disk step with bar 50 (step 4). Not being an administrator fails at the rights step with bar
// 87 (step 7). No fixed drive at all passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HardwareCheckTest,
    ::testing::Values(HardwareCase{"TwoFixedDrives", {'C', 'D'}, true, true, 100, "硬件检测已通过."},
                      HardwareCase{"NoFixedDrive", {}, true, true, 100, "硬件检测已通过."},
                      HardwareCase{"OneFixedDrive", {'C'}, true, false, 50,
                                   "软件不支持单分区，请将硬盘分为2个以上分区在使用。"},
                      HardwareCase{"NotAdministrator", {'C', 'D'}, false, false, 87,
                                   "当前用户管理权限太低，请以管理员方式运行！"}),
    [](const ::testing::TestParamInfo<HardwareCase>& i) { return std::string(i.param.name); });

// Nine captions: the eight step texts in order, then the pass text. A null worker is accepted.
TEST_F(CheckRowsTest, HardwareStepTextsInOrder) {
    FakePlatform fake;
    fake.drive_types['C'] = fake.drive_types['D'] = DRIVE_FIXED;
    ScopedPlatform use(&fake);
    RecordingRow row;
    run_hardware_check(row, nullptr);
    const std::vector<std::string> expected = {
        "正在检测内存使用情况...", "正在检测主板类型..", "正在检测cpu类型..", "正在检测显示器分辨率..",
        "正在检测硬盘状态..", "正在检测驱动程序安装情况..", "正在检测网卡信息..", "正在检测管理权限...",
        "硬件检测已通过.",
    };
    EXPECT_EQ(row.captions(), expected);
}

// Clears C:\talvo and writes the engine files again, so each test starts with the full set.
class ComponentCheckTest : public CheckRowsTest {
protected:
    void SetUp() override {
        CheckRowsTest::SetUp();
        ASSERT_TRUE(remove_tree("C:\\talvo"));
        write_engine_files();
    }
    void TearDown() override {
        remove_tree("C:\\talvo");
        CheckRowsTest::TearDown();
    }
};

// Twelve files with eight bars each, 96 in all. The first bar of file k is 100 * k / 8 truncated,
// so the values run past 100, ending at 150 for the twelfth file.
TEST_F(ComponentCheckTest, AllFilesPresentGivesBarsBeyondFull) {
    RecordingRow row;
    EXPECT_TRUE(run_component_check(row));
    std::vector<int> per_file;
    const std::vector<int> bars = row.bars();
    ASSERT_EQ(bars.size(), 96u);  // eight times per file
    for (size_t i = 0; i < bars.size(); i += 8) per_file.push_back(bars[i]);
    EXPECT_EQ(per_file, std::vector<int>({12, 25, 37, 50, 62, 75, 87, 100, 112, 125, 137, 150}));
    EXPECT_EQ(row.captions().front(), "云加速组件xldl.dll");
    EXPECT_EQ(row.captions().back(), "软件检测已通过.");
}

// A missing first file fails before any bar is drawn. A missing twelfth file leaves the last bar
// at 137, the value reached for the eleventh.
TEST_F(ComponentCheckTest, MissingFirstAndLastFile) {
    ASSERT_TRUE(DeleteFileA("C:\\talvo\\xldl.dll"));
    RecordingRow first;
    EXPECT_FALSE(run_component_check(first));
    EXPECT_TRUE(first.bars().empty()) << "the bar stays at 0";
    EXPECT_EQ(first.captions().back(), "缺少组件xldl.dll,请重启软件！");
    EXPECT_EQ(first.last('o'), 255);
    EXPECT_EQ(app().busy_state, BusyState::idle);

    write_engine_files();
    ASSERT_TRUE(DeleteFileA("C:\\talvo\\download\\zlib1.dll"));
    RecordingRow last;
    EXPECT_FALSE(run_component_check(last));
    EXPECT_EQ(last.last('b'), 137);
    EXPECT_EQ(last.captions().back(), "缺少组件zlib1.dll,请重启软件！");
}

// Six steps drawing 100 * step / 6 truncated: 16, 33, 50, 66, 83, 100. The engine callback runs at
// step five. A return of 0 stops the row there, with the bar at 66 and the init text as the fifth
// caption.
TEST_F(CheckRowsTest, NetworkRowInitialisesTheEngineAtStepFive) {
    RecordingRow failing;
    int calls = 0;
    EXPECT_FALSE(run_network_check(failing, [&] {
        ++calls;
        return 0;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(failing.bars(), std::vector<int>({16, 33, 50, 66}));
    EXPECT_EQ(failing.captions().back(), "初始化云加速组件失败！重启软件重试!");
    EXPECT_EQ(failing.captions()[4], "正在初始化迅雷云加速模块..");

    app().busy_state = BusyState::job_running;
    RecordingRow passing;
    EXPECT_TRUE(run_network_check(passing, [] { return 1; }));
    EXPECT_EQ(passing.bars(), std::vector<int>({16, 33, 50, 66, 83, 100}));
    EXPECT_EQ(passing.captions().back(), "网络连接正常.");
    EXPECT_EQ(app().busy_state, BusyState::idle);
}

// Ten components. Each caption "正在检测软件组件i" comes before its bar of 10 * i, and the row ends with
// the pass text and busy_state back at idle.
TEST_F(CheckRowsTest, ToolsComponentRowShowsEachTextBeforeItsBar) {
    app().busy_state = BusyState::job_running;
    RecordingRow row;
    animate_tools_component_check(row);
    std::vector<std::string> order;
    for (const Event& e : row.events) {
        if (e.kind == 'c') order.push_back(e.text);
        if (e.kind == 'b') order.push_back(std::to_string(e.value));
    }
    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i) {
        expected.push_back("正在检测软件组件" + std::to_string(i));
        expected.push_back(std::to_string(i * 10));
    }
    expected.push_back("软件检测已通过.");
    EXPECT_EQ(order, expected);
    EXPECT_EQ(app().busy_state, BusyState::idle);
}

// A reset row gets grey 0x808080, bar 0 and the pending icon, with no caption. The OS text gets "
// (64位)" appended even when empty. get_volume_file_system("Q:\\") gives 255 blanks.
TEST_F(CheckRowsTest, ResetAndSystemInformationTexts) {
    RecordingRow row;
    reset_check_row(row);
    ASSERT_EQ(row.events.size(), 3u);
    EXPECT_EQ(row.events[0].value, 0x808080);
    EXPECT_EQ(row.events[1].value, 0);
    EXPECT_EQ(row.events[2].value, static_cast<int>(CheckIcon::pending));
    EXPECT_TRUE(row.captions().empty());

    SystemInfoTexts t = make_system_info_texts("Windows 7", "E:\\merrin");
    EXPECT_EQ(t.os, "Windows 7 (64位)");
    EXPECT_EQ(t.language, "中文（简体，中国）");
    EXPECT_EQ(t.root, "C:\\");
    EXPECT_EQ(t.file_system, "NTFS");
    EXPECT_EQ(t.data_folder, "E:\\merrin");
    EXPECT_EQ(make_system_info_texts("", "").os, " (64位)");
    EXPECT_EQ(get_volume_file_system("Q:\\"), std::string(255, ' '));
}

}  // namespace
