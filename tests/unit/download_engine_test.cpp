// The download engine class against exports of the test's own: the records it
// hands over, the order of the arguments, and the texts it makes of the answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/engine_shutdown.h"
#include "base/processes.h"
#include "engine/download_engine.h"

namespace {

// What the fake exports saw and will answer.
struct FakeEngine {
    std::vector<std::string> calls;
    TaskParams params;
    std::wstring by_url[3];
    int32_t by_url_resume = -1;
    int32_t query_result = 1;
    TaskInfo info;
    int32_t stop_result = 1;
    std::vector<int32_t> handles;
};
FakeEngine* g_fake = nullptr;

// Records the call and copies the whole record. It returns 77 so the test can see that create_task
// hands back the export's result unchanged.
int32_t WINAPI fake_create(TaskParams* p) {
    g_fake->calls.push_back("XL_CreateTask");
    std::memcpy(&g_fake->params, p, sizeof *p);
    return 77;
}
// Shares params with fake_create, so the delete test reads the same record. The result 5 is passed
// back by delete_temp_file.
int32_t WINAPI fake_del_temp(TaskParams* p) {
    g_fake->calls.push_back("XL_DelTempFile");
    std::memcpy(&g_fake->params, p, sizeof *p);
    return 5;
}
// Keeps the three texts in the order the export receives them. The by-URL tests compare that order
// with the order of create_task_by_url's own parameters.
int32_t WINAPI fake_by_url(const wchar_t* a, const wchar_t* b, const wchar_t* c, int32_t r) {
    g_fake->calls.push_back("XL_CreateTaskByURL");
    g_fake->by_url[0] = a;
    g_fake->by_url[1] = b;
    g_fake->by_url[2] = c;
    g_fake->by_url_resume = r;
    return 9;
}
// Copies the prepared TaskInfo into the caller's record only when query_result is non-zero. With a
// zero result the caller's record is left as it was.
int32_t WINAPI fake_query(int32_t, TaskInfo* info) {
    g_fake->calls.push_back("XL_QueryTaskInfoEx");
    if (g_fake->query_result) std::memcpy(info, &g_fake->info, sizeof *info);
    return g_fake->query_result;
}
int32_t WINAPI fake_stop(int32_t h) {
    g_fake->calls.push_back("XL_StopTask");
    g_fake->handles.push_back(h);
    return g_fake->stop_result;
}
int32_t WINAPI fake_force_stop(int32_t h) {
    g_fake->calls.push_back("XL_ForceStopTask");
    g_fake->handles.push_back(h);
    return 1;
}
int32_t WINAPI fake_uninit() {
    g_fake->calls.push_back("XL_UnInit");
    return 1;
}
// Writes nothing into the output buffer and returns 0. The buffer size n is appended to the
// recorded name, so a test can check the size the engine offers.
int32_t WINAPI fake_parse(const wchar_t*, wchar_t*, int32_t n) {
    g_fake->calls.push_back("XL_ParseThunderPrivateUrl:" + std::to_string(n));
    return 0;
}

// Maps an export name to its fake, and any other name to null. XL_StartTask has no fake, which is
// how the missing-export test gets its failure.
void* resolve(const char* name) {
    const std::string n = name;
    if (n == "XL_CreateTask") return reinterpret_cast<void*>(fake_create);
    if (n == "XL_DelTempFile") return reinterpret_cast<void*>(fake_del_temp);
    if (n == "XL_CreateTaskByURL") return reinterpret_cast<void*>(fake_by_url);
    if (n == "XL_QueryTaskInfoEx") return reinterpret_cast<void*>(fake_query);
    if (n == "XL_StopTask") return reinterpret_cast<void*>(fake_stop);
    if (n == "XL_ForceStopTask") return reinterpret_cast<void*>(fake_force_stop);
    if (n == "XL_UnInit") return reinterpret_cast<void*>(fake_uninit);
    if (n == "XL_ParseThunderPrivateUrl") return reinterpret_cast<void*>(fake_parse);
    return nullptr;
}

class DownloadEngineTest : public ::testing::Test {
protected:
    // Installs the fake resolver and a handler that collects missing-export messages into
    // missing_. The previous ones are saved so TearDown can put them back.
    void SetUp() override {
        fake_ = new FakeEngine();
        // The 0xEE fill means a record that was never copied by a fake cannot pass an all-zero
        // check by accident.
        std::memset(&fake_->params, 0xEE, sizeof fake_->params);
        std::memset(&fake_->info, 0, sizeof fake_->info);
        g_fake = fake_;
        previous_ = set_engine_export_resolver(resolve);
        previous_handler_ = set_engine_missing_handler([this](const std::string& m) { missing_.push_back(m); });
    }
    // Restores in the reverse order of SetUp. g_fake is cleared before the delete, so it never
    // points at a freed FakeEngine.
    void TearDown() override {
        set_engine_export_resolver(previous_);
        set_engine_missing_handler(previous_handler_);
        g_fake = nullptr;
        delete fake_;
    }
    bool all_zero(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
            if (b[i]) return false;
        return true;
    }
    // Reads at most `units` code units and stops at the first zero unit. A field with no
    // terminator is therefore read only to its own end, and each unit is widened to wchar_t.
    std::wstring field(const EngineChar* f, size_t units) {
        std::wstring s;
        for (size_t i = 0; i < units && f[i]; ++i) s.push_back(static_cast<wchar_t>(f[i]));
        return s;
    }

    FakeEngine* fake_ = nullptr;
    EngineExportResolver previous_ = nullptr;
    EngineMissingHandler previous_handler_;
    std::vector<std::string> missing_;
    DownloadEngine engine_;
};

// std::nullopt for the referrer and an empty string for cookies both leave their fields all zero.
// reserved_ten becomes 10 although no argument supplies it.
TEST_F(DownloadEngineTest, CreateTaskFillsTheRecordAndLeavesOmittedTextsZero) {
    EXPECT_EQ(engine_.create_task("http://h/a.gho", std::string("a.gho"), std::string("E:\\merrin"), std::nullopt,
                                  std::string(""), 1, 1),
              77);
    const TaskParams& p = fake_->params;
    // The URL is 14 units plus a zero terminator, 15 units in all. So the all-zero check further
    // down starts at url + 15 and covers sizeof url minus 15 * 2 bytes, at 2 bytes per unit.
    EXPECT_EQ(field(p.url, 2084), L"http://h/a.gho");
    EXPECT_EQ(field(p.file_name, 260), L"a.gho");
    EXPECT_EQ(field(p.save_folder, 260), L"E:\\merrin");
    EXPECT_TRUE(all_zero(p.referrer_url, sizeof p.referrer_url));
    EXPECT_TRUE(all_zero(p.cookies, sizeof p.cookies));
    EXPECT_EQ(p.reserved_ten, 10);
    EXPECT_EQ(p.resume, 1);
    EXPECT_EQ(p.origin_only, 1);
    EXPECT_EQ(p.no_auto_rename, 0);
    EXPECT_EQ(p.reserved_head, 0);
    EXPECT_TRUE(all_zero(p.reserved_name, sizeof p.reserved_name));
    EXPECT_TRUE(all_zero(p.reserved_tail, sizeof p.reserved_tail));
    // The rest of each text field is zero.
    EXPECT_TRUE(all_zero(p.url + 15, sizeof p.url - 15 * 2));
}

// The name is given as code page 936 bytes and must arrive in the record as the two UTF-16 units
// shown, followed by .gho.
TEST_F(DownloadEngineTest, TextsCrossAsUtf16FromCodePage936) {
    engine_.create_task("u", std::string("中文.gho"), std::string("D:\\merrin"));
    EXPECT_EQ(field(fake_->params.file_name, 260), L"\x4E2D\x6587.gho");
}

// file_name is 260 units wide and the last unit stays zero. Names of 259 units fit whole, and 260
// or 300 units are cut to 259.
TEST_F(DownloadEngineTest, FileNameOf259UnitsFitsAnd260AreCut) {
    struct Case {
        size_t length;
        size_t stored;
    } cases[] = {{259, 259}, {260, 259}, {300, 259}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        engine_.create_task("u", std::string(c.length, 'n'));
        const TaskParams& p = fake_->params;
        EXPECT_EQ(field(p.file_name, 260).size(), c.stored);
        EXPECT_EQ(p.file_name[259], 0);
        // Nothing spilled into the next field.
        EXPECT_TRUE(all_zero(p.reserved_name, sizeof p.reserved_name));
    }
}

// Only file_name and save_folder are filled. Unlike create_task, reserved_ten stays 0 and url
// stays all zero.
TEST_F(DownloadEngineTest, DeleteTempFileSendsTheTwoTextsAlone) {
    EXPECT_EQ(engine_.delete_temp_file("a.gho", "E:\\merrin"), 5);
    const TaskParams& p = fake_->params;
    EXPECT_EQ(field(p.file_name, 260), L"a.gho");
    EXPECT_EQ(field(p.save_folder, 260), L"E:\\merrin");
    EXPECT_EQ(p.reserved_ten, 0);
    EXPECT_TRUE(all_zero(p.url, sizeof p.url));
}

// An engine whose UTF-16 conversion is its own: the text operations go through the
// class's table, not around it.
class MarkingEngine : public DownloadEngine {
public:
    mutable std::vector<std::string> encoded;
    // Records each text, then appends "!" before delegating. A "!" in the record proves the text
    // went through this virtual rather than around it.
    std::string encode_utf16(const std::string& text) const override {
        encoded.push_back(text);
        return DownloadEngine::encode_utf16(text + "!");
    }
};

TEST_F(DownloadEngineTest, TextsCrossThroughTheClassCodecs) {
    MarkingEngine marking;
    marking.create_task("u", std::string("n.gho"), std::string("D:\\merrin"));
    // The texts are encoded in the order url, name, folder.
    EXPECT_EQ(marking.encoded, std::vector<std::string>({"u", "n.gho", "D:\\merrin"}));
    EXPECT_EQ(field(fake_->params.url, 2084), L"u!");
    EXPECT_EQ(field(fake_->params.file_name, 260), L"n.gho!");

    marking.encoded.clear();
    // by_url[1] holds the folder, so the folder also passes through the override and is handed
    // second.
    marking.create_task_by_url("u", "n", "f", 0);
    EXPECT_EQ(fake_->by_url[0], L"u!");
    EXPECT_EQ(fake_->by_url[1], L"f!");
}

TEST_F(DownloadEngineTest, CodecOperationsOfTheTable) {
    // Encoding adds a two-byte zero terminator: "abc" becomes 3 × 2 + 2 = 8 bytes. Decoding stops
    // at the first zero unit, so the "z" after it is dropped.
    EXPECT_EQ(engine_.encode_utf16("abc"), std::string("a\0b\0c\0\0\0", 8));
    EXPECT_EQ(engine_.decode_utf16(std::string("a\0b\0\0\0z\0", 8)), "ab");
    const unsigned char bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(engine_.copy_array_bytes(bytes, 3), std::string("\x01\x02\x03"));
    // The int comes back as its unsigned 32-bit value: -2 gives 2^32 − 2 = 4294967294.
    EXPECT_EQ(engine_.echo_int(-2), 4294967294LL);
    EXPECT_EQ(engine_.encode_url_utf8("a b/c"), "a%20b/c");
    EXPECT_EQ(engine_.decode_url_utf8("%E4%B8%AD"), "中");
    // Without a base, "1a" reads as 1 × 16 + 10 = 26.
    EXPECT_EQ(engine_.parse_int_base("1a"), 26);
    EXPECT_EQ(engine_.parse_int_base("1x1", 3), 5);
}

// create_task_by_url takes url, name, folder, but the export receives url, folder, name.
TEST_F(DownloadEngineTest, CreateTaskByUrlHandsTheFolderBeforeTheName) {
    EXPECT_EQ(engine_.create_task_by_url("u", "n", "f", 1), 9);
    EXPECT_EQ(fake_->by_url[0], L"u");
    EXPECT_EQ(fake_->by_url[1], L"f");
    EXPECT_EQ(fake_->by_url[2], L"n");
    EXPECT_EQ(fake_->by_url_resume, 1);
}

// With a zero query result every output keeps its prior value. The integers sum to -7 - 8 - 15 -
// 16 = -46.
TEST_F(DownloadEngineTest, QueryResultZeroLeavesEveryOutputUntouched) {
    fake_->query_result = 0;
    fake_->info.state = 4;
    std::string s1 = "a", s2 = "b", s3 = "c", s4 = "d", s5 = "e", s9 = "f", s10 = "g", s11 = "h", s12 = "i",
                s13 = "j", s14 = "k", s17 = "l";
    float f6 = -3;
    int32_t i7 = -7, i8 = -8, i15 = -15, i16 = -16;
    engine_.query_task_info(1, &s1, &s2, &s3, &s4, &s5, &f6, &i7, &i8, &s9, &s10, &s11, &s12, &s13, &s14, &i15, &i16,
                            &s17);
    EXPECT_EQ(s1 + s2 + s3 + s4 + s5 + s9 + s10 + s11 + s12 + s13 + s14 + s17, "abcdefghijkl");
    EXPECT_EQ(f6, -3);
    EXPECT_EQ(i7 + i8 + i15 + i16, -46);
}

// 1610612736 is 1.5 × 2^30, giving "1.5GB". 1048577 is one byte over 2^20, giving "1MB". A
// progress_fraction of 0.5 becomes 50.
TEST_F(DownloadEngineTest, QueryMapsTheRecordToTheSeventeenOutputs) {
    TaskInfo& r = fake_->info;
    r.state = 4;
    r.error_code = 42;
    const wchar_t name[] = L"\x4E2D.gho";
    std::memcpy(r.file_name, name, sizeof name);
    r.total_size = 1610612736;
    r.downloaded_size = 1048577;
    r.progress_fraction = 0.5f;
    r.source_count = 3;
    r.active_source_count = 2;
    r.p2p_bytes = 1536;
    r.origin_bytes = 3221225472LL;
    r.p2s_bytes = 512;
    r.speed = 1048576;
    r.p2s_speed = 1536;
    r.p2p_speed = 2621440;
    r.origin_usable = 11;
    r.creating_file = 12;
    std::string s1, s2, s3, s4, s5, s9, s10, s11, s12, s13, s14, s17;
    float f6 = 0;
    int32_t i7 = 0, i8 = 0, i15 = 0, i16 = 0;
    engine_.query_task_info(1, &s1, &s2, &s3, &s4, &s5, &f6, &i7, &i8, &s9, &s10, &s11, &s12, &s13, &s14, &i15, &i16,
                            &s17);
    EXPECT_EQ(s1, "完成");
    EXPECT_EQ(s2, "MINITP崩溃");
    EXPECT_EQ(s3, "中.gho");
    EXPECT_EQ(s4, "1.5GB");
    EXPECT_EQ(s5, "1MB");
    EXPECT_FLOAT_EQ(f6, 50.0f);
    EXPECT_EQ(i7, 3);
    EXPECT_EQ(i8, 2);
    EXPECT_EQ(s9, "3GB");      // origin_bytes
    EXPECT_EQ(s10, "1.5KB");   // p2p_bytes
    EXPECT_EQ(s11, "0.5KB");   // p2s_bytes
    // A speed of exactly 1048576 still shows in KB. As with sizes, MB starts only above 1048576
    // bytes.
    EXPECT_EQ(s12, "1024.00KB/S");
    EXPECT_EQ(s13, "2.50MB/S");  // p2p_speed
    EXPECT_EQ(s14, "1.50KB/S");  // p2s_speed
    // Output 15 is creating_file and output 16 is origin_usable, the reverse of the order in which
    // the record's fields are set above.
    EXPECT_EQ(i15, 12);          // creating_file
    EXPECT_EQ(i16, 11);          // origin_usable
    // Remaining time is (1610612736 − 1048577) / 1048576 = 1534 whole seconds, which is 0 h 25 min
    // 34 s, separated by full-width colons.
    EXPECT_EQ(s17, "0：25：34");
}

// reserved_name, filled with 'y', follows the unterminated name, so any read past the field would
// show up. Null pointers skip the first two outputs.
TEST_F(DownloadEngineTest, AFileNameWithoutZeroUnitIsReadToTheFieldsEndOnly) {
    TaskInfo& r = fake_->info;
    for (int i = 0; i < 260; ++i) r.file_name[i] = 'x';
    for (int i = 0; i < 260; ++i) r.reserved_name[i] = 'y';
    std::string name;
    engine_.query_task_info(1, nullptr, nullptr, &name);
    EXPECT_EQ(name, std::string(260, 'x'));
}

// The fake leaves the buffer untouched and the result is empty. The recorded call shows a 256-unit
// buffer was offered.
TEST_F(DownloadEngineTest, ParsePrivateUrlGivesEmptyTextForAnUntouchedBuffer) {
    EXPECT_EQ(engine_.parse_private_url("thunder://x"), "");
    ASSERT_FALSE(fake_->calls.empty());
    EXPECT_EQ(fake_->calls.back(), "XL_ParseThunderPrivateUrl:256");
}

// XL_StartTask has no fake, so start_task returns 0 and reports one message naming both the
// library and the export. The byte check pins the message's encoding.
TEST_F(DownloadEngineTest, AMissingExportIsReportedWithLibraryAndExportName) {
    EXPECT_EQ(engine_.start_task(1), 0);
    ASSERT_EQ(missing_.size(), 1u);
    EXPECT_EQ(missing_[0], "无法找到指定DLL库文件“C:\\talvo\\xldl.dll”中的输出命令“XL_StartTask”");
    EXPECT_EQ(missing_[0].substr(0, 4), "\xCE\xDE\xB7\xA8");  // GBK
}

// On destroy, handle 0 is force-stopped and then the engine is uninitialised. No plain stop is
// tried.
TEST_F(DownloadEngineTest, DestroyHandlerForceStopsThenShutsDown) {
    stop_engine_on_destroy(engine_, 0);
    EXPECT_EQ(fake_->calls, (std::vector<std::string>{"XL_ForceStopTask", "XL_UnInit"}));
    EXPECT_EQ(fake_->handles, std::vector<int32_t>{0});
}

// On exit a plain stop comes first. Force-stop follows only when XL_StopTask returns 0, and
// XL_UnInit always comes last.
TEST_F(DownloadEngineTest, ExitCommandForceStopsOnlyWhenTheStopFailed) {
    struct Case {
        int32_t stop_result;
        std::vector<std::string> calls;
    } cases[] = {
        {1, {"XL_StopTask", "XL_UnInit"}},
        {0, {"XL_StopTask", "XL_ForceStopTask", "XL_UnInit"}},
    };
    for (const Case& c : cases) {
        fake_->calls.clear();
        fake_->stop_result = c.stop_result;
        stop_engine_on_exit(engine_, 7);
        EXPECT_EQ(fake_->calls, c.calls) << c.stop_result;
    }
}

struct SizeCase {
    int64_t bytes;
    const char* text;
};

TEST(FormatSize, UnitsLimitsAndRounding) {
    const SizeCase cases[] = {
        {0, "0KB"},          {512, "0.5KB"},           {1000, "0.98KB"},         {1536, "1.5KB"},
        {1048576, "1024KB"}, {1048577, "1MB"},         {123456789, "117.74MB"},  {1073741824, "1024MB"},
        {1073741825, "1GB"}, {1610612736, "1.5GB"},    {3221225472LL, "3GB"},    {5, "0KB"},
        {1024 * 1024 - 5, "1024KB"}, {10 * 1024 + 5, "10KB"}, {1029, "1KB"}, {1034, "1.01KB"},
        {128, "0.13KB"},  // exactly 0.125: the half goes up
    };
    DownloadEngine e;
    for (const SizeCase& c : cases) EXPECT_EQ(e.format_size(c.bytes), c.text) << c.bytes;
}

// Unlike sizes, speeds always keep two decimals: 1536 bytes gives 1.50 and 1073741825 bytes gives
// 1.00GB/S.
TEST(FormatSpeed, TwoDecimalsAndUnits) {
    const SizeCase cases[] = {
        {0, "0.00KB/S"},           {1536, "1.50KB/S"},         {1048576, "1024.00KB/S"},
        {2621440, "2.50MB/S"},     {123456789, "117.74MB/S"},  {1073741825, "1.00GB/S"},
    };
    DownloadEngine e;
    for (const SizeCase& c : cases) EXPECT_EQ(e.format_speed(static_cast<int32_t>(c.bytes)), c.text) << c.bytes;
}

// When downloaded exceeds total, (1000 − 2000) / 10 = −100 s, shown as 0, −1, −40, so the sign
// reaches each part. Zero speed, or a total beyond 32 bits, gives empty text.
TEST(RemainingTime, Cases) {
    struct Case {
        int64_t total, downloaded;
        int32_t speed;
        const char* text;
    } cases[] = {
        {3661, 0, 1, "1：1：1"},
        {59, 0, 1, "0：0：59"},
        {90000, 0, 1, "25：0：0"},
        {1000, 2000, 10, "0：-1：-40"},
        {500, 500, 7, "0：0：0"},
        {100, 0, 0, ""},                       // no speed: no time
        {1LL << 40, 0, 1, ""},                 // beyond 32 bits
    };
    for (const Case& c : cases) EXPECT_EQ(format_remaining_time(c.total, c.downloaded, c.speed), c.text) << c.text;
    // This compares raw bytes, so it fixes the separator's encoding, not just how it looks on
    // screen.
    EXPECT_EQ(format_remaining_time(3661, 0, 1), "1\xA3\xBA" "1\xA3\xBA" "1");
}

// State names cover 0 to 6 only. Error codes absent from the table, such as 8, 44 and −1, give
// empty text.
TEST(StateAndErrorNames, Tables) {
    DownloadEngine e;
    const char* states[] = {"无项目", "错误", "暂停", "下载", "完成", "开始等待", "暂停等待"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(e.get_state_name(i), states[i]) << i;
    EXPECT_EQ(e.get_state_name(7), "");
    EXPECT_EQ(e.get_state_name(-1), "");
    struct Case {
        int32_t code;
        const char* name;
    } errors[] = {
        {0, "未知错误"},  {1, "创建文件失败"},   {2, "写文件失败"},        {3, "读文件失败"},
        {4, "重命名失败"}, {5, "文件片校验失败"}, {6, "文件全文校验失败"},  {7, "删除文件失败失败"},
        {10, "无效的DOWN地址"}, {20, "代理类型未知"}, {21, "代理认证失败"}, {30, "http下载中无ip可用"},
        {40, "任务超时"},  {41, "任务取消"},       {42, "MINITP崩溃"},       {43, "TaskId 非法"},
        {8, ""},           {44, ""},               {-1, ""},
    };
    for (const Case& c : errors) EXPECT_EQ(e.get_error_name(c.code), c.name) << c.code;
}

// assign returns a separate heap object that the caller owns and must delete, and its formatting
// behaves the same as the original's.
TEST(DownloadEngineObject, AssignMakesANewObjectWithTheSameTable) {
    DownloadEngine e;
    DownloadEngine* copy = e.assign();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &e);
    EXPECT_EQ(copy->format_size(1536), "1.5KB");
    delete copy;
}

// The test executable's own name in upper case still finds this process. With a path argument, the
// path must also match.
TEST(Processes, FindIgnoresCaseAndCanRequireTheExecutablesPath) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string full = path;
    std::string name = full.substr(full.rfind('\\') + 1);
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const int32_t self = get_current_process_id();
    EXPECT_EQ(find_process_id(upper), self);
    // The same name passed with true as the second argument finds nothing.
    EXPECT_EQ(find_process_id(upper, true), 0);
    EXPECT_EQ(find_process_id(name, false, full), self);
    // The same name at another path is not ours.
    EXPECT_EQ(find_process_id(name, false, std::string("C:\\talvo\\download\\") + name), 0);
    EXPECT_FALSE(terminate_process(0));
}

}  // namespace
