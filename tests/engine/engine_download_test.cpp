// The download engine end to end: the real xldl.dll written to C:\talvo, its helper
// process, and a loopback HTTP server of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/engine_files.h"
#include "app/engine_shutdown.h"
#include "base/processes.h"
#include "engine/download_engine.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

std::string make_content(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 23);
    }
    return s;
}

struct Progress {
    std::string state, error, file_name, total, downloaded, speed;
    float percent = -1;
};

class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { write_engine_files(); }

    void SetUp() override {
        ASSERT_NE(engine_.init(), 0) << "the engine did not start";
        folder_ = std::string("D:\\engine\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(remove_tree(folder_));
        ASSERT_TRUE(make_dirs(folder_));
    }
    void TearDown() override {
        server_.stop();
        engine_.uninit();
    }

    std::string target(const std::string& name) const { return folder_ + "\\" + name; }

    Progress query(int32_t task) {
        Progress p;
        engine_.query_task_info(task, &p.state, &p.error, &p.file_name, &p.total, &p.downloaded, &p.percent, nullptr,
                                nullptr, nullptr, nullptr, nullptr, &p.speed);
        return p;
    }

    // Polls the task until `done` holds or `ms` pass; the last progress read.
    Progress wait_until(int32_t task, const std::function<bool(const Progress&)>& done, DWORD ms = 30000) {
        const DWORD start = GetTickCount();
        Progress p;
        for (;;) {
            p = query(task);
            if (done(p) || GetTickCount() - start > ms) return p;
            Sleep(50);
        }
    }

    Progress wait_finished_or_failed(int32_t task, DWORD ms = 30000) {
        return wait_until(task, [](const Progress& p) { return p.state == "完成" || p.state == "错误"; }, ms);
    }

    int32_t start(const std::string& path, const std::string& name, int32_t resume = 1) {
        const int32_t task = engine_.create_task(server_.url(path), name, folder_, std::nullopt, std::nullopt, resume, 1);
        EXPECT_NE(task, 0);
        EXPECT_NE(engine_.start_task(task), 0);
        return task;
    }

    DownloadEngine engine_;
    LocalHttpServer server_;
    std::string folder_;
};

TEST_F(EngineTest, DownloadsTheWholeFileUnderATemporaryNameThenRenamesIt) {
    const std::string content = make_content(3 * 1024 * 1024 + 17, 1);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse res = serve_bytes(r, content, "\"v1\"");
        res.bytes_per_second = 2 * 1024 * 1024;
        return res;
    }));
    const int32_t task = start("/image.gho", "image.gho");

    Progress mid = wait_until(task, [](const Progress& p) { return p.state == "下载" && p.downloaded != "0KB"; });
    ASSERT_EQ(mid.state, "下载");
    EXPECT_FALSE(path_exists(target("image.gho"))) << "a partial file stands under the final name";
    EXPECT_TRUE(path_exists(target("image.gho.qdl")));
    EXPECT_EQ(mid.file_name, "image.gho");
    EXPECT_EQ(mid.total, "3MB");

    Progress end = wait_finished_or_failed(task);
    ASSERT_EQ(end.state, "完成") << end.error;
    EXPECT_FLOAT_EQ(end.percent, 100.0f);
    EXPECT_EQ(end.downloaded, "3MB");
    bool ok = false;
    EXPECT_TRUE(read_file(target("image.gho"), &ok) == content && ok);
    EXPECT_FALSE(path_exists(target("image.gho.qdl")));
    EXPECT_FALSE(path_exists(target("image.gho.qdl.info")));
    // The engine names its partner identifier from id.dat.
    const std::string id = read_file("C:\\talvo\\download\\id.dat").substr(14, 8);
    EXPECT_NE(server_.requests()[0].header("User-Agent").find("partner " + id), std::string::npos);
}

TEST_F(EngineTest, ShowsASpeedWhileDataFlows) {
    const std::string content = make_content(4 * 1024 * 1024, 2);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse res = serve_bytes(r, content, "\"v\"");
        res.bytes_per_second = 512 * 1024;
        return res;
    }));
    const int32_t task = start("/s.bin", "s.bin");
    Sleep(1500);
    std::string speed;
    int32_t sources = -1, active = -1;
    engine_.query_task_info(task, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &sources, &active, nullptr,
                            nullptr, nullptr, &speed);
    // About 512 KB/s, averaged over the last seconds.
    ASSERT_NE(speed.find("KB/S"), std::string::npos) << speed;
    const double kb = std::atof(speed.c_str());
    EXPECT_GT(kb, 256.0) << speed;
    EXPECT_LT(kb, 1024.0) << speed;
    EXPECT_EQ(sources, 1);
    EXPECT_EQ(active, 1);
    EXPECT_NE(engine_.force_stop_task(task), 0);
}

TEST_F(EngineTest, ACutConnectionIsResumedWithARangeRequest) {
    const std::string content = make_content(1024 * 1024 + 5, 3);
    std::atomic<int> served{0};
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse res = serve_bytes(r, content, "\"same\"");
        if (served++ == 0) res.cut_after = content.size() / 2;
        return res;
    }));
    const int32_t task = start("/cut.bin", "cut.bin");
    Progress end = wait_finished_or_failed(task);
    ASSERT_EQ(end.state, "完成") << end.error;
    EXPECT_EQ(read_file(target("cut.bin")), content);

    const std::vector<HttpRequest> requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].has_header("Range"));
    const std::string range = requests[1].header("Range");
    ASSERT_EQ(range.rfind("bytes=", 0), 0u) << range;
    EXPECT_GT(std::stoull(range.substr(6)), 0u);
    EXPECT_EQ(requests[1].header("If-Range"), "\"same\"");
}

TEST_F(EngineTest, AFileThatChangedOnTheServerIsFetchedAgainWhole) {
    const std::string before = make_content(1024 * 1024, 4), after = make_content(900 * 1024, 5);
    std::atomic<int> served{0};
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        if (served++ == 0) {
            HttpResponse res = serve_bytes(r, before, "\"old\"");
            res.cut_after = before.size() / 2;
            return res;
        }
        return serve_bytes(r, after, "\"new\"");
    }));
    const int32_t task = start("/changed.bin", "changed.bin");
    Progress end = wait_finished_or_failed(task);
    ASSERT_EQ(end.state, "完成") << end.error;
    EXPECT_EQ(read_file(target("changed.bin")), after);
    ASSERT_EQ(server_.requests().size(), 2u);
    EXPECT_EQ(server_.requests()[1].header("If-Range"), "\"old\"");
}

TEST_F(EngineTest, AStoppedTaskResumesInANewTaskFromItsTemporaryFile) {
    const std::string content = make_content(2 * 1024 * 1024, 6);
    std::atomic<bool> slow{true};
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse res = serve_bytes(r, content, "\"r\"");
        if (slow) res.bytes_per_second = 512 * 1024;
        return res;
    }));
    const int32_t first = start("/resume.bin", "resume.bin");
    wait_until(first, [](const Progress& p) { return p.downloaded != "0KB" && p.state == "下载"; });
    Sleep(500);
    EXPECT_NE(engine_.stop_task(first), 0);
    Progress stopped = query(first);
    EXPECT_EQ(stopped.state, "暂停");
    EXPECT_FALSE(path_exists(target("resume.bin")));
    ASSERT_TRUE(path_exists(target("resume.bin.qdl")));
    // What was received is on the disk, and recorded so beside the part.
    const std::string part = read_file(target("resume.bin.qdl"));
    EXPECT_GT(part.size(), 0u);
    EXPECT_NE(read_file(target("resume.bin.qdl.info")).find("\non_disk=" + std::to_string(part.size()) + "\n"),
              std::string::npos);

    slow = false;
    const int32_t second = start("/resume.bin", "resume.bin");
    Progress end = wait_finished_or_failed(second);
    ASSERT_EQ(end.state, "完成") << end.error;
    EXPECT_EQ(read_file(target("resume.bin")), content);
    const std::vector<HttpRequest> requests = server_.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_TRUE(requests.back().has_header("Range"));
}

// A part is continued from the length recorded as being on the disk, not from the
// file's size: after a power cut the size may have reached the disk before the data,
// whose place then reads as zeros. A part without such a record is not trusted.
TEST_F(EngineTest, AResumeBuildsOnlyOnWhatIsKnownToBeOnTheDisk) {
    const std::string content = make_content(1024 * 1024, 25);
    const size_t kept = 300 * 1024;
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) { return serve_bytes(r, content, "\"disk\""); }));
    struct Case {
        const char* name;
        std::string record;  // the line that records the length on the disk
        std::string range;   // the first request's Range
    } cases[] = {
        {"recorded length", "on_disk=" + std::to_string(kept) + "\n", "bytes=" + std::to_string(kept) + "-"},
        {"no record", "", ""},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "disk" + std::to_string(++round) + ".bin";
        ASSERT_TRUE(write_file(target(name + ".qdl"), content.substr(0, kept) + std::string(200 * 1024, '\0')));
        ASSERT_TRUE(write_file(target(name + ".qdl.info"), "url=" + server_.url("/disk.bin") +
                                                               "\nvalidator=\"disk\"\nlength=" +
                                                               std::to_string(content.size()) + "\n" + c.record));
        const size_t before = server_.requests().size();
        const int32_t task = start("/disk.bin", name);
        const Progress end = wait_finished_or_failed(task);
        EXPECT_EQ(end.state, "完成") << end.error;
        EXPECT_TRUE(read_file(target(name)) == content) << "the file is not the server's";
        ASSERT_GT(server_.requests().size(), before);
        EXPECT_EQ(server_.requests()[before].header("Range"), c.range);
    }
}

// While a task runs, each background flush (every 32 MiB) records what it has put on
// the disk: a helper that dies mid-way leaves a part that resumes from there.
TEST_F(EngineTest, EachFlushRecordsWhatIsOnTheDisk) {
    const std::string content = make_content(48 << 20, 29);
    const uint64_t sent = 40 << 20;  // then the first answer falls silent
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse res = serve_bytes(r, content, "\"big\"");
        if (r.has_header("Range")) return res;
        res.cut_after = sent;
        res.hang_after_cut = true;
        return res;
    }));
    const int32_t first = start("/big.bin", "big.bin");
    auto part_size = [&] {
        WIN32_FILE_ATTRIBUTE_DATA a = {};
        return GetFileAttributesExA(target("big.bin.qdl").c_str(), GetFileExInfoStandard, &a) ? a.nFileSizeLow : 0;
    };
    for (int i = 0; i < 400 && part_size() < sent; ++i) Sleep(25);
    ASSERT_EQ(part_size(), sent);
    Sleep(500);  // the flush begun at 32 MiB has ended
    ASSERT_TRUE(terminate_process(find_process_id(kEngineHelperName, false, std::string(kEngineHelperPath))));
    Sleep(200);
    EXPECT_EQ(query(first).state, "错误");

    const std::string info = read_file(target("big.bin.qdl.info"));
    const size_t at = info.find("\non_disk=");
    ASSERT_NE(at, std::string::npos) << info;
    const uint64_t on_disk = std::strtoull(info.c_str() + at + 9, nullptr, 10);
    EXPECT_GE(on_disk, 32u << 20);
    EXPECT_LT(on_disk, sent);

    engine_.uninit();
    ASSERT_NE(engine_.init(), 0);
    const size_t before = server_.requests().size();
    const int32_t second = start("/big.bin", "big.bin");
    const Progress end = wait_finished_or_failed(second);
    EXPECT_EQ(end.state, "完成") << end.error;
    EXPECT_TRUE(read_file(target("big.bin")) == content) << "the file is not the server's";
    ASSERT_GT(server_.requests().size(), before);
    EXPECT_EQ(server_.requests()[before].header("Range"), "bytes=" + std::to_string(on_disk) + "-");
}

TEST_F(EngineTest, WithoutTheResumeFlagATaskStartsOver) {
    const std::string content = make_content(300 * 1024, 7);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) { return serve_bytes(r, content, "\"x\""); }));
    ASSERT_TRUE(write_file(target("fresh.bin.qdl"), content.substr(0, 1000)));
    ASSERT_TRUE(write_file(target("fresh.bin.qdl.info"), "url=" + server_.url("/fresh.bin") + "\nvalidator=\"x\"\n"));
    const int32_t task = start("/fresh.bin", "fresh.bin", 0);
    ASSERT_EQ(wait_finished_or_failed(task).state, "完成");
    EXPECT_EQ(read_file(target("fresh.bin")), content);
    EXPECT_FALSE(server_.requests()[0].has_header("Range"));
}

TEST_F(EngineTest, ForceStopEndsTheTransferAtOnce) {
    const std::string content = make_content(4 * 1024 * 1024, 8);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse res = serve_bytes(r, content, "\"f\"");
        res.bytes_per_second = 256 * 1024;
        return res;
    }));
    const int32_t task = start("/force.bin", "force.bin");
    wait_until(task, [](const Progress& p) { return p.state == "下载"; });
    const DWORD t0 = GetTickCount();
    EXPECT_NE(engine_.force_stop_task(task), 0);
    EXPECT_LT(GetTickCount() - t0, 2000u);
    EXPECT_EQ(query(task).state, "暂停");
    Sleep(500);
    const Progress later = query(task);
    EXPECT_EQ(later.state, "暂停");
    EXPECT_FALSE(path_exists(target("force.bin")));
}

TEST_F(EngineTest, FailuresEndInStateFailedWithTheirErrorAndNoFinalFile) {
    // A port nobody listens on.
    LocalHttpServer closed;
    ASSERT_TRUE(closed.start([](const HttpRequest&) { return HttpResponse(); }));
    const std::string refused_url = closed.url("/refused.bin");
    closed.stop();
    const std::string content = "content";
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        if (r.target != "/missing.bin") return serve_bytes(r, content, "\"c\"");
        HttpResponse res;
        res.status = 404;
        res.reason = "Not Found";
        res.body = "no such file";
        return res;
    }));
    // A file where the save folder should be: nothing can be created in it.
    ASSERT_TRUE(write_file(folder_ + "\\not-a-folder", "x"));

    struct Case {
        const char* name;
        std::string url, folder;
        const char* error;
    } cases[] = {
        {"404", server_.url("/missing.bin"), folder_, "无效的DOWN地址"},
        {"refused", refused_url, folder_, "http下载中无ip可用"},
        {"unwritable folder", server_.url("/present.bin"), folder_ + "\\not-a-folder", "创建文件失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t task = engine_.create_task(c.url, std::string("f.bin"), c.folder, std::nullopt, std::nullopt, 1, 1);
        ASSERT_NE(task, 0);
        ASSERT_NE(engine_.start_task(task), 0);
        Progress end = wait_finished_or_failed(task);
        EXPECT_EQ(end.state, "错误");
        EXPECT_EQ(end.error, c.error);
        EXPECT_FALSE(path_exists(c.folder + "\\f.bin"));
    }
}

TEST_F(EngineTest, AKilledHelperProcessFailsItsTasksWithError42) {
    const std::string content = make_content(4 * 1024 * 1024, 9);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse res = serve_bytes(r, content, "\"k\"");
        res.bytes_per_second = 256 * 1024;
        return res;
    }));
    const int32_t task = start("/killed.bin", "killed.bin");
    wait_until(task, [](const Progress& p) { return p.state == "下载"; });
    const int32_t pid = find_process_id(kEngineHelperName, false, std::string(kEngineHelperPath));
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(terminate_process(pid));
    Sleep(200);
    Progress end = wait_finished_or_failed(task, 5000);
    EXPECT_EQ(end.state, "错误");
    EXPECT_EQ(end.error, "MINITP崩溃");
    EXPECT_FALSE(path_exists(target("killed.bin")));
    EXPECT_EQ(engine_.start_task(task), 0);
}

TEST_F(EngineTest, SeveralTasksRunAtOnce) {
    const std::string a = make_content(1024 * 1024, 10), b = make_content(700 * 1024, 11);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse res = serve_bytes(r, r.target == "/a.bin" ? a : b, "\"m\"");
        res.bytes_per_second = 1024 * 1024;
        return res;
    }));
    const int32_t ta = start("/a.bin", "a.bin");
    const int32_t tb = start("/b.bin", "b.bin");
    ASSERT_NE(ta, tb);
    EXPECT_EQ(wait_finished_or_failed(ta).state, "完成");
    EXPECT_EQ(wait_finished_or_failed(tb).state, "完成");
    EXPECT_EQ(read_file(target("a.bin")), a);
    EXPECT_EQ(read_file(target("b.bin")), b);
}

// A file name is a name, not a path: one holding a path or wildcard character gets no
// task. The bytes 0x5C and 0x7C inside a double-byte character are no such character.
TEST_F(EngineTest, CreateTaskRefusesANameHoldingPathCharacters) {
    const std::string content = make_content(10000, 14);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) { return serve_bytes(r, content, "\"p\""); }));
    const char* const refused[] = {"..\\up.gho", "sub\\a.gho", "a/b.gho", "C:a.gho", "a*.gho", "a?.gho",
                                   "a\"b.gho",   "a<b.gho",   "a>b.gho", "a|b.gho", "\\\\host\\share.gho"};
    for (const char* name : refused) {
        EXPECT_EQ(engine_.create_task(server_.url("/p.bin"), std::string(name), folder_, std::nullopt, std::nullopt, 1,
                                      1),
                  0)
            << name;
    }
    const std::string name = "\x9C\x5C\xC9\xAB\x83\x7C.gho";  // 淺色億.gho
    const int32_t task = start("/p.bin", name);
    ASSERT_NE(task, 0);
    ASSERT_EQ(wait_finished_or_failed(task).state, "完成");
    EXPECT_EQ(read_file(target(name)), content);
    EXPECT_FALSE(path_exists("D:\\engine\\up.gho"));
}

TEST_F(EngineTest, CreateTaskByUrlSavesUnderTheFolderAndName) {
    const std::string content = make_content(10000, 12);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) { return serve_bytes(r, content, "\"u\""); }));
    const int32_t task = engine_.create_task_by_url(server_.url("/x"), "named.bin", folder_, 1);
    ASSERT_NE(task, 0);
    ASSERT_NE(engine_.start_task(task), 0);
    ASSERT_EQ(wait_finished_or_failed(task).state, "完成");
    EXPECT_EQ(read_file(target("named.bin")), content);
}

TEST_F(EngineTest, ADeletedTasksTemporaryFilesCanBeRemoved) {
    const std::string content = make_content(2 * 1024 * 1024, 13);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse res = serve_bytes(r, content, "\"d\"");
        res.bytes_per_second = 256 * 1024;
        return res;
    }));
    const int32_t task = start("/del.bin", "del.bin");
    wait_until(task, [](const Progress& p) { return p.state == "下载" && p.downloaded != "0KB"; });
    EXPECT_NE(engine_.stop_task(task), 0);
    ASSERT_TRUE(path_exists(target("del.bin.qdl")));
    EXPECT_NE(engine_.delete_task(task), 0);
    std::string state = "kept";
    engine_.query_task_info(task, &state);
    EXPECT_EQ(state, "kept");
    EXPECT_NE(engine_.delete_temp_file("del.bin", folder_), 0);
    EXPECT_FALSE(path_exists(target("del.bin.qdl")));
    EXPECT_FALSE(path_exists(target("del.bin.qdl.info")));
}

TEST_F(EngineTest, ASpeedLimitCapsEachTask) {
    const std::string content = make_content(8 * 1024 * 1024, 14);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) { return serve_bytes(r, content, "\"l\""); }));
    engine_.set_speed_limit(256);
    const int32_t task = start("/limited.bin", "limited.bin");
    Sleep(2000);
    std::string speed;
    int32_t ignored = 0;
    engine_.query_task_info(task, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ignored, &ignored, nullptr,
                            nullptr, nullptr, &speed);
    engine_.set_speed_limit(0);
    EXPECT_NE(engine_.force_stop_task(task), 0);
    ASSERT_NE(speed.find("KB/S"), std::string::npos) << speed;
    EXPECT_LT(std::atof(speed.c_str()), 400.0) << speed;
}

TEST_F(EngineTest, PrivateLinksAreDecoded) {
    EXPECT_EQ(engine_.parse_private_url("thunder://QUFodHRwOi8vYS9iLmdob1pa"), "http://a/b.gho");
    EXPECT_EQ(engine_.parse_private_url("http://a/b.gho"), "");
}

// A task's cookies go to its own host only: a redirect to another host (localhost, on
// the same server) gets none; the referrer goes along.
TEST_F(EngineTest, ATasksCookiesGoToItsOwnHostOnly) {
    const std::string content = make_content(5000, 29);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse res;
        res.status = 302;
        res.reason = "Found";
        if (r.target == "/first") res.headers.emplace_back("Location", "/same");
        else if (r.target == "/same") res.headers.emplace_back("Location", "http://localhost:" + std::to_string(server_.port()) + "/other");
        else return serve_bytes(r, content, "\"c\"");
        return res;
    }));
    const int32_t task =
        engine_.create_task(server_.url("/first"), "cookies.bin", folder_, std::string("http://127.0.0.1/from"),
                            std::string("session=1"), 1, 1);
    ASSERT_NE(task, 0);
    ASSERT_NE(engine_.start_task(task), 0);
    const Progress end = wait_finished_or_failed(task);
    EXPECT_EQ(end.state, "完成") << end.error;
    EXPECT_TRUE(read_file(target("cookies.bin")) == content) << "the file is not the server's";
    const std::vector<HttpRequest> all = server_.requests();
    ASSERT_EQ(all.size(), 3u);
    for (const HttpRequest& r : all) EXPECT_EQ(r.header("Referer"), "http://127.0.0.1/from") << r.target;
    EXPECT_EQ(all[0].header("Cookie"), "session=1");
    EXPECT_EQ(all[1].header("Cookie"), "session=1");
    EXPECT_EQ(all[2].header("Host"), "localhost:" + std::to_string(server_.port()));
    EXPECT_FALSE(all[2].has_header("Cookie")) << all[2].raw_headers;
}

TEST_F(EngineTest, ChineseFileNamesAreKept) {
    const std::string content = make_content(50000, 15);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) { return serve_bytes(r, content, "\"z\""); }));
    const int32_t task = start("/win7.gho", "深度系统.gho");
    Progress end = wait_finished_or_failed(task);
    ASSERT_EQ(end.state, "完成") << end.error;
    EXPECT_EQ(end.file_name, "深度系统.gho");
    EXPECT_EQ(read_file(target("深度系统.gho")), content);
}

// Response headers past what the engine reads of them (1 MiB): no length can be read
// from them, whatever they say.
void pad_headers(HttpResponse* res) {
    const std::string pad(4000, 'p');
    for (int i = 0; i < 300; ++i) res->headers.emplace_back("X-Pad-" + std::to_string(i), pad);
}

// An answer whose end the engine cannot tell from the answer itself (no length, a
// chunked body, headers too long to read) is taken as whole only after the server has
// confirmed its length: a range request from the end reached, with the validator, is
// answered "416" with "bytes */N". When the body was cut, that request fetches the rest.
TEST_F(EngineTest, ABodyWhoseEndIsNotKnownIsConfirmedBeforeItIsRenamed) {
    const std::string content = make_content(1024 * 1024, 16);
    const std::string etag = "\"end\"";
    const size_t half = content.size() / 2;
    enum Form { no_length, chunked, long_headers };
    constexpr uint64_t kWhole = UINT64_MAX;
    struct Case {
        const char* name;
        Form form;     // of the first answer; the range requests are answered as a static server does
        uint64_t cut;  // the first answer's body is cut cleanly after this many bytes
    } cases[] = {
        {"close-delimited, whole", no_length, kWhole},
        {"close-delimited, cut", no_length, half},
        {"chunked, whole", chunked, kWhole},
        {"chunked, cut inside a chunk", chunked, half + 1000},
        {"chunked, every chunk but the last (empty) one", chunked, content.size()},
        {"chunked, without its final chunk: half the chunks", chunked, half},
        {"headers past 1 MiB, whole", long_headers, kWhole},
        {"headers past 1 MiB, cut", long_headers, half},
    };
    const Case* current = nullptr;
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse res = serve_bytes(r, content, etag);
        if (current->form == long_headers) pad_headers(&res);
        if (r.has_header("Range")) return res;
        res.send_content_length = current->form != no_length;
        res.chunked = current->form == chunked;
        res.cut_after = current->cut;
        res.cut_cleanly = true;
        return res;
    }));
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        const size_t before = server_.requests().size();
        const std::string name = "end" + std::to_string(++round) + ".bin";
        const int32_t task = start("/end.bin", name);
        const Progress end = wait_finished_or_failed(task);
        EXPECT_EQ(end.state, "完成") << end.error;
        EXPECT_TRUE(read_file(target(name)) == content) << "the file is not the server's";
        const std::vector<HttpRequest> requests = server_.requests();
        EXPECT_EQ(requests.size() - before, 2u);
        if (requests.size() - before < 2) continue;
        const uint64_t reached = c.cut < content.size() ? c.cut : content.size();
        EXPECT_EQ(requests[before + 1].header("Range"), "bytes=" + std::to_string(reached) + "-");
        EXPECT_EQ(requests[before + 1].header("If-Range"), etag);
    }
}

// A server that answers without a length and ignores ranges cannot confirm where its
// answer ends: the task fails and keeps what it has for a later resume.
TEST_F(EngineTest, AnAnswerWithoutLengthThatNothingConfirmsIsNotTakenAsWhole) {
    const std::string content = make_content(200000, 16);
    ASSERT_TRUE(server_.start([&](const HttpRequest&) {
        HttpResponse res;
        res.body = content;
        res.send_content_length = false;
        res.headers.emplace_back("ETag", "\"n\"");
        return res;
    }));
    const int32_t task = start("/nolength.bin", "nolength.bin");
    Progress end = wait_finished_or_failed(task);
    EXPECT_EQ(end.state, "错误");
    EXPECT_EQ(end.error, "文件全文校验失败");
    EXPECT_FALSE(path_exists(target("nolength.bin")));
    EXPECT_TRUE(read_file(target("nolength.bin.qdl")) == content) << "the part was not kept";
    ASSERT_EQ(server_.requests().size(), 2u);
    EXPECT_EQ(server_.requests()[1].header("Range"), "bytes=200000-");
}

// Names Windows would save under another name are refused when the task is made:
// "a." and "a " would both write "a", and ".." would leave "...qdl" in the folder.
TEST_F(EngineTest, FileNamesThatWindowsChangesAreRefused) {
    const std::string content = "named";
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) { return serve_bytes(r, content, "\"n\""); }));
    struct Case {
        const char* label;
        std::string name;
        bool accepted;
    } cases[] = {
        {"trailing dot", "a.", false},        {"trailing blank", "a ", false},
        {"dot then blank", "a. ", false},     {"blank then dot", "a .", false},
        {"dots only", "...", false},          {"dot", ".", false},
        {"dot dot", "..", false},             {"backslash", "x\\a", false},
        {"plain", "a", true},                 {"leading dot", ".a", true},
        {"blank inside", "a b.gho", true},    {"dot inside", "a.b", true},
        // Names Windows takes for devices, with or without an extension, in any case.
        {"console", "CON", false},            {"serial port", "COM1.gho", false},
        {"aux, lower case", "aux.txt", false}, {"null, two extensions", "Nul.tar.gz", false},
        {"printer", "prn", false},            {"last printer port", "LPT9.gho", false},
        {"last serial port", "com9", false},  {"blank before the extension", "CON .gho", false},
        {"device name inside a longer one", "CONSOLE.gho", true},
        {"port without number", "COM.gho", true},
        {"device name after others", "xaux.gho", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int32_t task = engine_.create_task(server_.url("/f"), c.name, folder_, std::nullopt, std::nullopt, 1, 1);
        if (!c.accepted) {
            EXPECT_EQ(task, 0);
            continue;
        }
        ASSERT_NE(task, 0);
        ASSERT_NE(engine_.start_task(task), 0);
        EXPECT_EQ(wait_finished_or_failed(task).state, "完成");
        EXPECT_EQ(read_file(target(c.name)), content);
    }
    // Only the accepted names were written, each once.
    std::set<std::string> left;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder_ + "\\*").c_str(), &found);
    for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &found))
        if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, "..")) left.insert(found.cFileName);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
    EXPECT_EQ(left, (std::set<std::string>{".a", "a", "a b.gho", "a.b", "CONSOLE.gho", "COM.gho", "xaux.gho"}));
}

// A body longer than its length fails the task, and its part goes with it: no one can
// tell which of its bytes are the file's.
TEST_F(EngineTest, ABodyLongerThanItsLengthLeavesNoPart) {
    const std::string content = make_content(200000, 26);
    ASSERT_TRUE(server_.start([&](const HttpRequest&) {
        HttpResponse res;
        res.body = content;
        res.chunked = true;  // the chunks end the body, not the length
        res.headers.emplace_back("Content-Length", std::to_string(content.size() / 2));
        res.headers.emplace_back("ETag", "\"long\"");
        return res;
    }));
    const int32_t task = start("/long.bin", "long.bin");
    const Progress end = wait_finished_or_failed(task);
    EXPECT_EQ(end.state, "错误");
    EXPECT_EQ(end.error, "文件全文校验失败");
    EXPECT_FALSE(path_exists(target("long.bin")));
    EXPECT_FALSE(path_exists(target("long.bin.qdl")));
    EXPECT_FALSE(path_exists(target("long.bin.qdl.info")));
}

// The handles the helper holds, from the system's list of all handles (the process's
// own handle count is not kept under Wine); 0 when the list cannot be read.
size_t helper_handle_count() {
    struct Entry {
        ULONG pid;
        BYTE type, flags;
        USHORT value;
        PVOID object;
        ULONG access;
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    const ULONG pid = static_cast<ULONG>(find_process_id(kEngineHelperName, false, std::string(kEngineHelperPath)));
    constexpr ULONG kSystemHandleInformation = 16;
    std::vector<char> buffer(1 << 20);
    ULONG needed = 0;
    while (query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) ==
           static_cast<LONG>(0xC0000004)) {  // too small
        if (buffer.size() >= (64u << 20)) return 0;
        buffer.resize(buffer.size() * 2);
    }
    const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
    const Entry* entries = reinterpret_cast<const Entry*>(buffer.data() + sizeof(void*));
    size_t held = 0;
    for (ULONG i = 0; i < count; ++i) held += entries[i].pid == pid ? 1 : 0;
    return held;
}

// A run lets go of what it held when it ends: the program never deletes its tasks, so
// finished ones must not pile up handles in the helper.
TEST_F(EngineTest, FinishedRunsLeaveNoHandlesInTheHelper) {
    const std::string content = make_content(1000, 27);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) { return serve_bytes(r, content, "\"h\""); }));
    auto download = [&](int i) {
        const int32_t task = start("/h.bin", "h" + std::to_string(i) + ".bin");
        EXPECT_EQ(wait_finished_or_failed(task).state, "完成");
    };
    download(0);
    const size_t before = helper_handle_count();
    ASSERT_GT(before, 0u);
    for (int i = 1; i <= 50; ++i) download(i);
    Sleep(200);  // the last run's thread ends after it has set its state
    EXPECT_LT(helper_handle_count(), before + 10);
}

TEST_F(EngineTest, UnknownTasksAreNotAnswered) {
    std::string state = "kept";
    engine_.query_task_info(12345, &state);
    EXPECT_EQ(state, "kept");
    EXPECT_EQ(engine_.start_task(12345), 0);
    EXPECT_EQ(engine_.stop_task(0), 0);
}

// Starts the helper file at `exe` on its own, waiting on a pipe whose other end
// `*held_end` the caller keeps: the helper ends when that end is closed.
void start_lone_helper(const std::string& exe, PROCESS_INFORMATION* pi, HANDLE* held_end) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE child_in = nullptr;
    ASSERT_TRUE(CreatePipe(&child_in, held_end, &inherit, 0));
    SetHandleInformation(*held_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = child_in;
    si.hStdOutput = child_in;
    std::string command = "\"" + exe + "\"";
    const BOOL started = CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, pi);
    CloseHandle(child_in);
    ASSERT_TRUE(started);
    CloseHandle(pi->hThread);
}

TEST_F(EngineTest, TheExitStepsEndOurHelperProcessAndNoOtherOfTheSameName) {
    // Another program's process named like our helper, elsewhere: a copy of the helper
    // waiting on a pipe that this test holds.
    const std::string other = folder_ + "\\MiniThunderPlatform.exe";
    ASSERT_TRUE(CopyFileA(kEngineHelperPath, other.c_str(), FALSE));
    PROCESS_INFORMATION pi = {};
    HANDLE our_end = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_lone_helper(other, &pi, &our_end));

    ASSERT_NE(find_process_id(kEngineHelperName, false, std::string(kEngineHelperPath)), 0);
    stop_engine_on_exit(engine_, 0);
    EXPECT_EQ(find_process_id(kEngineHelperName, false, std::string(kEngineHelperPath)), 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 500), static_cast<DWORD>(WAIT_TIMEOUT)) << "the other program was ended";
    // By name alone the other program would have been the one found.
    EXPECT_EQ(find_process_id(kEngineHelperName), static_cast<int32_t>(pi.dwProcessId));

    CloseHandle(our_end);  // the copy ends when its input goes away
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(pi.hProcess);
}

// Two copies of the program may run at once, and both start their helper from the same
// file. The exit of one copy ends its own helper only: the other copy's download
// goes on.
TEST_F(EngineTest, TheExitStepsLeaveAnotherCopysHelperAtTheSamePathAlone) {
    // Another copy's helper: the same file, waiting on a pipe that this test holds.
    PROCESS_INFORMATION pi = {};
    HANDLE their_end = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_lone_helper(kEngineHelperPath, &pi, &their_end));

    // This copy never downloaded: its stop calls get the handle 0.
    stop_engine_on_exit(engine_, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 1000), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the other copy's helper was ended";

    CloseHandle(their_end);  // the other helper ends when its input goes away
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(pi.hProcess);
}

// The engine with short time-outs and pauses between attempts, so that a server that
// falls silent or keeps failing ends a task within seconds.
class ShortTimeoutEngineTest : public EngineTest {
protected:
    static constexpr DWORD kTimeoutMs = 1000;
    void SetUp() override {
        SetEnvironmentVariableA("QELMO_ENGINE_TEST_TIMEOUT_MS", std::to_string(kTimeoutMs).c_str());
        SetEnvironmentVariableA("QELMO_ENGINE_TEST_FIRST_PAUSE_MS", "50");
        EngineTest::SetUp();
    }
    void TearDown() override {
        EngineTest::TearDown();
        SetEnvironmentVariableA("QELMO_ENGINE_TEST_TIMEOUT_MS", nullptr);
        SetEnvironmentVariableA("QELMO_ENGINE_TEST_FIRST_PAUSE_MS", nullptr);
    }
};

HttpResponse status_only(int status, const char* reason) {
    HttpResponse res;
    res.status = status;
    res.reason = reason;
    return res;
}

// A server that lies or misbehaves in one way per case; whatever it does, the task
// ends within a bounded time, with the error that fits or with exactly the file, and
// nothing of it spoils the next download from the same server.
TEST_F(ShortTimeoutEngineTest, AMisbehavingServerEndsEveryTaskAndSpoilsNoOther) {
    const std::string content = make_content(600 * 1024, 20), other = make_content(600 * 1024, 21);
    const std::string normal = make_content(300 * 1024 + 3, 22);
    const size_t half = content.size() / 2;
    const std::string len = std::to_string(content.size());
    // The first `body` bytes under the given Content-Length lines, closed cleanly after.
    auto with_lengths = [&](std::vector<std::string> lengths, size_t body) {
        HttpResponse res;
        res.send_content_length = false;
        for (const std::string& l : lengths) res.headers.emplace_back("Content-Length", l);
        res.headers.emplace_back("ETag", "\"lie\"");
        res.body = content.substr(0, body);
        return res;
    };
    // A body shorter than the length it announces.
    auto short_body = [&](const std::string& announced) { return with_lengths({announced}, half); };
    // A static server's answer of `file` whose partial answers hold at most `cap` bytes and
    // name the whole length, or with `star` none ("bytes a-b/*").
    auto capped_file = [&](const HttpRequest& r, const std::string& file, const std::string& etag, size_t cap,
                           bool star) {
        HttpResponse res = serve_bytes(r, file, etag);
        if (res.status != 206) return res;
        const size_t first = file.size() - res.body.size();
        res.body.resize(std::min(res.body.size(), cap));
        for (auto& h : res.headers)
            if (h.first == "Content-Range")
                h.second = "bytes " + std::to_string(first) + "-" + std::to_string(first + res.body.size() - 1) + "/" +
                           (star ? "*" : std::to_string(file.size()));
        return res;
    };
    auto capped = [&](const HttpRequest& r, const std::string& etag, size_t cap, bool star) {
        return capped_file(r, content, etag, cap, star);
    };
    // The first answer closed cleanly after 64 KiB, so that the range requests (answered by
    // `rest`) start there; `sliced` answers them with pieces of at most `piece` bytes
    // naming the whole length.
    auto cut_cleanly_then = [&](const HttpRequest& r, const std::string& etag,
                                const std::function<HttpResponse()>& rest) {
        if (r.has_header("Range")) return rest();
        HttpResponse res = serve_bytes(r, content, etag);
        res.cut_after = 64 * 1024;
        res.cut_cleanly = true;
        return res;
    };
    auto sliced = [&](const HttpRequest& r, const std::string& etag, size_t piece) {
        return cut_cleanly_then(r, etag, [&] { return capped(r, etag, piece, false); });
    };
    // The first answer cut at half the file; the range requests answered by `rest`.
    auto cut_then = [&](const HttpRequest& r, const std::string& etag, const std::function<HttpResponse()>& rest) {
        if (r.has_header("Range")) return rest();
        HttpResponse res = serve_bytes(r, content, etag);
        res.cut_after = half;
        return res;
    };
    // Moved to `location`; the address it leads to is answered with the file.
    auto moved_to = [&](const HttpRequest& r, const std::string& location) {
        if (r.target != "/case.bin") return serve_bytes(r, content, "\"m\"");
        HttpResponse res = status_only(302, "Found");
        res.headers.emplace_back("Location", location);
        return res;
    };
    std::atomic<int> served{0};
    struct Case {
        const char* name;
        std::function<HttpResponse(const HttpRequest&, int)> answer;  // the request and how many came before it
        const char* error;  // nullptr: the task ends "完成" with `expect`
        const std::string* expect;
        int max_requests;
    };
    const Case cases[] = {
        {"lying length, then 416", [&](const HttpRequest& r, int) {
             if (!r.has_header("Range")) return short_body(len);
             HttpResponse res = status_only(416, "Range Not Satisfiable");
             res.headers.emplace_back("Content-Range", "bytes */" + std::to_string(half));
             return res;
         }, "文件全文校验失败", nullptr, 12},
        {"lying length, Range ignored", [&](const HttpRequest&, int) { return short_body(len); },
         "文件全文校验失败", nullptr, 12},
        {"5 GB announced, then closed", [&](const HttpRequest& r, int) {
             if (!r.has_header("Range")) return short_body("5368709120");
             return serve_bytes(r, content.substr(0, half), "\"lie\"");
         }, "文件全文校验失败", nullptr, 12},
        {"wrong first byte in Content-Range", [&](const HttpRequest& r, int n) {
             HttpResponse res = serve_bytes(r, content, "\"cr\"");
             if (n == 0 || !r.has_header("Range")) {
                 res.cut_after = half;
             } else {
                 res.headers.pop_back();
                 res.headers.emplace_back("Content-Range", "bytes 0-" + std::to_string(res.body.size() - 1) + "/" + len);
             }
             return res;
         }, "文件全文校验失败", nullptr, 12},
        {"wrong total in Content-Range", [&](const HttpRequest& r, int) {
             HttpResponse res = serve_bytes(r, content, "\"crt\"");
             if (!r.has_header("Range")) {
                 res.cut_after = half;
             } else {
                 for (auto& h : res.headers)
                     if (h.first == "Content-Range") h.second = h.second.substr(0, h.second.find('/') + 1) + "99999999";
             }
             return res;
         }, "文件全文校验失败", nullptr, 12},
        {"redirect loop", [&](const HttpRequest&, int) {
             HttpResponse res = status_only(302, "Found");
             res.headers.emplace_back("Location", "/case.bin");
             return res;
         }, "无效的DOWN地址", nullptr, 11},
        {"redirect to another scheme", [&](const HttpRequest&, int) {
             HttpResponse res = status_only(301, "Moved Permanently");
             res.headers.emplace_back("Location", "file:///C:/windows/win.ini");
             return res;
         }, "无效的DOWN地址", nullptr, 1},
        {"headers, then silence", [&](const HttpRequest& r, int) {
             HttpResponse res = serve_bytes(r, content, "\"h\"");
             res.cut_after = 0;
             res.hang_after_cut = true;
             return res;
         }, "任务超时", nullptr, 6},
        {"100 Continue, then nothing", [&](const HttpRequest&, int) {
             HttpResponse res;
             res.interim = "HTTP/1.1 100 Continue\r\n\r\n";
             res.never_answer = true;
             return res;
         }, "任务超时", nullptr, 6},
        {"no answer at all", [&](const HttpRequest&, int) {
             HttpResponse res;
             res.never_answer = true;
             return res;
         }, "任务超时", nullptr, 6},
        {"a chunked body, then silence", [&](const HttpRequest& r, int n) {
             HttpResponse res = serve_bytes(r, content, "\"s\"");
             res.chunked = true;
             res.cut_after = n == 0 ? half : 0;
             res.hang_after_cut = true;
             return res;
         }, "任务超时", nullptr, 6},
        {"half the body, then silence", [&](const HttpRequest& r, int n) {
             HttpResponse res = serve_bytes(r, content, "\"b\"");
             res.cut_after = n == 0 ? half : 0;
             res.hang_after_cut = true;
             return res;
         }, "任务超时", nullptr, 7},
        {"changed file behind a date validator", [&](const HttpRequest& r, int n) {
             // No ETag; the second version has another date, and If-Range is ignored.
             if (n == 0) {
                 HttpResponse res = serve_bytes(r, content, "", "Mon, 07 Dec 2026 08:00:00 GMT");
                 res.cut_after = half;
                 return res;
             }
             HttpRequest blind = r;
             blind.headers.erase(std::remove_if(blind.headers.begin(), blind.headers.end(),
                                                [](const std::pair<std::string, std::string>& h) {
                                                    return h.first == "If-Range";
                                                }),
                                 blind.headers.end());
             return serve_bytes(blind, other, "", "Tue, 08 Dec 2026 09:00:00 GMT");
         }, nullptr, &other, 3},
        {"bytes after the body", [&](const HttpRequest& r, int) {
             HttpResponse res = serve_bytes(r, content, "\"kept\"");
             res.keep_alive = true;
             res.after_body = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
             return res;
         }, nullptr, &content, 1},
        {"length past 64 bits", [&](const HttpRequest&, int) { return with_lengths({"18446744073709551716"}, 100); },
         "文件全文校验失败", nullptr, 1},
        {"length past 63 bits", [&](const HttpRequest&, int) { return with_lengths({"9223372036854775808"}, 100); },
         "文件全文校验失败", nullptr, 1},
        {"two different lengths",
         [&](const HttpRequest&, int) { return with_lengths({len, std::to_string(content.size() * 2)}, content.size()); },
         "文件全文校验失败", nullptr, 1},
        // A partial answer is a piece of the file, never its end: the file is whole at the
        // length known, or where a 416 confirms it. (A cut connection may lose what was in
        // flight: the first answer and at most six pieces of 100 KiB.)
        {"cut, then pieces naming no total",
         [&](const HttpRequest& r, int) { return cut_then(r, "\"p\"", [&] { return capped(r, "\"p\"", 100 * 1024, true); }); },
         nullptr, &content, 7},
        {"a body without a length, then pieces naming no total", [&](const HttpRequest& r, int) {
             if (r.has_header("Range")) return capped(r, "\"A\"", 100 * 1024, true);
             HttpResponse res = serve_bytes(r, content, "\"A\"");
             res.body = content.substr(0, half);
             res.chunked = true;
             return res;
         }, nullptr, &content, 7},
        {"cut, then an empty piece N-N naming no total", [&](const HttpRequest& r, int) {
             return cut_then(r, "\"z\"", [&] {
                 const std::string at = r.header("Range").substr(6, r.header("Range").size() - 7);  // "bytes=N-"
                 HttpResponse res = status_only(206, "Partial Content");
                 res.headers = {{"ETag", "\"z\""}, {"Content-Range", "bytes " + at + "-" + at + "/*"}};
                 return res;
             });
         }, "文件全文校验失败", nullptr, 12},
        {"cut, then pieces of a capped server naming the whole length",
         [&](const HttpRequest& r, int) { return cut_then(r, "\"c\"", [&] { return capped(r, "\"c\"", 100 * 1024, false); }); },
         nullptr, &content, 7},
        // The file changed on the server (its first answer cut cleanly at 500 KiB, the new
        // version's whole answer at 100 KiB): once the part is thrown away the new file's
        // pieces count from nothing, not from the length the old part had reached.
        {"the file changed, then a capped server's pieces", [&](const HttpRequest& r, int n) {
             if (n == 0) {
                 HttpResponse res = serve_bytes(r, content, "\"old\"");
                 res.cut_after = 500 * 1024;
                 res.cut_cleanly = true;
                 return res;
             }
             HttpResponse res = capped_file(r, other, "\"new\"", 100 * 1024, false);
             if (res.status == 200) {
                 res.cut_after = 100 * 1024;
                 res.cut_cleanly = true;
             }
             return res;
         }, nullptr, &other, 7},
        // A piece shorter than 64 KiB that does not end the file moves nothing on: after five
        // such attempts in a row, with pauses between them, the task fails, whether the
        // pieces name the total or not. Pieces of 64 KiB each move it on.
        {"cut cleanly at 64 KiB, then one-byte pieces naming the whole length",
         [&](const HttpRequest& r, int) { return sliced(r, "\"o\"", 1); }, "文件全文校验失败", nullptr, 7},
        {"cut cleanly at 64 KiB, then pieces one byte short of 64 KiB",
         [&](const HttpRequest& r, int) { return sliced(r, "\"s\"", 64 * 1024 - 1); }, "文件全文校验失败", nullptr, 7},
        {"a body without a length, then one-byte pieces naming no total", [&](const HttpRequest& r, int) {
             if (r.has_header("Range")) return capped(r, "\"B\"", 1, true);
             HttpResponse res = serve_bytes(r, content, "\"B\"");
             res.body = content.substr(0, half);
             res.chunked = true;
             return res;
         }, "文件全文校验失败", nullptr, 7},
        {"cut cleanly at 64 KiB, then pieces of 64 KiB",
         [&](const HttpRequest& r, int) { return sliced(r, "\"k\"", 64 * 1024); }, nullptr, &content, 10},
        // A task that fails names why: pieces that end before their range does, and
        // connections reset before any answer (a server that serves no one).
        {"cut cleanly at 64 KiB, then pieces that end before their range does", [&](const HttpRequest& r, int) {
             return cut_cleanly_then(r, "\"e\"", [&] {
                 HttpResponse res = serve_bytes(r, content, "\"e\"");
                 res.cut_after = 0;
                 res.cut_cleanly = true;
                 return res;
             });
         }, "文件全文校验失败", nullptr, 7},
        {"cut cleanly at 64 KiB, then every connection reset before an answer", [&](const HttpRequest& r, int) {
             return cut_cleanly_then(r, "\"u\"", [&] {
                 HttpResponse res;
                 res.reset_unanswered = true;
                 return res;
             });
         }, "http下载中无ip可用", nullptr, 7},
        // A redirect is followed only to an address that may go into a request.
        {"redirect holding a carriage return",
         [&](const HttpRequest& r, int) { return moved_to(r, "/good?id=x\rX-Injected:%20yes"); }, "无效的DOWN地址",
         nullptr, 1},
        {"redirect holding a control byte",
         [&](const HttpRequest& r, int) { return moved_to(r, "/good?id=x\x01y"); }, "无效的DOWN地址", nullptr, 1},
        {"redirect to a port past 65535", [&](const HttpRequest& r, int) {
             return moved_to(r, "http://127.0.0.1:" + std::to_string(server_.port() + 65536) + "/elsewhere");
         }, "无效的DOWN地址", nullptr, 1},
    };
    const Case* current = nullptr;
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        if (r.target == "/normal.bin") return serve_bytes(r, normal, "\"n\"");
        return current->answer(r, served++);
    }));
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        served = 0;
        const std::string name = "case" + std::to_string(++round) + ".bin";
        const size_t before = server_.requests().size();
        const DWORD t0 = GetTickCount();
        const int32_t task = start("/case.bin", name);
        Progress end = wait_finished_or_failed(task, 20000);
        const size_t asked = server_.requests().size() - before;
        if (c.error) {
            EXPECT_EQ(end.state, "错误") << "after " << GetTickCount() - t0 << " ms and " << asked << " requests";
            EXPECT_EQ(end.error, c.error);
            EXPECT_FALSE(path_exists(target(name)));
        } else {
            EXPECT_EQ(end.state, "完成") << end.error;
            EXPECT_TRUE(read_file(target(name)) == *c.expect) << "the file is not the server's";
        }
        EXPECT_LE(asked, static_cast<size_t>(c.max_requests));
        engine_.force_stop_task(task);

        // The next download from the same server.
        const std::string normal_name = "normal" + std::to_string(round) + ".bin";
        const int32_t next = start("/normal.bin", normal_name);
        Progress after = wait_finished_or_failed(next, 15000);
        EXPECT_EQ(after.state, "完成") << after.error;
        EXPECT_TRUE(read_file(target(normal_name)) == normal) << "the next download is not the server's file";
        engine_.force_stop_task(next);
    }
}

// A transfer that falls silent shows no speed after the averaging window.
TEST_F(EngineTest, TheSpeedFallsToZeroWhenNoBytesCome) {
    const std::string content = make_content(2 * 1024 * 1024, 23);
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        HttpResponse res = serve_bytes(r, content, "\"q\"");
        res.cut_after = 512 * 1024;
        res.hang_after_cut = true;
        return res;
    }));
    const int32_t task = start("/quiet.bin", "quiet.bin");
    wait_until(task, [](const Progress& p) { return p.downloaded != "0KB"; }, 10000);
    Sleep(4000);
    std::string state, speed;
    int32_t ignored = 0;
    engine_.query_task_info(task, &state, nullptr, nullptr, nullptr, nullptr, nullptr, &ignored, &ignored, nullptr,
                            nullptr, nullptr, &speed);
    EXPECT_EQ(speed, "0.00KB/S") << state;
    EXPECT_NE(engine_.force_stop_task(task), 0);
}

// Server errors are tried again up to five times in a row: the sixth answer counts.
TEST_F(ShortTimeoutEngineTest, AServerErrorIsTriedFiveTimesMore) {
    const std::string content = make_content(100 * 1024, 24);
    std::atomic<int> failing{5};
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        if (failing < 0) return status_only(503, "Service Unavailable");
        if (failing > 0) {
            --failing;
            return status_only(503, "Service Unavailable");
        }
        return serve_bytes(r, content, "\"t\"");
    }));
    const int32_t task = start("/later.bin", "later.bin");
    Progress end = wait_finished_or_failed(task, 20000);
    EXPECT_EQ(end.state, "完成") << end.error;
    EXPECT_EQ(read_file(target("later.bin")), content);
    EXPECT_EQ(server_.requests().size(), 6u);

    // A server that serves no one: the failure says so.
    failing = -1;
    const int32_t never = start("/never.bin", "never.bin");
    end = wait_finished_or_failed(never, 20000);
    EXPECT_EQ(end.state, "错误");
    EXPECT_EQ(end.error, "http下载中无ip可用");
    Sleep(1000);  // no seventh request comes late
    EXPECT_EQ(server_.requests().size(), 12u);
    EXPECT_FALSE(path_exists(target("never.bin")));
}

// The saved part may be thrown away twice in a run: a server that does so twice still
// delivers the file; a third time fails the task. A part is thrown away by a whole
// answer to a range request (the file changed) or by a partial answer of another
// version, which makes the engine start over.
TEST_F(ShortTimeoutEngineTest, TheSavedPartIsThrownAwayAtMostTwice) {
    const std::string content = make_content(300 * 1024, 28);
    struct Case {
        const char* name;
        bool partial;  // the range requests are answered with a 206 of the changed file
        int changes;   // range requests answered with a changed file
        bool delivered;
    } cases[] = {
        {"whole answers, twice", false, 2, true},
        {"whole answers, three times", false, 3, false},
        {"partial answers, twice", true, 2, true},
        {"partial answers, three times", true, 3, false},
    };
    const Case* current = nullptr;
    std::atomic<int> changes_left{0}, version{0};
    ASSERT_TRUE(server_.start([&](const HttpRequest& r) {
        const bool change = r.has_header("Range") && changes_left > 0;
        if (change) {
            --changes_left;
            ++version;
        }
        HttpRequest asked = r;
        if (change && current->partial) asked.headers.clear();  // the range, without If-Range
        if (change && current->partial) asked.headers.emplace_back("Range", r.header("Range"));
        HttpResponse res = serve_bytes(asked, content, "\"v" + std::to_string(version) + "\"");
        if (changes_left > 0 && res.status == 200) res.cut_after = content.size() / 2;
        return res;
    }));
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        changes_left = c.changes;
        version = 0;
        const std::string name = "restart" + std::to_string(++round) + ".bin";
        const int32_t task = start("/restart.bin", name);
        const Progress end = wait_finished_or_failed(task, 20000);
        if (c.delivered) {
            EXPECT_EQ(end.state, "完成") << end.error;
            EXPECT_TRUE(read_file(target(name)) == content) << "the file is not the server's";
        } else {
            EXPECT_EQ(end.state, "错误");
            EXPECT_EQ(end.error, "文件全文校验失败");
            EXPECT_FALSE(path_exists(target(name)));
        }
        engine_.force_stop_task(task);
    }
}

}  // namespace

namespace {

// Run only as the child of the test below: starts a slow download and waits to be
// killed.
TEST(HelperProcess, DISABLED_HoldsTheEngineUntilKilled) {
    const char* url = std::getenv("QELMO_HOLD_URL");
    ASSERT_NE(url, nullptr);
    DownloadEngine engine;
    ASSERT_NE(engine.init(), 0);
    const int32_t task = engine.create_task(url, std::string("held.bin"), std::string("D:\\engine\\held"),
                                            std::nullopt, std::nullopt, 1, 1);
    ASSERT_NE(engine.start_task(task), 0);
    Sleep(INFINITE);
}

TEST(HelperProcess, EndsWhenTheProgramThatStartedItDies) {
    write_engine_files();
    ASSERT_TRUE(remove_tree("D:\\engine\\held"));
    ASSERT_TRUE(make_dirs("D:\\engine\\held"));
    const std::string content = make_content(4 * 1024 * 1024, 17);
    LocalHttpServer server;
    ASSERT_TRUE(server.start([&](const HttpRequest& r) {
        HttpResponse res = serve_bytes(r, content, "\"h\"");
        res.bytes_per_second = 256 * 1024;
        return res;
    }));
    SetEnvironmentVariableA("QELMO_HOLD_URL", server.url("/held.bin").c_str());
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self +
                          "\" --gtest_also_run_disabled_tests --gtest_filter=HelperProcess.DISABLED_HoldsTheEngineUntilKilled";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);

    // Wait for the child's transfer to write data, then kill the child.
    bool writing = false;
    for (int i = 0; i < 200 && !writing; ++i) {
        Sleep(50);
        writing = read_file("D:\\engine\\held\\held.bin.qdl").size() > 0;
    }
    ASSERT_NE(find_process_id(kEngineHelperName, false, std::string(kEngineHelperPath)), 0);
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(writing);

    int32_t helper = 1;
    for (int i = 0; i < 200 && helper; ++i) {
        Sleep(50);
        helper = find_process_id(kEngineHelperName, false, std::string(kEngineHelperPath));
    }
    EXPECT_EQ(helper, 0) << "the helper process outlived its program";
    EXPECT_FALSE(path_exists("D:\\engine\\held\\held.bin"));
    EXPECT_TRUE(path_exists("D:\\engine\\held\\held.bin.qdl"));  // kept for resuming
}

}  // namespace

namespace {

TEST(DiskFull, AFullDiskFailsTheTaskWithAWriteError) {
    if (path_exists(build_path("small-drive\\.unavailable")) || !path_exists("G:\\"))
        GTEST_SKIP() << "no small drive (mounting a tmpfs needs root)";
    write_engine_files();
    const std::string content = make_content(4 * 1024 * 1024, 18);
    LocalHttpServer server;
    ASSERT_TRUE(server.start([&](const HttpRequest& r) { return serve_bytes(r, content, "\"g\""); }));
    DownloadEngine engine;
    ASSERT_NE(engine.init(), 0);
    const int32_t task =
        engine.create_task(server.url("/big.bin"), std::string("big.bin"), std::string("G:\\"), std::nullopt,
                           std::nullopt, 1, 1);
    ASSERT_NE(engine.start_task(task), 0);
    std::string state, error;
    for (int i = 0; i < 600 && state != "完成" && state != "错误"; ++i) {
        Sleep(50);
        engine.query_task_info(task, &state, &error);
    }
    EXPECT_EQ(state, "错误");
    EXPECT_EQ(error, "写文件失败");
    EXPECT_FALSE(path_exists("G:\\big.bin"));
    engine.uninit();
}

}  // namespace
