// The main road of the real program, driven like a user would, against a site on
// 127.0.0.1 (the program under test is built to fetch its catalogue from port
// QELMO_E2E_PORT and to ping 127.0.0.1; with --site=N the port is QELMO_E2E_PORT + N
// and the programs are those built for it, so that runs of this test can go side by
// side): the checks, the pre-install backup of the documents, the
// catalogue, an install click, the download, the restart countdown and the
// deployment on the route of the prefix the test runs in. The program runs from a
// folder of its own on C:, which receives the forwarding "bcdedit.exe".
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "state/app_state.h"
#include "app/main_window_ids.h"
#include "base/wide_path.h"
#include "deploy/dialog_ids.h"
#include "deploy/ghost_command.h"
#include "resources/resource_ids.h"
#include "tests/driver/driver.h"
#include "tests/e2e/staging.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"
#include "ui/wire.h"

namespace {

using driver::wait_until;

const char kCaption[] = "Qelmo一键重装系统";
const char kProgramDir[] = "C:\\qelmo-road";
// The site this run serves, N of --site=N (0 without it).
int site_index() {
    const char* arg = std::strstr(GetCommandLineA(), "--site=");
    return arg ? std::atoi(arg + std::strlen("--site=")) : 0;
}

const int kSitePort = QELMO_E2E_PORT + site_index();

// The file of PROGRAM ("name.exe") built for this run's site: "name_siteN.exe" but
// on site 0.
std::string site_program(const std::string& program) {
    const int n = site_index();
    if (n == 0) return program;
    return program.substr(0, program.size() - 4) + "_site" + std::to_string(n) + ".exe";
}
const int kHome = 1, kBackupOptions = 3, kCatalogue = 4, kDownload = 5;
const size_t kImageSize = 600 * 1024;
// The site answers "/config.txt" with 404 while this is set.
std::atomic<bool> g_no_catalogue{false};
// The site answers "/config.txt" with a body that never ends while this is set.
std::atomic<bool> g_endless_catalogue{false};

// The catalogue as the site serves it (code page 936): an image, an entry without
// an address, two whose section names would change the batch file: "a&b", and
// 淺億 (9C 5C 83 7C), whose second bytes DOS reads as "\" and "|", and "TALVO",
// whose image would take the name of the user's system backup (talvo.gho).
std::string catalogue_body() {
    const std::string image_line = "http://127.0.0.1:" + std::to_string(kSitePort) + "/images/win7.gho\r\n";
    return "[list]\r\nlist=win7|nohttp|a&b|\x9C\x5C\x83\x7C|TALVO\r\n"
           "[win7]\r\nname=Windows 7 旗舰版\r\nReference=纯净安装\r\nDate=2026-01-01\r\nVolume=600KB\r\n"
           "http=" + image_line + "[nohttp]\r\nname=没有地址\r\n"
           "[a&b]\r\nname=坏名字\r\nhttp=" + image_line +
           "[\x9C\x5C\x83\x7C]\r\nname=第二字节\r\nhttp=" + image_line +
           "[TALVO]\r\nname=备份的名字\r\nhttp=" + image_line;
}

// The rows the list shows for that catalogue.
const int kCatalogueRows = 5;

char image_byte(uint64_t i) { return static_cast<char>((i * 31 + 7) & 0xFF); }

std::string documents_folder() {
    char path[MAX_PATH] = "";
    if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, TRUE)) return std::string();
    std::string p = path;
    if (!p.empty() && p.back() != '\\') p += '\\';
    return p;
}

class MainRoadE2E : public ::testing::Test {
protected:
    void SetUp() override {
        driver::empty_browser_list();
        ASSERT_TRUE(server.start(
            [](const HttpRequest& r) {
                HttpResponse a;
                if (r.target == "/config.txt" && g_endless_catalogue) {
                    a.send_content_length = false;
                    a.body_length = UINT64_MAX / 2;
                    a.body_source = [](uint64_t offset, char* out, size_t n) {
                        // A catalogue whose list would go on for ever.
                        static const std::string line = "[list]\r\nlist=win7|xp|";
                        for (size_t i = 0; i < n; ++i) out[i] = line[(offset + i) % line.size()];
                    };
                } else if (r.target == "/config.txt" && !g_no_catalogue) {
                    a.body = catalogue_body();
                } else if (r.target == "/images/win7.gho") {
                    a.body_length = kImageSize;
                    a.body_source = [](uint64_t offset, char* out, size_t n) {
                        for (size_t i = 0; i < n; ++i) out[i] = image_byte(offset + i);
                    };
                    a.bytes_per_second = 200 * 1024;
                } else {
                    a.status = 404;
                    a.reason = "Not Found";
                }
                return a;
            },
            kSitePort))
            << "port " << kSitePort << " is taken";
        ASSERT_TRUE(staged.prepare());
        const std::string exe = std::string(kProgramDir) + "\\qelmo.exe";
        ASSERT_TRUE(CopyFileA(driver::beside_test_exe(site_program(program_file)).c_str(), exe.c_str(), FALSE));
        for (int id : {IDR_PIC_STATUS_PENDING, IDR_PIC_STATUS_RUNNING, IDR_PIC_STATUS_PASSED, IDR_PIC_STATUS_FAILED}) {
            const std::string bytes = driver::program_resource(exe, id);
            ASSERT_FALSE(bytes.empty()) << "no status picture " << id << " in the program";
            icon_sums[id] = ui::wire::picture_sum(bytes.data(), bytes.size());
        }
        ASSERT_TRUE(program.start(exe));
        window = driver::wait_for_window(program.pid(), kCaption, 30000);
        ASSERT_NE(window, nullptr) << "no main window";
    }
    void TearDown() override {
        program.kill();
        program.wait_exit(10000);
        staged.clean();
        server.stop();
        g_no_catalogue = false;
        g_endless_catalogue = false;
    }

    HWND c(int id) { return driver::control(window, id); }
    std::string text(int id) { return driver::window_text(c(id)); }
    int bar(int n) { return driver::progress_position(c(ids::进度条EX(n))); }
    int page() { return driver::current_page(c(ids::选择夹EX1)); }
    // The status picture that picture box 图片框EX<n> shows.
    std::string icon(int n) {
        const uint32_t sum = driver::picture_sum(c(ids::图片框EX(n)));
        if (sum == icon_sums[IDR_PIC_STATUS_PENDING]) return "pending";
        if (sum == icon_sums[IDR_PIC_STATUS_RUNNING]) return "running";
        if (sum == icon_sums[IDR_PIC_STATUS_PASSED]) return "passed";
        if (sum == icon_sums[IDR_PIC_STATUS_FAILED]) return "failed";
        return "other " + std::to_string(sum);
    }

    // Start, the three rows, next: the backup options page.
    void pass_the_checks() {
        driver::post_click(c(ids::图片按钮EX(1)));
        // The start disables the next button; the passed network row enables it.
        ASSERT_TRUE(wait_until([&] { return IsWindowEnabled(c(ids::图片按钮EX(6))) == FALSE; }, 10000));
        // The hardware row runs while the later rows wait.
        EXPECT_TRUE(wait_until([&] { return icon(3) == "running"; }, 1500)) << icon(3);
        EXPECT_EQ(icon(4), "pending");
        EXPECT_EQ(icon(5), "pending");
        ASSERT_TRUE(wait_until([&] { return IsWindowEnabled(c(ids::图片按钮EX(6))) != FALSE; }, 60000))
            << "the checks did not pass: " << text(ids::标签EX(1)) << " / " << text(ids::标签EX(2)) << " / "
            << text(ids::标签EX(3));
        EXPECT_EQ(text(ids::标签EX(1)), "硬件检测已通过.");
        EXPECT_EQ(text(ids::标签EX(2)), "软件检测已通过.");
        EXPECT_EQ(text(ids::标签EX(3)), "网络连接正常.");
        EXPECT_EQ(bar(1), 100);
        EXPECT_EQ(bar(2), 150);
        EXPECT_EQ(bar(3), 100);
        for (int n : {3, 4, 5}) EXPECT_EQ(icon(n), "passed") << n;
        for (int n : {1, 2, 3}) EXPECT_EQ(driver::text_color(c(ids::标签EX(n))), 0x808080u);
        EXPECT_TRUE(wait_until([&] { return text(ids::标签EX(6)) == "中文（简体，中国）"; }, 5000));
        const std::string os = text(ids::标签EX(4));
        EXPECT_TRUE(os.size() > 4 && os.compare(os.size() - 3, 3, "位)") == 0) << os;
        EXPECT_NE(text(ids::标签EX(8)), "");
        driver::click(c(ids::图片按钮EX(6)));
        ASSERT_EQ(page(), kBackupOptions);
    }

    std::string data_folder() {
        const std::string shown = text(ids::标签EX(12));  // data folder + "\备份资料"
        const std::string suffix = "\\备份资料";
        if (shown.size() < suffix.size()) return std::string();
        return shown.substr(0, shown.size() - suffix.size());
    }

    // Starts the checks and waits until the label of row n (1 to 3) turns red.
    void start_checks_until_row_fails(int n) {
        driver::post_click(c(ids::图片按钮EX(1)));
        ASSERT_TRUE(wait_until([&] { return driver::text_color(c(ids::标签EX(n))) == 255u; }, 60000))
            << text(ids::标签EX(n));
    }

    // Posts the catalogue's refresh and waits for its rows.
    void load_catalogue() {
        driver::post_click(c(ids::按钮EX(1)));  // refresh: the load on the UI thread
        ASSERT_TRUE(wait_until(
            [&] { return driver::list_row_count(c(ids::超级列表框EX1)) == kCatalogueRows && IsWindowEnabled(c(ids::按钮EX(1))); },
            30000));
    }

    // The checks passed and the catalogue's rows loaded, with no image of an earlier
    // test in the data folder; `image` is where the image goes.
    void open_the_list(std::string* image) {
        ASSERT_NO_FATAL_FAILURE(pass_the_checks());
        *image = data_folder() + "\\win7.gho";
        remove_image(*image);
        ASSERT_NO_FATAL_FAILURE(load_catalogue());
    }

    // The answer of the home button while a download is under way (its message box,
    // answered); empty when no box came.
    std::string home_button_message() {
        driver::post_click(c(ids::图片按钮EX(3)));
        HWND box = driver::wait_for_message_box(program.pid(), "信息：", 10000);
        if (!box) return std::string();
        const std::string said = driver::message_box_text(box);
        driver::answer_message_box(box, IDOK);
        return said;
    }

    // No image of an earlier test, whole or partial, in the data folder.
    static void remove_image(const std::string& image) {
        for (const char* suffix : {"", ".qdl", ".qdl.info"}) DeleteFileA((image + suffix).c_str());
    }

    // Ends the engine's helper process, which the program started; false when none runs.
    bool end_engine_helper() {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return false;
        bool ended = false;
        PROCESSENTRY32 entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
            if (entry.th32ParentProcessID != program.pid() || lstrcmpiA(entry.szExeFile, "MiniThunderPlatform.exe"))
                continue;
            HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
            if (p && TerminateProcess(p, 1) && WaitForSingleObject(p, 10000) == WAIT_OBJECT_0) ended = true;
            if (p) CloseHandle(p);
        }
        CloseHandle(snapshot);
        return ended;
    }

    // Engine helper processes started by the program (alive or not).
    int engine_helpers_running() {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return -1;
        int n = 0;
        PROCESSENTRY32 entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
            if (entry.th32ParentProcessID == program.pid() && !lstrcmpiA(entry.szExeFile, "MiniThunderPlatform.exe"))
                ++n;
        CloseHandle(snapshot);
        return n;
    }

    // The site again, with `images` answering every request but the catalogue's.
    void serve_images(HttpHandler images) {
        server.stop();
        ASSERT_TRUE(server.start(
            [images](const HttpRequest& r) {
                if (r.target != "/config.txt") return images(r);
                HttpResponse a;
                a.body = catalogue_body();
                return a;
            },
            kSitePort));
    }

    // The road from the start to the deployment and its cancel.
    void from_start_to_the_deployment();

    // Clicks the install cell of row 1 twice; each click must be refused with
    // `message`. The second click is handled only after the first one's handler has
    // returned, so once its refusal has shown, whatever the first click did is done.
    void expect_install_click_refused_twice(HWND list, const std::string& message) {
        for (int click = 1; click <= 2; ++click) {
            driver::click_list_cell(list, 1, 4);
            HWND box = driver::wait_for_message_box(program.pid(), "信息：", 30000);
            ASSERT_NE(box, nullptr) << "no refusal at install click " << click << " (page " << page() << ")";
            EXPECT_EQ(driver::message_box_text(box), message) << "install click " << click;
            driver::answer_message_box(box, IDOK);
            EXPECT_TRUE(wait_until([&] { return !IsWindow(box); }, 10000));
        }
    }

    // The program under test, and whether its loader starts from "boot.ini".
    const char* program_file = "qelmo_e2e.exe";
    bool boot_ini_loader = false;

    LocalHttpServer server;
    staging::StagedDeployment staged{kProgramDir};
    std::map<int, uint32_t> icon_sums;  // status picture resource -> its picture_sum
    driver::Program program;
    HWND window = nullptr;
};

// The program as built: on the boot.ini route (XP) its stand-in loader cannot start,
// so the install click is refused there, before the download.
TEST_F(MainRoadE2E, FromStartToTheDeployment) { from_start_to_the_deployment(); }

// A build that carries a loader for "boot.ini" (as a packager's does) deploys on that
// route too: the test build qelmo_e2e_boot_ini_loader.
class MainRoadWithBootIniLoaderE2E : public MainRoadE2E {
protected:
    MainRoadWithBootIniLoaderE2E() {
        program_file = "qelmo_e2e_boot_ini_loader.exe";
        boot_ini_loader = true;
    }
    void SetUp() override {
        if (staging::bcd_route()) GTEST_SKIP() << "the BCD route does not need the loader";
        MainRoadE2E::SetUp();
    }
};

TEST_F(MainRoadWithBootIniLoaderE2E, FromStartToTheDeployment) { from_start_to_the_deployment(); }

void MainRoadE2E::from_start_to_the_deployment() {
    const std::string docs = documents_folder();
    ASSERT_FALSE(docs.empty());
    std::vector<std::string> before;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((docs + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (strcmp(fd.cFileName, ".") && strcmp(fd.cFileName, "..")) before.push_back(fd.cFileName);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    ASSERT_TRUE(before.empty()) << "the test prefix's documents folder is not empty";
    // Three files, the last two levels deep. The first is large: its figures then stay
    // up while it is copied, not only for the 50 ms pause after it, so a loaded machine
    // still lets the watchers below see them.
    const std::string first(32u << 20, 'a');
    ASSERT_TRUE(write_file(docs + "a.txt", first));
    ASSERT_TRUE(make_dirs(docs + "x\\y"));
    ASSERT_TRUE(write_file(docs + "x\\b.txt", "bb"));
    ASSERT_TRUE(write_file(docs + "x\\y\\c.txt", "ccc"));

    ASSERT_NO_FATAL_FAILURE(pass_the_checks());
    const std::string data = data_folder();
    ASSERT_FALSE(data.empty());
    remove_image(data + "\\win7.gho");  // the XP runs share their prefix

    driver::click(c(ids::选择框EX(1)));
    ASSERT_TRUE(driver::checked(c(ids::选择框EX(1))));
    driver::post_click(c(ids::图片按钮EX(7)));

    // Per-file progress, seen while it runs, then the catalogue page. Each file's
    // figures show for 50 ms: every figure has a watcher of its own, so that a slow
    // read of one (a loaded machine) does not hide another.
    std::set<std::string> file_texts, percents;
    std::set<int> bars;
    std::atomic<bool> watching{true};
    std::vector<std::thread> watchers;
    HWND file_label = c(ids::标签EX(13)), percent_label = c(ids::标签EX(14)), backup_bar = c(ids::进度条EX(4));
    watchers.emplace_back([&] {
        while (watching) file_texts.insert(driver::window_text(file_label));
    });
    watchers.emplace_back([&] {
        while (watching) percents.insert(driver::window_text(percent_label));
    });
    watchers.emplace_back([&] {
        while (watching) bars.insert(driver::progress_position(backup_bar));
    });
    const bool reached = wait_until([&] { return page() == kCatalogue; }, 30000, 5);
    watching = false;
    for (std::thread& t : watchers) t.join();
    ASSERT_TRUE(reached) << "no catalogue page";
    EXPECT_TRUE(file_texts.count("当前我的文档备份1/3")) << "first file not shown";
    std::string seen;
    for (const std::string& t : percents) seen += t + " ";
    for (int b : bars) seen += std::to_string(b) + " ";
    for (const std::string& t : file_texts) seen += t + " ";
    EXPECT_TRUE(percents.count("33.33%")) << seen;
    EXPECT_TRUE(bars.count(33)) << seen;
    EXPECT_EQ(text(ids::标签EX(13)), "当前我的文档备份3/3");
    EXPECT_EQ(text(ids::标签EX(14)), "100.00%");
    EXPECT_EQ(bar(4), 100);
    const std::string backup = data + "\\备份资料\\我的文档\\";
    EXPECT_TRUE(read_file(backup + "a.txt") == first);
    EXPECT_EQ(read_file(backup + "x\\b.txt"), "bb");
    EXPECT_EQ(read_file(backup + "x\\y\\c.txt"), "ccc");

    // The catalogue fills row by row.
    HWND list = c(ids::超级列表框EX1);
    ASSERT_TRUE(wait_until([&] { return driver::list_row_count(list) == kCatalogueRows && IsWindowEnabled(c(ids::按钮EX(1))); },
                           30000))
        << "rows: " << driver::list_row_count(list) << " " << text(ids::标签EX(15));
    EXPECT_EQ(driver::list_cell(list, 1, 2), "Windows 7 旗舰版");
    EXPECT_EQ(driver::list_cell(list, 1, 2, true), "纯净安装");
    EXPECT_EQ(driver::list_cell(list, 1, 3), "2026-01-01");
    EXPECT_EQ(driver::list_cell(list, 1, 3, true), "600KB");
    EXPECT_EQ(driver::list_cell(list, 1, 4), "安装此系统");
    EXPECT_EQ(driver::list_cell(list, 2, 2), "没有地址");
    EXPECT_EQ(text(ids::标签EX(15)), "");
    EXPECT_TRUE(is_file(data + "\\config.ini"));

    // Another column than the install cell does nothing.
    driver::click_list_cell(list, 1, 2);
    Sleep(500);
    EXPECT_EQ(page(), kCatalogue);

    const std::string image = data + "\\win7.gho";
    if (!staging::bcd_route() && !boot_ini_loader) {
        // The boot.ini route: this program's loader cannot be started from there, so
        // the install click is refused with the deployment's message before anything
        // is downloaded, and the list stays.
        ASSERT_NO_FATAL_FAILURE(expect_install_click_refused_twice(list, staging::kNoBootIniLoader));
        EXPECT_EQ(page(), kCatalogue);
        EXPECT_FALSE(path_exists(image)) << "the image was downloaded";
        EXPECT_FALSE(path_exists(image + ".qdl")) << "the image's download started";
        EXPECT_EQ(driver::wait_for_window(program.pid(), "系统即将重新启动", 0), nullptr);
        staged.expect_nothing_staged();
        // Not busy: the home button answers.
        driver::click(c(ids::图片按钮EX(3)));
        EXPECT_EQ(page(), kHome);
        remove_tree(docs + "x");
        DeleteFileA((docs + "a.txt").c_str());
        return;
    }

    // The install cell: the download page with name, path, size, speed and percent.
    driver::click_list_cell(list, 1, 4);
    ASSERT_TRUE(wait_until([&] { return page() == kDownload; }, 10000));
    EXPECT_EQ(text(ids::标签EX(17)), "Windows 7 旗舰版");
    EXPECT_EQ(text(ids::标签EX(19)), image);
    std::set<std::string> speeds, totals;
    std::set<int> download_bars;
    const bool finished = wait_until(
        [&] {
            speeds.insert(text(ids::标签EX(22)));
            totals.insert(text(ids::标签EX(21)));
            download_bars.insert(bar(5));
            return text(ids::标签EX(26)) == "100.00%";
        },
        60000);
    ASSERT_TRUE(finished) << "percent: " << text(ids::标签EX(26));
    EXPECT_EQ(bar(5), 100);
    EXPECT_NE(text(ids::标签EX(21)), "");
    EXPECT_NE(text(ids::标签EX(24)), "");
    speeds.erase("");
    EXPECT_FALSE(speeds.empty()) << "no speed shown";
    bool some_between = false;
    for (int b : download_bars) some_between |= b > 0 && b < 100;
    EXPECT_TRUE(some_between) << "no progress between 0 and 100 seen";

    // The timer stops, the busy state goes back to idle (the home button answers
    // again) and no failure message shows: the countdown was reached.
    EXPECT_TRUE(wait_until([&] { return driver::timer_period(window, ids::时钟1) == 0; }, 5000));
    EXPECT_EQ(driver::wait_for_message_box(program.pid(), "信息：", 1500), nullptr);
    EXPECT_EQ(page(), kDownload);
    std::string bytes = read_file(image);
    ASSERT_EQ(bytes.size(), kImageSize);
    for (size_t i = 0; i < bytes.size(); i += 4099) ASSERT_EQ(bytes[i], image_byte(i)) << "at " << i;

    // The finished download opens the restart countdown, which writes nothing while
    // it counts.
    HWND countdown = driver::wait_for_window(program.pid(), "系统即将重新启动", 10000);
    ASSERT_NE(countdown, nullptr) << "no countdown after the download";
    HWND now = GetDlgItem(countdown, dialog_ids::按钮(1));
    EXPECT_EQ(driver::window_text(now).rfind("立即重装", 0), 0u);
    ASSERT_TRUE(wait_until([&] { return driver::window_text(now) == "立即重装29S"; }, 10000))
        << driver::window_text(now);
    staged.expect_nothing_staged();

    // "立即重装" stages the install of the downloaded image on this prefix's route and
    // asks for the restart, which reaches the main window's close question. (The
    // program as built, whose loader "boot.ini" cannot start, refused the install
    // click above; its countdown's own refusal is the dialogs' test.)
    driver::post_click(now);
    ASSERT_NO_FATAL_FAILURE(staging::refuse_restart_question(program));
    init_app_state();
    app().product_name = kCaption;
    app().data_folder = data;
    app().selected_section = "win7";
    const std::string line = build_reinstall_ghost_command();
    EXPECT_NE(line.find(image.substr(2) + ":1,"), std::string::npos) << line;  // the path after "D:"
    staged.expect_staged(line);

    // "取消" takes the deployment back and leads to the home page.
    driver::post_click(GetDlgItem(countdown, dialog_ids::按钮(2)));
    EXPECT_TRUE(wait_until([&] { return !IsWindow(countdown); }, 30000)) << "the countdown stays";
    staged.expect_taken_back();
    EXPECT_TRUE(wait_until([&] { return page() == kHome; }, 5000));
    driver::click(c(ids::图片按钮EX(3)));
    EXPECT_EQ(page(), kHome);

    remove_tree(docs + "x");
    DeleteFileA((docs + "a.txt").c_str());
}

// Entries that fail their checks: no address, a section name that could change the
// batch file, and one that names the user's system backup. Each shows the
// missing-address message.
TEST_F(MainRoadE2E, EntriesWithoutAddressOrWithUnsafeNamesAreRefused) {
    HWND list = c(ids::超级列表框EX1);
    ASSERT_NO_FATAL_FAILURE(load_catalogue());
    for (int row : {2, 3, 4, 5}) {
        driver::click_list_cell(list, row, 4);
        HWND box = driver::wait_for_message_box(program.pid(), "信息：", 10000);
        ASSERT_NE(box, nullptr) << "row " << row;
        EXPECT_EQ(driver::message_box_text(box), "获取系统下载地址失败！重启软件重试！");
        driver::answer_message_box(box, IDOK);
        Sleep(300);
    }
    EXPECT_EQ(page(), kDownload);
    // As for a missing address, the program is to be restarted: the home button says so.
    EXPECT_EQ(home_button_message(), "正在下载系统，无法操作！");
}

// A site whose catalogue never ends: the program keeps a bounded part of it, the
// load ends well before the request's minute is up, "config.ini" stays as it was, byte
// for byte, with its rows, and "configbak.ini" holds no part of the endless body.
TEST_F(MainRoadE2E, AnEndlessCatalogueKeepsMemoryBoundedAndTheCatalogueAsItWas) {
    ASSERT_NO_FATAL_FAILURE(pass_the_checks());
    const std::string data = data_folder();
    ASSERT_NO_FATAL_FAILURE(load_catalogue());
    const std::string config = read_file(data + "\\config.ini");
    ASSERT_NE(config.find("[win7]"), std::string::npos);

    // Private bytes (what the program has committed for itself; Wine reports them as
    // the page-file use of another process) and the working set.
    auto memory = [&](SIZE_T* private_bytes, SIZE_T* working_set, SIZE_T* peak_working_set) {
        PROCESS_MEMORY_COUNTERS_EX m = {};
        m.cb = sizeof m;
        if (!GetProcessMemoryInfo(program.process(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m))
            return false;
        *private_bytes = m.PrivateUsage ? m.PrivateUsage : m.PagefileUsage;
        *working_set = m.WorkingSetSize;
        *peak_working_set = m.PeakWorkingSetSize;
        return true;
    };
    SIZE_T private_before = 0, working_before = 0, peak_before = 0;
    ASSERT_TRUE(memory(&private_before, &working_before, &peak_before)) << GetLastError();

    g_endless_catalogue = true;
    auto catalogue_requests = [&] {
        int n = 0;
        for (const HttpRequest& r : server.requests()) n += r.target == "/config.txt";
        return n;
    };
    const int asked_before = catalogue_requests();
    const DWORD start = GetTickCount();
    driver::post_click(c(ids::按钮EX(1)));
    ASSERT_TRUE(wait_until([&] { return catalogue_requests() > asked_before; }, 10000)) << "no catalogue request";
    SIZE_T private_most = private_before, working_most = working_before;
    const bool ended = wait_until(
        [&] {
            SIZE_T p = 0, w = 0, peak = 0;
            if (memory(&p, &w, &peak)) {
                private_most = std::max(private_most, p);
                working_most = std::max(working_most, std::max(w, peak));
            }
            return IsWindowEnabled(c(ids::按钮EX(1))) && driver::list_row_count(c(ids::超级列表框EX1)) == kCatalogueRows;
        },
        120000, 100);
    const DWORD took = GetTickCount() - start;
    const double mb = 1024.0 * 1024.0;
    std::printf("endless catalogue: load ended after %lu ms; private bytes %.1f MB -> at most %.1f MB, "
                "working set %.1f MB -> at most %.1f MB\n",
                static_cast<unsigned long>(took), private_before / mb, private_most / mb, working_before / mb,
                working_most / mb);
    ASSERT_TRUE(ended) << "the load did not end";
    EXPECT_LT(took, 30000u);
    EXPECT_LT(private_most - private_before, static_cast<SIZE_T>(64 * mb));
    EXPECT_LT(working_most - working_before, static_cast<SIZE_T>(64 * mb));
    EXPECT_TRUE(read_file(data + "\\config.ini") == config) << "config.ini changed";
    const std::string bak = read_file(data + "\\configbak.ini");
    EXPECT_LT(bak.size(), 1024u);
    EXPECT_EQ(bak.find("[list]"), std::string::npos);
    EXPECT_EQ(driver::list_cell(c(ids::超级列表框EX1), 1, 2), "Windows 7 旗舰版");
}

// A missing engine file: the component row fails at its twelfth file with the bar
// at 137; the network row is not run and the next button stays off.
TEST_F(MainRoadE2E, AMissingEngineFileFailsTheComponentRow) {
    const std::string zlib = "C:\\talvo\\download\\zlib1.dll";
    // The engine files are written at start, on a thread of their own, the library
    // last: it is removed once this run has written it.
    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(GetProcessTimes(program.process(), &created, &exited, &kernel, &user));
    auto written_by_this_run = [&] {
        WIN32_FILE_ATTRIBUTE_DATA a;
        return GetFileAttributesExA(zlib.c_str(), GetFileExInfoStandard, &a) &&
               CompareFileTime(&a.ftLastWriteTime, &created) >= 0;
    };
    ASSERT_TRUE(wait_until([&] { return written_by_this_run(); }, 30000));
    Sleep(500);
    ASSERT_TRUE(wait_until([&] { return DeleteFileA(zlib.c_str()) != FALSE; }, 10000));
    ASSERT_NO_FATAL_FAILURE(start_checks_until_row_fails(2));
    EXPECT_EQ(text(ids::标签EX(2)), "缺少组件zlib1.dll,请重启软件！");
    EXPECT_EQ(bar(2), 137);
    EXPECT_EQ(bar(1), 100);
    EXPECT_EQ(icon(3), "passed");
    EXPECT_EQ(icon(4), "failed");
    EXPECT_EQ(icon(5), "pending");
    Sleep(1000);
    EXPECT_EQ(bar(3), 0);
    EXPECT_EQ(text(ids::标签EX(3)), "检测网络联通状态");
    EXPECT_FALSE(IsWindowEnabled(c(ids::图片按钮EX(6))));
    // Back at idle: the home button answers.
    driver::click(c(ids::图片按钮EX(3)));
    EXPECT_EQ(page(), kHome);
}

// A site without a catalogue and none stored: the failure text, no rows.
TEST_F(MainRoadE2E, NoCatalogueAnywhereShowsTheFailureText) {
    driver::post_click(c(ids::图片按钮EX(1)));
    // The data folder as the check page shows it.
    ASSERT_TRUE(wait_until([&] { return text(ids::标签EX(8)).size() > 3; }, 30000));
    const std::string data = text(ids::标签EX(8));
    ASSERT_TRUE(wait_until([&] { return IsWindowEnabled(c(ids::图片按钮EX(6))) != FALSE; }, 60000));
    DeleteFileA((data + "\\config.ini").c_str());
    DeleteFileA((data + "\\configbak.ini").c_str());
    g_no_catalogue = true;
    driver::post_click(c(ids::按钮EX(1)));
    ASSERT_TRUE(wait_until([&] { return text(ids::标签EX(15)) != ""; }, 30000));
    EXPECT_EQ(text(ids::标签EX(15)), "获取系统列表失败！刷新或者重启软件重试！");
    EXPECT_EQ(driver::list_row_count(c(ids::超级列表框EX1)), 0);
    EXPECT_FALSE(is_file(data + "\\config.ini"));
}

// An engine whose helper process cannot start on this machine (its network library is
// turned off for it): the network row fails at its fifth step with the bar at 66 and
// the next button off. Once the helper can start, a new click runs all three checks
// again and they pass.
TEST_F(MainRoadE2E, AnEngineThatWillNotStartFailsTheNetworkRow) {
    const char kOverrides[] = "Software\\Wine\\AppDefaults\\MiniThunderPlatform.exe\\DllOverrides";
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "wininet", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);  // "": not loaded
    RegCloseKey(key);
    std::shared_ptr<void> restore(nullptr, [&](void*) { RegDeleteKeyA(HKEY_CURRENT_USER, kOverrides); });

    ASSERT_NO_FATAL_FAILURE(start_checks_until_row_fails(3));
    EXPECT_EQ(text(ids::标签EX(3)), "初始化云加速组件失败！重启软件重试!");
    EXPECT_EQ(bar(3), 66);
    EXPECT_EQ(bar(2), 150);
    EXPECT_EQ(icon(3), "passed");
    EXPECT_EQ(icon(4), "passed");
    EXPECT_EQ(icon(5), "failed");
    EXPECT_FALSE(IsWindowEnabled(c(ids::图片按钮EX(6))));
    // Back at idle: the home button answers.
    driver::click(c(ids::图片按钮EX(3)));
    EXPECT_EQ(page(), kHome);

    restore.reset();
    ASSERT_NO_FATAL_FAILURE(pass_the_checks());
}

// A task the engine refuses (its helper process was ended after the checks, as
// security software does): the skinned warning, and the download stays busy as after a
// missing address; no image, no progress timer.
TEST_F(MainRoadE2E, ATaskTheEngineRefusesKeepsTheDownloadBusy) {
    ASSERT_NO_FATAL_FAILURE(pass_the_checks());
    const std::string image = data_folder() + "\\win7.gho";
    remove_image(image);
    ASSERT_TRUE(end_engine_helper()) << "no engine helper runs under the program";
    ASSERT_NO_FATAL_FAILURE(load_catalogue());
    driver::click_list_cell(c(ids::超级列表框EX1), 1, 4);
    HWND box = driver::wait_for_window(program.pid(), "告警 :", 10000);
    ASSERT_NE(box, nullptr) << "no warning";
    char cls[64] = "";
    GetClassNameA(box, cls, sizeof cls);
    EXPECT_STREQ(cls, "QelmoUiWindow");
    EXPECT_EQ(driver::window_text(driver::control(box, 101)), "失败。请关闭安全卫士重试");
    driver::post_click(driver::control(box, IDOK));
    EXPECT_TRUE(wait_until([&] { return !IsWindow(box); }, 10000));
    EXPECT_EQ(page(), kDownload);
    EXPECT_EQ(driver::timer_period(window, ids::时钟1), 0);
    EXPECT_FALSE(path_exists(image));
    EXPECT_EQ(home_button_message(), "正在下载系统，无法操作！");
}

// A site that drops the download part way and then stays down: the engine gives up
// after its retries, the page names the engine's error and goes back to the list at
// idle. Once the site is back, a new click resumes where the data stopped and the
// whole image leads to the restart countdown.
TEST_F(MainRoadE2E, ADroppedDownloadFailsAndResumesOnANewClick) {
    // Past the engine's first read of 256 KB, so that some data reaches the disk.
    const size_t kCut = kImageSize * 2 / 3;
    struct Site {
        std::string image;
        std::atomic<bool> cut{false}, down{false};
    };
    auto site = std::make_shared<Site>();
    for (size_t i = 0; i < kImageSize; ++i) site->image.push_back(image_byte(i));
    ASSERT_NO_FATAL_FAILURE(serve_images([site](const HttpRequest& r) {
        if (site->down) {
            HttpResponse a;
            a.status = 503;
            a.reason = "Service Unavailable";
            return a;
        }
        HttpResponse a = serve_bytes(r, site->image, "\"win7-1\"");
        if (!site->cut.exchange(true)) {  // the first answer breaks off; the site then goes down
            a.cut_after = kCut;
            a.bytes_per_second = 400 * 1024;
            site->down = true;
        }
        return a;
    }));
    std::string image;
    ASSERT_NO_FATAL_FAILURE(open_the_list(&image));
    HWND list = c(ids::超级列表框EX1);
    driver::click_list_cell(list, 1, 4);

    HWND box = driver::wait_for_message_box(program.pid(), "信息：", 60000);
    ASSERT_NE(box, nullptr) << "no failure message; percent " << text(ids::标签EX(26));
    const std::string failure = "下载失败：http下载中无ip可用，请重新选择系统！";  // the site serves no one
    EXPECT_EQ(driver::message_box_text(box), failure);
    EXPECT_EQ(text(ids::标签EX(26)), failure);
    driver::answer_message_box(box, IDOK);
    EXPECT_TRUE(wait_until([&] { return page() == kCatalogue; }, 5000));
    EXPECT_EQ(driver::timer_period(window, ids::时钟1), 0);
    EXPECT_FALSE(path_exists(image));
    driver::click(c(ids::图片按钮EX(3)));  // idle: the home button answers
    EXPECT_EQ(page(), kHome);

    site->down = false;
    const size_t asked_before = server.requests().size();
    driver::click_list_cell(list, 1, 4);
    HWND countdown = driver::wait_for_window(program.pid(), "系统即将重新启动", 60000);
    ASSERT_NE(countdown, nullptr) << "no countdown; percent " << text(ids::标签EX(26));
    const std::vector<HttpRequest> asked = server.requests();
    ASSERT_GT(asked.size(), asked_before);
    const std::string range = asked[asked_before].header("Range");
    const unsigned long long from = std::strtoull(range.c_str() + std::min<size_t>(range.size(), 6), nullptr, 10);
    EXPECT_TRUE(range.rfind("bytes=", 0) == 0 && from > 0 && from <= kCut) << range;
    EXPECT_EQ(asked[asked_before].header("If-Range"), "\"win7-1\"");
    EXPECT_TRUE(read_file(image) == site->image) << "the resumed image differs";
    driver::post_click(GetDlgItem(countdown, dialog_ids::按钮(2)));
    EXPECT_TRUE(wait_until([&] { return !IsWindow(countdown); }, 10000)) << "the countdown stays";
    staged.expect_nothing_staged();
}

// Two presses of the install button queued one after the other: one download, one task and one countdown. The second press, handled
// while the first download runs, gets the busy guard's answer; after "取消" on the
// countdown no second one opens.
TEST_F(MainRoadE2E, TwoQueuedInstallClicksGiveOneDownloadAndOneCountdown) {
    std::string image;
    ASSERT_NO_FATAL_FAILURE(open_the_list(&image));
    HWND list = c(ids::超级列表框EX1);
    RECT r;
    ASSERT_TRUE(GetClientRect(list, &r));
    const LPARAM at = MAKELPARAM(r.right - 60, 30);  // the first row's install button
    const size_t asked_before = server.requests().size();
    for (int i = 0; i < 2; ++i) {
        PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(list, WM_LBUTTONUP, 0, at);
    }
    HWND box = driver::wait_for_message_box(program.pid(), "信息：", 30000);
    EXPECT_NE(box, nullptr) << "the second press got no answer; page " << page();
    if (box) {
        EXPECT_EQ(driver::message_box_text(box), "正在下载系统，无法操作！");
        driver::answer_message_box(box, IDOK);
    }

    HWND countdown = driver::wait_for_window(program.pid(), "系统即将重新启动", 60000);
    ASSERT_NE(countdown, nullptr) << "no countdown; percent " << text(ids::标签EX(26));
    EXPECT_TRUE(read_file(image).size() == kImageSize);
    int image_requests = 0;
    const std::vector<HttpRequest> asked = server.requests();
    for (size_t i = asked_before; i < asked.size(); ++i) image_requests += asked[i].target == "/images/win7.gho";
    EXPECT_EQ(image_requests, 1) << "more than one task fetched the image";
    driver::post_click(GetDlgItem(countdown, dialog_ids::按钮(2)));
    EXPECT_TRUE(wait_until([&] { return !IsWindow(countdown); }, 10000)) << "the countdown stays";
    EXPECT_EQ(driver::wait_for_window(program.pid(), "系统即将重新启动", 3000), nullptr) << "a second countdown";
    EXPECT_EQ(driver::wait_for_message_box(program.pid(), "信息：", 500), nullptr);
    EXPECT_TRUE(wait_until([&] { return page() == kHome; }, 5000));
    staged.expect_nothing_staged();
}

// The home button pressed right after the backup's start button, both waiting in the
// queue: the backup is under way by the time home is handled, so home is ignored and
// the page goes from the backup options straight to the catalogue.
TEST_F(MainRoadE2E, AHomeClickQueuedRightAfterTheBackupStartDoesNotLeaveThePage) {
    ASSERT_NO_FATAL_FAILURE(pass_the_checks());
    std::vector<int> pages;
    std::atomic<bool> watching{true};
    HWND tabs = c(ids::选择夹EX1);
    std::thread watcher([&] {
        int last = 0;
        while (watching) {
            const int p = driver::current_page(tabs);
            if (p != last) pages.push_back(p);
            last = p;
        }
    });
    driver::post_click(c(ids::图片按钮EX(7)));
    driver::post_click(c(ids::图片按钮EX(3)));
    const bool reached = wait_until([&] { return page() == kCatalogue; }, 30000);
    Sleep(300);
    watching = false;
    watcher.join();
    std::string seen;
    for (int p : pages) seen += std::to_string(p) + " ";
    ASSERT_TRUE(reached) << "pages seen: " << seen;
    EXPECT_EQ(pages, (std::vector<int>{kBackupOptions, kCatalogue})) << "pages seen: " << seen;
}

// A documents file that cannot be copied (held open by another program): the run
// says how many files failed and names them, in a box modal to the main window, and the page stays
// as during the run (start button off, the home button ignored) until the box is
// answered; then the catalogue as after a clean run.
TEST_F(MainRoadE2E, TheBackupFailureBoxKeepsThePageUntilAnswered) {
    const std::string docs = documents_folder();
    ASSERT_FALSE(docs.empty());
    ASSERT_TRUE(write_file(docs + "ok.txt", "ok"));
    ASSERT_TRUE(write_file(docs + "held.txt", "held"));
    HANDLE held = CreateFileA((docs + "held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::shared_ptr<void> clean(nullptr, [&](void*) {
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        DeleteFileA((docs + "held.txt").c_str());
        DeleteFileA((docs + "ok.txt").c_str());
    });
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    ASSERT_NO_FATAL_FAILURE(pass_the_checks());
    const std::string backup = data_folder() + "\\备份资料\\我的文档\\";
    DeleteFileA((backup + "ok.txt").c_str());
    DeleteFileA((backup + "held.txt").c_str());
    driver::click(c(ids::选择框EX(1)));
    driver::post_click(c(ids::图片按钮EX(7)));

    HWND box = driver::wait_for_message_box(program.pid(), "信息：", 30000);
    ASSERT_NE(box, nullptr) << "no failure box; " << text(ids::标签EX(13));
    EXPECT_EQ(driver::message_box_text(box),
              "有1个文件未能备份（文件被占用或无法访问），其余文件已备份。\n" + docs + "held.txt");
    EXPECT_EQ(GetWindow(box, GW_OWNER), window) << "the box is not modal to the main window";
    EXPECT_FALSE(IsWindowEnabled(window)) << "the main window takes input while the box is open";
    EXPECT_FALSE(IsWindowEnabled(c(ids::图片按钮EX(7)))) << "a second backup can start while the box is open";
    EXPECT_EQ(page(), kBackupOptions);
    driver::click(c(ids::图片按钮EX(3)));  // home: ignored while the run lasts
    Sleep(300);
    EXPECT_EQ(page(), kBackupOptions) << "the home button left the page while the box is open";
    EXPECT_EQ(text(ids::标签EX(14)), "100.00%");
    EXPECT_EQ(read_file(backup + "ok.txt"), "ok");
    EXPECT_FALSE(path_exists(backup + "held.txt"));

    driver::answer_message_box(box, IDOK);
    EXPECT_TRUE(wait_until([&] { return page() == kCatalogue; }, 10000));
    EXPECT_TRUE(wait_until([&] { return IsWindowEnabled(c(ids::图片按钮EX(7))) != FALSE; }, 5000));
    EXPECT_TRUE(IsWindowEnabled(window));
    ASSERT_TRUE(wait_until(
        [&] { return driver::list_row_count(c(ids::超级列表框EX1)) == kCatalogueRows && IsWindowEnabled(c(ids::按钮EX(1))); },
        30000));
    driver::click(c(ids::图片按钮EX(3)));  // idle again: the home button answers
    EXPECT_EQ(page(), kHome);
}

// The pre-install backup reaches a name outside code page 936 (한국\k.txt) and a path
// past MAX_PATH (seven folders of 40 characters and deep.txt), byte for byte. A
// folder that cannot be listed and a file that cannot be read (both held open with
// no sharing by another program) are counted apart in the failure box, the folder
// on a line of its own and never as a file, and the box does not say that the rest
// was backed up; both are named below.
TEST_F(MainRoadE2E, ThePreInstallBackupReachesEveryNameAndDepthAndNamesWhatItCannotList) {
    const std::string docs = documents_folder();
    ASSERT_FALSE(docs.empty());
    const std::wstring mine = widen(docs) + L"qelmo-road-e2e\\";
    HANDLE held = INVALID_HANDLE_VALUE, held_file = INVALID_HANDLE_VALUE;
    std::shared_ptr<void> clean(nullptr, [&](void*) {
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        if (held_file != INVALID_HANDLE_VALUE) CloseHandle(held_file);
        remove_tree(mine);
    });
    const auto far_files = write_far_files(mine);
    ASSERT_EQ(far_files.size(), 2u);
    held = make_held_folder(mine, L"locked");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(write_file(mine + L"held.txt", "held"));
    held_file = hold_without_sharing(mine + L"held.txt");
    ASSERT_NE(held_file, INVALID_HANDLE_VALUE);

    ASSERT_NO_FATAL_FAILURE(pass_the_checks());
    const std::wstring saved = widen(data_folder()) + L"\\备份资料\\我的文档\\qelmo-road-e2e\\";
    remove_tree(saved);
    driver::click(c(ids::选择框EX(1)));
    driver::post_click(c(ids::图片按钮EX(7)));

    HWND box = driver::wait_for_message_box(program.pid(), "信息：", 30000);
    ASSERT_NE(box, nullptr) << "no failure box; " << text(ids::标签EX(13));
    EXPECT_EQ(driver::message_box_text(box),
              "有1个文件未能备份（文件被占用或无法访问）。\n"
              "有1个文件夹无法读取（文件夹被占用或无法访问），其中的文件均未备份。\n" +
                  docs + "qelmo-road-e2e\\locked\\\n" + docs + "qelmo-road-e2e\\held.txt");
    for (const auto& f : far_files)
        EXPECT_TRUE(read_file(saved + f.first) == f.second) << narrow(f.first) << " is not in the backup";
    EXPECT_FALSE(path_exists(saved + L"locked"));
    EXPECT_FALSE(path_exists(saved + L"held.txt"));
    driver::answer_message_box(box, IDOK);
    EXPECT_TRUE(wait_until([&] { return page() == kCatalogue; }, 10000));
    remove_tree(saved);
}

// Closing the main window during a download. OK to "正在下载系统中，关闭程序将会中断
// 下载！" ends the program: the task is stopped, the engine's helper process goes,
// the partial ".qdl" stays for a later resume, and nothing leads on to the countdown
// or stages an install. Windows' end-of-session question answered OK does the same
// when the session ends. Cancel lets the download go on to the countdown.
enum class CloseRoad { close_window, end_session };

struct CloseCase {
    const char* name;
    CloseRoad road;
    int answer;  // IDOK or IDCANCEL
};

class CloseDuringDownloadE2E : public MainRoadE2E, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringDownloadE2E, OkEndsTheProgramCancelKeepsTheDownload) {
    const CloseCase& k = GetParam();
    // Slow enough to be caught part way: about 12 s for the whole image.
    const auto image_bytes = std::make_shared<std::string>();
    for (size_t i = 0; i < kImageSize; ++i) image_bytes->push_back(image_byte(i));
    ASSERT_NO_FATAL_FAILURE(serve_images([image_bytes](const HttpRequest& r) {
        HttpResponse a = serve_bytes(r, *image_bytes, "\"win7-1\"");
        a.bytes_per_second = 50 * 1024;
        return a;
    }));
    ASSERT_NO_FATAL_FAILURE(pass_the_checks());
    const std::string image = data_folder() + "\\win7.gho";
    remove_image(image);
    ASSERT_NO_FATAL_FAILURE(load_catalogue());
    driver::click_list_cell(c(ids::超级列表框EX1), 1, 4);
    ASSERT_TRUE(wait_until([&] { return bar(5) >= 10; }, 30000)) << "no progress: " << text(ids::标签EX(26));
    ASSERT_LT(bar(5), 80) << "the download ran too fast to be caught part way";
    ASSERT_EQ(engine_helpers_running(), 1);

    // The countdown must never show, whatever happens next.
    std::atomic<bool> watching{true}, countdown_seen{false};
    const DWORD pid = program.pid();
    std::thread watcher([&] {
        while (watching)
            if (driver::wait_for_window(pid, "系统即将重新启动", 0)) countdown_seen = true;
    });
    std::shared_ptr<void> stop_watching(nullptr, [&](void*) {
        watching = false;
        watcher.join();
    });

    PostMessageA(window, k.road == CloseRoad::close_window ? WM_CLOSE : WM_QUERYENDSESSION, 0, 0);
    HWND box = driver::wait_for_message_box(program.pid(), "提示", 10000);
    ASSERT_NE(box, nullptr) << "no question";
    EXPECT_EQ(driver::message_box_text(box), "正在下载系统中，关闭程序将会中断下载！");
    driver::answer_message_box(box, k.answer);

    if (k.answer == IDCANCEL) {
        // The window and the download go on to the end and the countdown.
        HWND countdown = driver::wait_for_window(program.pid(), "系统即将重新启动", 60000);
        ASSERT_NE(countdown, nullptr) << "no countdown; percent " << text(ids::标签EX(26));
        EXPECT_TRUE(IsWindow(window));
        EXPECT_TRUE(read_file(image) == *image_bytes) << "the image differs";
        driver::post_click(GetDlgItem(countdown, dialog_ids::按钮(2)));
        EXPECT_TRUE(wait_until([&] { return !IsWindow(countdown); }, 10000)) << "the countdown stays";
        staged.expect_nothing_staged();
        return;
    }

    // Windows ends the session once every program has agreed.
    if (k.road == CloseRoad::end_session) PostMessageA(window, WM_ENDSESSION, TRUE, 0);
    DWORD code = 1;
    ASSERT_TRUE(program.wait_exit(15000, &code)) << "the program runs on after the close";
    stop_watching.reset();
    EXPECT_FALSE(countdown_seen) << "the countdown showed for an image that never finished";
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(engine_helpers_running(), 0) << "the engine's helper process is left running";
    EXPECT_FALSE(path_exists(image)) << "a whole image where the download was stopped";
    EXPECT_TRUE(is_file(image + ".qdl")) << "the partial download is gone";
    staged.expect_nothing_staged();
}

INSTANTIATE_TEST_SUITE_P(Roads, CloseDuringDownloadE2E,
                         ::testing::Values(CloseCase{"CloseOk", CloseRoad::close_window, IDOK},
                                           CloseCase{"CloseCancel", CloseRoad::close_window, IDCANCEL},
                                           CloseCase{"EndSessionOk", CloseRoad::end_session, IDOK}),
                         [](const ::testing::TestParamInfo<CloseCase>& i) { return std::string(i.param.name); });

// A site that stalls in the middle of the image, holding its connection: ending the
// program (the close box answered OK, or the tray menu's exit) takes the window away
// at once, although the engine's stop may still wait for the stalled transfer; the
// program then ends by itself and leaves no engine helper process behind.
enum class EndRoad { close_box, tray_exit };

struct StallCase {
    const char* name;
    EndRoad road;
};

class EndDuringStallE2E : public MainRoadE2E, public ::testing::WithParamInterface<StallCase> {
protected:
    // The site's image stops half way and the connection stays open, silent; an
    // answer to a resume falls silent at once.
    void serve_a_stalling_image() {
        const auto image_bytes = std::make_shared<std::string>();
        for (size_t i = 0; i < kImageSize; ++i) image_bytes->push_back(image_byte(i));
        ASSERT_NO_FATAL_FAILURE(serve_images([image_bytes](const HttpRequest& r) {
            HttpResponse a = serve_bytes(r, *image_bytes, "\"win7-3\"");
            a.cut_after = r.has_header("Range") ? 0 : kImageSize / 2;
            a.hang_after_cut = true;
            return a;
        }));
    }
    // Ends the program on `road`: the window leaves the screen at once, and the
    // program ends by itself with code 0, its engine helper process gone with it.
    void end_the_program(EndRoad road, const std::string& image) {
        DWORD asked_at = 0;
        if (road == EndRoad::close_box) {
            PostMessageA(window, WM_CLOSE, 0, 0);
            HWND box = driver::wait_for_message_box(program.pid(), "提示", 10000);
            ASSERT_NE(box, nullptr) << "no question";
            asked_at = GetTickCount();
            driver::answer_message_box(box, IDOK);
        } else {
            asked_at = GetTickCount();
            PostMessageA(window, WM_COMMAND, ids::tray_exit, 0);
        }
        EXPECT_TRUE(wait_until([&] { return !IsWindow(window) || !IsWindowVisible(window); }, 2000))
            << "the window stays on the screen while the engine stops";
        const DWORD gone_after = GetTickCount() - asked_at;
        DWORD code = 1;
        ASSERT_TRUE(program.wait_exit(40000, &code)) << "the program runs on after the end";
        const DWORD ended_after = GetTickCount() - asked_at;
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(wait_until([&] { return engine_helpers_running() == 0; }, 5000))
            << "the engine's helper process is left running";
        EXPECT_FALSE(path_exists(image)) << "a whole image where the download was stopped";
        staged.expect_nothing_staged();
        printf("the window went after %lu ms, the program ended after %lu ms\n", gone_after, ended_after);
    }
};

TEST_P(EndDuringStallE2E, TheWindowGoesAtOnceAndTheProgramEnds) {
    ASSERT_NO_FATAL_FAILURE(serve_a_stalling_image());
    std::string image;
    ASSERT_NO_FATAL_FAILURE(open_the_list(&image));
    driver::click_list_cell(c(ids::超级列表框EX1), 1, 4);
    ASSERT_TRUE(wait_until([&] { return bar(5) >= 40; }, 30000)) << "no progress: " << text(ids::标签EX(26));
    Sleep(1500);  // the transfer now waits in its read of the stalled body
    ASSERT_LT(bar(5), 100);
    ASSERT_EQ(engine_helpers_running(), 1);
    end_the_program(GetParam().road, image);
}

INSTANTIATE_TEST_SUITE_P(Roads, EndDuringStallE2E,
                         ::testing::Values(StallCase{"CloseBox", EndRoad::close_box},
                                           StallCase{"TrayExit", EndRoad::tray_exit}),
                         [](const ::testing::TestParamInfo<StallCase>& i) { return std::string(i.param.name); });

// The same stall, given up by the engine's short time-out first: once the failure has
// been answered the program is idle, and closing it (OK to "是否关闭…") still takes the
// window away at once while the stop waits for the transfer still held in its read.
class EndAfterStallE2E : public EndDuringStallE2E {
protected:
    void SetUp() override {
        SetEnvironmentVariableA("QELMO_ENGINE_TEST_TIMEOUT_MS", "2000");
        SetEnvironmentVariableA("QELMO_ENGINE_TEST_FIRST_PAUSE_MS", "50");
        EndDuringStallE2E::SetUp();
    }
    void TearDown() override {
        EndDuringStallE2E::TearDown();
        SetEnvironmentVariableA("QELMO_ENGINE_TEST_TIMEOUT_MS", nullptr);
        SetEnvironmentVariableA("QELMO_ENGINE_TEST_FIRST_PAUSE_MS", nullptr);
    }
};

TEST_F(EndAfterStallE2E, ClosingWhenIdleTakesTheWindowAwayAtOnce) {
    ASSERT_NO_FATAL_FAILURE(serve_a_stalling_image());
    std::string image;
    ASSERT_NO_FATAL_FAILURE(open_the_list(&image));
    driver::click_list_cell(c(ids::超级列表框EX1), 1, 4);
    HWND box = driver::wait_for_message_box(program.pid(), "信息：", 60000);
    ASSERT_NE(box, nullptr) << "no failure message; percent " << text(ids::标签EX(26));
    driver::answer_message_box(box, IDOK);
    ASSERT_TRUE(wait_until([&] { return page() == kCatalogue; }, 5000));
    end_the_program(EndRoad::close_box, image);
}

// The program's engine with short time-outs and pauses, so that a silent site ends a
// download within seconds.
class ShortTimeoutMainRoadE2E : public MainRoadE2E {
protected:
    void SetUp() override {
        SetEnvironmentVariableA("QELMO_ENGINE_TEST_TIMEOUT_MS", "2000");
        SetEnvironmentVariableA("QELMO_ENGINE_TEST_FIRST_PAUSE_MS", "50");
        MainRoadE2E::SetUp();
    }
    void TearDown() override {
        MainRoadE2E::TearDown();
        SetEnvironmentVariableA("QELMO_ENGINE_TEST_TIMEOUT_MS", nullptr);
        SetEnvironmentVariableA("QELMO_ENGINE_TEST_FIRST_PAUSE_MS", nullptr);
    }
};

// A site that falls silent after its headers, then one that announces more than it
// sends: each download ends in the failure text within a bounded time and the page
// goes back to the list, which then downloads the image as usual.
TEST_F(ShortTimeoutMainRoadE2E, AStalledOrLyingSiteEndsTheDownloadInItsFailureText) {
    enum Mode { stalled, lying, good };
    struct Site {
        std::string image;
        std::atomic<int> mode{stalled};
    };
    auto site = std::make_shared<Site>();
    for (size_t i = 0; i < kImageSize; ++i) site->image.push_back(image_byte(i));
    ASSERT_NO_FATAL_FAILURE(serve_images([site](const HttpRequest& r) {
        HttpResponse a = serve_bytes(r, site->image, "\"win7-2\"");
        if (site->mode == stalled) {
            a.cut_after = 0;
            a.hang_after_cut = true;
        } else if (site->mode == lying) {
            if (r.has_header("Range")) return serve_bytes(r, site->image.substr(0, kImageSize / 2), "\"win7-2\"");
            a.send_content_length = false;
            a.headers.emplace_back("Content-Length", std::to_string(kImageSize));
            a.body = site->image.substr(0, kImageSize / 2);
        }
        return a;
    }));
    std::string image;
    ASSERT_NO_FATAL_FAILURE(open_the_list(&image));
    HWND list = c(ids::超级列表框EX1);

    const struct {
        Mode mode;
        const char* failure;
    } cases[] = {
        {stalled, "下载失败：任务超时，请重新选择系统！"},
        {lying, "下载失败：文件全文校验失败，请重新选择系统！"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.failure);
        site->mode = k.mode;
        const DWORD t0 = GetTickCount();
        driver::click_list_cell(list, 1, 4);
        HWND box = driver::wait_for_message_box(program.pid(), "信息：", 60000);
        ASSERT_NE(box, nullptr) << "no failure message; percent " << text(ids::标签EX(26)) << ", speed "
                                << text(ids::标签EX(22));
        EXPECT_LT(GetTickCount() - t0, 45000u);
        EXPECT_EQ(driver::message_box_text(box), k.failure);
        EXPECT_EQ(text(ids::标签EX(26)), k.failure);
        driver::answer_message_box(box, IDOK);
        EXPECT_TRUE(wait_until([&] { return page() == kCatalogue; }, 5000));
        EXPECT_EQ(driver::timer_period(window, ids::时钟1), 0);
        EXPECT_FALSE(path_exists(image));
    }

    site->mode = good;
    driver::click_list_cell(list, 1, 4);
    HWND countdown = driver::wait_for_window(program.pid(), "系统即将重新启动", 60000);
    ASSERT_NE(countdown, nullptr) << "no countdown; percent " << text(ids::标签EX(26));
    EXPECT_TRUE(read_file(image) == site->image) << "the image differs";
    driver::post_click(GetDlgItem(countdown, dialog_ids::按钮(2)));
    EXPECT_TRUE(wait_until([&] { return !IsWindow(countdown); }, 10000)) << "the countdown stays";
    staged.expect_nothing_staged();
}

}  // namespace
