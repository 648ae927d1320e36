// The UI kit: its plain computations, picture decoding, each control's set/read/event
// idiom, the hand-over of worker-thread writes, close requests, modal windows.
#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "base/embedded.h"
#include "ui/embedded_pictures.h"
#include "base/wait.h"
#include "resources/resource_ids.h"
#include "tests/driver/driver.h"
#include "tests/unit/ui_fixture_ids.h"
#include "ui/geometry.h"
#include "ui/kit.h"
#include "ui/kit_internal.h"
#include "ui/wire.h"

namespace {

// Worker writes and reads are handed to the UI thread as messages, so this thread has to pump for
// them to land; a plain sleep would leave them queued.
void pump(int ms) { wait_pumping_messages(ms); }

// The message is registered by name, as another program would query a control;
// RegisterWindowMessageA gives every process the same id for the same name.
LRESULT ask(HWND h, const char* message, WPARAM wp = 0, LPARAM lp = 0) {
    return SendMessageA(h, RegisterWindowMessageA(message), wp, lp);
}

// ---- plain computations -------------------------------------------------------------

struct FillCase {
    const char* name;
    int position, width, expected;
};

class ProgressFillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(ProgressFillTest, Width) {
    EXPECT_EQ(ui::progress_fill_width(GetParam().position, GetParam().width), GetParam().expected);
}

// The fill is position * width / 100 held to 0..width: 33 * 10 / 100 = 3.3 truncates to 3, a
// negative position gives 0, and 250 shows the whole 200.
INSTANTIATE_TEST_SUITE_P(Cases, ProgressFillTest,
                         ::testing::Values(FillCase{"Empty", 0, 200, 0}, FillCase{"Negative", -5, 200, 0},
                                           FillCase{"Half", 50, 200, 100}, FillCase{"TruncatesDown", 33, 10, 3},
                                           FillCase{"Full", 100, 200, 200}, FillCase{"AboveHundredShowsFull", 250, 200, 200}),
                         [](const ::testing::TestParamInfo<FillCase>& i) { return std::string(i.param.name); });

struct HitCase {
    const char* name;
    int first_row, x, y;
    int row, column;
};

class ListHitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(ListHitTest, Cell) {
    ui::ListGeometry g;
    g.column_widths = {79, 450, 200, 120};
    g.row_height = 62;
    g.row_count = 10;
    g.height = 310;
    g.first_row = GetParam().first_row;
    ui::ListGeometry::Cell c = g.hit(GetParam().x, GetParam().y);
    EXPECT_EQ(c.row, GetParam().row);
    EXPECT_EQ(c.column, GetParam().column);
}

// Columns of 79, 450, 200 and 120 cover x 0-78, 79-528, 529-728 and 729-848, so x 849 hits
// nothing; rows and columns are 1-based and (0, 0) means no cell. The row is first_row + y / 62:
// Scrolled gives 4 + 130 / 62 = 6, BelowLastRow gives 8 + 3 = 11, past the 10 rows, and y 310 is
// past the visible height.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListHitTest,
    ::testing::Values(HitCase{"FirstCell", 1, 0, 0, 1, 1}, HitCase{"ColumnEdge", 1, 79, 10, 1, 2},
                      HitCase{"SecondRowButton", 1, 800, 62, 2, 4}, HitCase{"Scrolled", 4, 600, 130, 6, 3},
                      HitCase{"RightOfColumns", 1, 849, 5, 0, 0}, HitCase{"BelowLastRow", 8, 10, 200, 0, 0},
                      HitCase{"BelowVisibleArea", 1, 10, 310, 0, 0}),
    [](const ::testing::TestParamInfo<HitCase>& i) { return std::string(i.param.name); });

TEST(ListGeometry, ScrollsWithinTheRows) {
    ui::ListGeometry g;
    g.column_widths = {100};
    g.row_height = 62;
    g.row_count = 10;
    g.height = 310;  // five rows fit
    // rows_per_page is 310 / 62 = 5 and last_first_row is 10 - 5 + 1 = 6; scrolled adds its
    // argument to first_row (1 here) and holds the sum within 1..last_first_row, so -3 gives 1 and
    // 40 gives 6.
    EXPECT_EQ(g.rows_per_page(), 5);
    EXPECT_EQ(g.last_first_row(), 6);
    EXPECT_EQ(g.scrolled(1), 2);
    EXPECT_EQ(g.scrolled(-3), 1);
    EXPECT_EQ(g.scrolled(40), 6);
    g.row_count = 3;
    // With 3 rows, fewer than a page, the only possible first row is 1.
    EXPECT_EQ(g.scrolled(2), 1);
}

// ---- pictures ---------------------------------------------------------------------------

std::string resource_bytes(int id) {
    EmbeddedData d = embedded_resource(id);
    // A resource that is not found gives an empty string, which the decoding tests reject before
    // decoding anything.
    return d.found() ? std::string(static_cast<const char*>(d.data), d.size) : std::string();
}

struct DecodeCase {
    const char* name;
    int resource;
    int width, height, frames;
};

class PictureDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PictureDecodeTest, SizeAndFrames) {
    const std::string bytes = resource_bytes(GetParam().resource);
    ASSERT_FALSE(bytes.empty());
    ui::PicturePtr p = ui::Picture::decode(bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width(), GetParam().width);
    EXPECT_EQ(p->height(), GetParam().height);
    EXPECT_EQ(p->frame_count(), GetParam().frames);
    if (p->frame_count() > 1) {
        EXPECT_GT(p->frame_delay(0), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureDecodeTest,
    ::testing::Values(DecodeCase{"ListPicturePng", IDR_PIC_LIST_ICON, 56, 53, 1},
                      DecodeCase{"RunningGifAnimated", IDR_PIC_STATUS_RUNNING, 24, 24, 18},
                      DecodeCase{"PendingPng", IDR_PIC_STATUS_PENDING, 24, 24, 1},
                      DecodeCase{"TileWithAlpha", IDR_PIC_TILE_DATA_BACKUP, 400, 190, 1},
                      DecodeCase{"Bmp", IDR_TEST_BMP, 5, 3, 1}, DecodeCase{"Jpeg", IDR_TEST_JPEG, 5, 3, 1}),
    [](const ::testing::TestParamInfo<DecodeCase>& i) { return std::string(i.param.name); });

TEST(Picture, GarbageAndNothingDecodeToNull) {
    EXPECT_EQ(ui::Picture::decode(std::string("not a picture at all")), nullptr);
    EXPECT_EQ(ui::Picture::decode(std::string()), nullptr);
}

// ---- pictures decoded when first drawn -------------------------------------------------

// The four bytes of a little-endian int32 at `at`.
void put_le32(std::string& bytes, size_t at, int32_t v) {
    // Byte i takes bits 8i to 8i + 7, lowest first; going through uint32_t makes the shift of a
    // negative value well defined, so -3 writes FD FF FF FF.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

struct HeaderCase {
    const char* name;
    // A function rather than bytes, so each case reads the resources and builds its own altered
    // copy when the test runs.
    std::function<std::string()> bytes;
    bool told;
    int width, height;
};

class PictureHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PictureHeaderTest, Size) {
    int w = -1, h = -1;
    EXPECT_EQ(ui::picture_header_size(GetParam().bytes(), w, h), GetParam().told);
    if (GetParam().told) {
        EXPECT_EQ(w, GetParam().width);
        EXPECT_EQ(h, GetParam().height);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureHeaderTest,
    ::testing::Values(
        HeaderCase{"Png", [] { return resource_bytes(IDR_PIC_LIST_ICON); }, true, 56, 53},
        HeaderCase{"Bmp", [] { return resource_bytes(IDR_TEST_BMP); }, true, 5, 3},
        HeaderCase{"BmpTopDown",
                   [] {
                       std::string b = resource_bytes(IDR_TEST_BMP);
                       // Offset 22 is the height field of the bitmap info header, after the
                       // 14-byte file header and the size and width fields; a negative height
                       // marks a top-down bitmap, whose size is still told as 3.
                       put_le32(b, 22, -3);
                       return b;
                   },
                   true, 5, 3},
        HeaderCase{"GifIsNotTold", [] { return resource_bytes(IDR_PIC_STATUS_RUNNING); }, false, 0, 0},
        HeaderCase{"JpegIsNotTold", [] { return resource_bytes(IDR_TEST_JPEG); }, false, 0, 0},
        HeaderCase{"PngCutInItsHeader", [] { return resource_bytes(IDR_PIC_LIST_ICON).substr(0, 23); }, false, 0, 0},
        HeaderCase{"PngOfNoWidth",
                   [] {
                       std::string b = resource_bytes(IDR_PIC_LIST_ICON);
                       // Zeroing bytes 16-19 sets the width to 0, and a zero size is not told.
                       b.replace(16, 4, 4, '\0');
                       return b;
                   },
                   false, 0, 0},
        HeaderCase{"BmpOfNoHeight",
                   [] {
                       std::string b = resource_bytes(IDR_TEST_BMP);
                       put_le32(b, 22, 0);
                       return b;
                   },
                   false, 0, 0},
        HeaderCase{"Nothing", [] { return std::string(); }, false, 0, 0},
        HeaderCase{"Text", [] { return std::string("BM but not a picture at all"); }, false, 0, 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// The pixels of a frame, premultiplied ARGB row by row.
std::vector<uint32_t> frame_pixels(void* frame) {
    auto* bmp = static_cast<Gdiplus::Bitmap*>(frame);
    const int w = static_cast<int>(bmp->GetWidth()), h = static_cast<int>(bmp->GetHeight());
    std::vector<uint32_t> pixels;
    Gdiplus::Rect all(0, 0, w, h);
    Gdiplus::BitmapData data;
    // LockBits converts to premultiplied ARGB as it reads; on failure the result is empty, which
    // no size check accepts.
    if (bmp->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) return pixels;
    for (int y = 0; y < h; ++y) {
        // Rows are Stride bytes apart, which may be more than w * 4, so each row is addressed from
        // Scan0 on its own.
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const char*>(data.Scan0) + y * data.Stride);
        pixels.insert(pixels.end(), row, row + w);
    }
    bmp->UnlockBits(&data);
    return pixels;
}

// The picture as the kit drew it into its premultiplied frame before: through a
// Graphics onto a cleared bitmap.
std::vector<uint32_t> drawn_copy(const std::string& bytes) {
    IStream* stream = nullptr;
    // With TRUE the stream frees its memory when released; the write leaves the position at the
    // end, so it is sought back before GDI+ reads from it.
    if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK) return {};
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    std::vector<uint32_t> pixels;
    {
        Gdiplus::Bitmap source(stream);
        const int w = static_cast<int>(source.GetWidth()), h = static_cast<int>(source.GetHeight());
        Gdiplus::Bitmap copy(w, h, PixelFormat32bppPARGB);
        {
            Gdiplus::Graphics g(&copy);
            g.Clear(Gdiplus::Color(0, 0, 0, 0));
            g.DrawImage(&source, 0, 0, w, h);
        }
        pixels = frame_pixels(&copy);
    }
    stream->Release();
    return pixels;
}

TEST_P(PictureDecodeTest, DecodedOnUseAsAtOnceAndPixelForPixelAsDrawn) {
    const std::string bytes = resource_bytes(GetParam().resource);
    ui::PicturePtr now = ui::Picture::decode(bytes);
    ui::PicturePtr later = ui::Picture::decode_on_use(bytes);
    ASSERT_NE(now, nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->width(), GetParam().width);
    EXPECT_EQ(later->height(), GetParam().height);
    EXPECT_EQ(later->frame_count(), GetParam().frames);
    // Both ways start from the same source bytes, and the frame decoded on first use must match
    // the one decoded at once and the draw-through-Graphics copy pixel for pixel.
    EXPECT_EQ(later->source_sum(), now->source_sum());
    ASSERT_NE(later->frame(0), nullptr);
    const std::vector<uint32_t> pixels = frame_pixels(now->frame(0));
    // frame_pixels gives width * height pixels only when the lock succeeded, so this guards the
    // comparisons below.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(GetParam().width) * GetParam().height);
    EXPECT_EQ(frame_pixels(later->frame(0)), pixels);
    EXPECT_EQ(drawn_copy(bytes), pixels);
}

TEST(Picture, DecodedOnUseThatCannotBeDecodedDrawsNothing) {
    // A whole header, no pixels.
    ui::PicturePtr p = ui::Picture::decode_on_use(resource_bytes(IDR_PIC_LIST_ICON).substr(0, 40));
    // Decoded on use, the picture takes its size and frame count from the header alone, so it
    // exists with width 56 and one frame even though the frame itself cannot be decoded.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width(), 56);
    EXPECT_EQ(p->frame_count(), 1);
    EXPECT_EQ(p->frame(0), nullptr);
    EXPECT_EQ(ui::Picture::decode_on_use("not a picture at all"), nullptr);
}

TEST(Picture, TrayIconHasA32PixelImage) {
    HICON icon = ui::icon_from_bytes(resource_bytes(IDR_PIC_TRAY), 32);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo hands back its own colour and mask bitmaps, which the caller deletes, as done
    // below.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectA(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

// ---- controls ----------------------------------------------------------------------------

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a shown window created at 600 by 400 with a white background.
        ASSERT_TRUE(window.create("Kit test", 600, 400, RGB(255, 255, 255)));
        window.show();
    }
    void TearDown() override {
        // Some tests close the window themselves, so it is destroyed here only if it still exists.
        if (IsWindow(window.hwnd())) DestroyWindow(window.hwnd());
    }
    ui::Window window;
};

TEST_F(KitTest, LabelAnswersItsTextAndColourToOtherPrograms) {
    ui::Label label;
    ASSERT_TRUE(label.create(window.hwnd(), 10, ui::Place{10, 10, 200, 24}, "中文标签", RGB(1, 2, 3)));
    EXPECT_EQ(driver::window_text(label.hwnd()), "中文标签");
    // The text colour comes back through the registered message as a COLORREF in the result.
    EXPECT_EQ(ask(label.hwnd(), ui::wire::kGetTextColor), static_cast<LRESULT>(RGB(1, 2, 3)));
    label.set_text("新的");
    label.set_text_color(255);
    EXPECT_EQ(label.text(), "新的");
    EXPECT_EQ(label.text_color(), 255u);
    EXPECT_EQ(GetDlgCtrlID(label.hwnd()), 10);
}

TEST_F(KitTest, WorkerWritesReachTheControlInTheirOrder) {
    ui::Label label;
    ui::ProgressBar bar;
    label.create(window.hwnd(), 10, ui::Place{10, 10, 200, 24}, "");
    bar.create(window.hwnd(), 11, ui::Place{10, 40, 200, 16});
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Two hundred writes to two controls from another thread, each handed to the UI thread;
        // the values read at the end show they were applied in the order written.
        for (int i = 1; i <= 200; ++i) {
            label.set_text(std::to_string(i));
            bar.set_position(i);
        }
        done = true;
    });
    while (!done) pump(10);
    worker.join();
    // Writes can still be queued when done is seen; this pump delivers them, so the last ones,
    // "200" and 200, are what is read.
    pump(50);
    EXPECT_EQ(label.text(), "200");
    EXPECT_EQ(bar.position(), 200);
    EXPECT_EQ(ask(bar.hwnd(), ui::wire::kGetPosition), 200);
}

TEST_F(KitTest, WorkerReadsAskTheUiThread) {
    ui::CheckBox box;
    box.create(window.hwnd(), 12, ui::Place{10, 10, 200, 24}, "勾选");
    box.set_checked(true);
    std::atomic<int> seen{-1};
    // checked() on a worker is answered by the UI thread, so the main thread pumps until seen
    // leaves -1.
    std::thread worker([&] { seen = box.checked() ? 1 : 0; });
    while (seen < 0) pump(10);
    worker.join();
    EXPECT_EQ(seen, 1);
}

// A call the UI thread takes only after the caller has given up: the caller hears
// "not run", and nothing of the caller's (whose frame is gone by then) runs later:
// neither at a late turn of the UI thread for it (as Windows delivers a sent message
// whose wait timed out) nor at the turn of the next call (which runs the calls queued
// before it: Wine never delivers the late one).
TEST(HandOver, ALateTurnOfTheUiThreadRunsNothingOfACallerThatGaveUp) {
    // The flag is shared, so should the late call run after the worker's frame is gone, it writes
    // to something still alive.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> answered{-1}, next_answered{-1};
    std::atomic<bool> may_go_on{false};
    std::thread worker([&] {
        // The main thread sleeps without pumping, so the call cannot start within its 200 ms and
        // the caller has to answer false.
        const bool r = ui::detail::call_on_ui([ran] { *ran = true; }, 200);
        answered = r ? 1 : 0;
        while (!may_go_on) Sleep(5);
        auto next_ran = std::make_shared<std::atomic<bool>>(false);
        // With no time limit given, this call waits for the UI thread; the answer is 1 only if it
        // reports success and its body ran.
        const bool n = ui::detail::call_on_ui([next_ran] { *next_ran = true; });
        next_answered = n && *next_ran ? 1 : 0;
    });
    // The UI thread handles no message until the caller has given up.
    const DWORD start = GetTickCount();
    while (answered < 0 && GetTickCount() - start < 10000) Sleep(10);
    // Pumping now offers the UI thread the turn a late delivery of the first call would take.
    pump(300);
    EXPECT_FALSE(*ran) << "a late turn of the UI thread ran the call of a caller that had given up";
    // The second call is let go only after that late turn has been checked, so its own turn is the
    // one that would run calls queued before it.
    may_go_on = true;
    while (next_answered < 0 && GetTickCount() - start < 60000) pump(10);
    worker.join();
    EXPECT_EQ(answered, 0) << "the caller did not give up";
    EXPECT_EQ(next_answered, 1) << "the next call did not run";
    EXPECT_FALSE(*ran) << "the next call's turn ran the call of a caller that had given up";
}

// A call the UI thread has begun when the time is up: the caller waits for its end
// and has its value, so nothing is written into a frame that has gone.
TEST(HandOver, ACallUnderWayWhenTheTimeIsUpIsWaitedFor) {
    std::atomic<int> seen{-2};
    std::thread worker([&] {
        int value = 0;
        // The call sleeps 600 ms against a 200 ms limit, but it has begun, so call_on_ui returns
        // true only after it ends and value holds 42; seen stays -2 until the worker answers and
        // becomes -1 if the call reports false.
        const bool r = ui::detail::call_on_ui(
            [&value] {
                Sleep(600);
                value = 42;
            },
            200);
        seen = r ? value : -1;
    });
    // The wait is bounded at ten seconds; the unsigned difference of GetTickCount stays right
    // across its wrap.
    const DWORD start = GetTickCount();
    while (seen == -2 && GetTickCount() - start < 10000) pump(10);
    worker.join();
    EXPECT_EQ(seen, 42);
}

TEST_F(KitTest, WritesToAControlThatIsGoneAreDropped) {
    ui::Label label;
    label.create(window.hwnd(), 10, ui::Place{10, 10, 200, 24}, "x");
    EXPECT_TRUE(label.exists());
    DestroyWindow(label.hwnd());
    // exists() follows the window itself, so destroying it behind the Label object's back is seen
    // at once.
    EXPECT_FALSE(label.exists());
    std::atomic<bool> done{false};
    std::string read_back = "unset";
    std::thread worker([&] {
        label.set_text("after");
        label.set_text_color(255);
        read_back = label.text();
        done = true;
    });
    while (!done) pump(10);
    worker.join();
    pump(50);
    // Writes from the worker to the gone control are dropped, and its read gives an empty string.
    EXPECT_EQ(read_back, "");
    // And from the UI thread too.
    label.set_text("again");
    // The same holds on the UI thread: set_text changes nothing and text() stays empty.
    EXPECT_EQ(label.text(), "");
}

TEST_F(KitTest, PictureButtonSelectedLookEnabledAndClick) {
    ui::PictureButton b;
    ui::ButtonLook look;
    b.create(window.hwnd(), 20, ui::Place{10, 10, 100, 40}, look, "按钮");
    int clicks = 0;
    b.on_click([&] { ++clicks; });
    EXPECT_EQ(ask(b.hwnd(), ui::wire::kGetSelected), 0);
    b.set_selected(1);
    // kGetSelected answers the look set through set_selected, 0 until one is set.
    EXPECT_EQ(ask(b.hwnd(), ui::wire::kGetSelected), 1);
    EXPECT_EQ(b.selected(), 1);
    // BM_CLICK is sent, not posted, so the click handler has run by the time SendMessageA returns.
    SendMessageA(b.hwnd(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(b.selected(), 1) << "a click does not change the look";
    b.set_enabled(false);
    SendMessageA(b.hwnd(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1) << "a disabled button ignores clicks";
    EXPECT_FALSE(b.enabled());
}

TEST_F(KitTest, OtherControlsAnswerNoSelectedLook) {
    ui::Label label;
    label.create(window.hwnd(), 10, ui::Place{10, 10, 200, 24}, "x");
    EXPECT_EQ(ask(label.hwnd(), ui::wire::kGetSelected), -1);
}

TEST_F(KitTest, CheckBoxTogglesOnClick) {
    ui::CheckBox box;
    box.create(window.hwnd(), 12, ui::Place{10, 10, 200, 24}, "勾选");
    int clicks = 0;
    box.on_click([&] { ++clicks; });
    EXPECT_EQ(SendMessageA(box.hwnd(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    SendMessageA(box.hwnd(), BM_CLICK, 0, 0);
    // A click toggles the check and raises the handler; set_checked changes the state without
    // raising it, so the count stays 1.
    EXPECT_TRUE(box.checked());
    EXPECT_EQ(SendMessageA(box.hwnd(), BM_GETCHECK, 0, 0), BST_CHECKED);
    box.set_checked(false);
    EXPECT_FALSE(box.checked());
    EXPECT_EQ(clicks, 1);
}

// ---- edit field ----------------------------------------------------------------------

// Pixels of the control's client area (as drawn on its window) that `match` accepts.
template <typename Match>
int count_pixels(HWND control, Match match) {
    // RDW_UPDATENOW paints before the pixels are read and RDW_FRAME repaints the frame too; only
    // the client rectangle is counted.
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    RECT rc;
    GetClientRect(control, &rc);
    HDC dc = GetDC(control);
    int n = 0;
    for (int y = 0; y < rc.bottom; ++y)
        for (int x = 0; x < rc.right; ++x)
            if (match(GetPixel(dc, x, y))) ++n;
    ReleaseDC(control, dc);
    return n;
}

// The thresholds take in RGB(230, 20, 20) and RGB(255, 0, 0) with room for smoothed edges, and
// reject greys, white and the kit's blue.
bool reddish(COLORREF c) { return GetRValue(c) > 180 && GetGValue(c) < 110 && GetBValue(c) < 110; }

// The colour of the pixel at the middle of the control's left edge (its frame).
COLORREF frame_pixel(HWND control) {
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    RECT wr;
    GetWindowRect(control, &wr);
    HDC dc = GetWindowDC(control);
    // A window DC starts at the outer edge, so x 0 is the frame rather than the client area; y is
    // half the window's height.
    const COLORREF c = GetPixel(dc, 0, (wr.bottom - wr.top) / 2);
    ReleaseDC(control, dc);
    return c;
}

// Controls are painted through one bitmap kept from paint to paint; whatever the
// order of sizes, each shows whole, and nothing of one painted before it.
TEST_F(KitTest, EachControlShowsWholeWhateverWasPaintedBeforeIt) {
    // Four sizes, large after small and small after large, so each label paints after the kept
    // bitmap has held one of another size.
    const ui::Place places[] = {{10, 10, 40, 20}, {5, 40, 590, 340}, {60, 10, 30, 12}, {300, 5, 290, 30}};
    std::vector<std::unique_ptr<ui::Label>> labels;
    for (const ui::Place& p : places) {
        labels.push_back(std::make_unique<ui::Label>());
        ASSERT_TRUE(labels.back()->create(window.hwnd(), 20 + static_cast<int>(labels.size()), p, "", RGB(0, 0, 0)));
        labels.back()->set_background(RGB(230, 20, 20));
    }
    // Two rounds, so each label also paints again after all the others have.
    for (size_t round = 0; round < 2; ++round)
        for (size_t i = 0; i < labels.size(); ++i) {
            // A label whose background is red has every client pixel reddish, so the count must
            // equal width * height.
            const int area = places[i].width * places[i].height;
            EXPECT_EQ(count_pixels(labels[i]->hwnd(), reddish), area) << "label " << i << ", round " << round;
        }
    ui::Label plain;
    ASSERT_TRUE(plain.create(window.hwnd(), 30, ui::Place{100, 385, 120, 12}, "", RGB(0, 0, 0)));
    // A label with no background of its own must show none of the red left in the kept bitmap.
    EXPECT_EQ(count_pixels(plain.hwnd(), reddish), 0) << "a control without a background shows an earlier one";
}

// ---- a window painted at once ----------------------------------------------------------

// The pixels of a window's client area as they are on its window.
std::vector<COLORREF> window_pixels(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    std::vector<COLORREF> pixels;
    // Pixels are stored row by row, index y * width + x; the comparison below takes a row as 600
    // pixels.
    HDC dc = GetDCEx(hwnd, nullptr, DCX_CACHE);
    for (int y = 0; y < rc.bottom; ++y)
        for (int x = 0; x < rc.right; ++x) pixels.push_back(GetPixel(dc, x, y));
    ReleaseDC(hwnd, dc);
    return pixels;
}

ui::ButtonLook picture_look(int normal) {
    ui::ButtonLook look;
    // One picture for all four states, so the button looks the same whatever state it is in.
    look.normal = look.hover = look.down = look.selected = picture(normal);
    return look;
}

// A picture whose every pixel is half transparent: a PNG encoded through GDI+.
ui::PicturePtr half_transparent_picture(int width, int height) {
    Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&bitmap);
        Gdiplus::SolidBrush brush(Gdiplus::Color(128, 40, 90, 200));
        g.FillRectangle(&brush, 0, 0, width, height);
    }
    const CLSID png_encoder = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK) return nullptr;
    std::string bytes;
    HGLOBAL memory = nullptr;
    STATSTG stat = {};
    if (bitmap.Save(stream, &png_encoder, nullptr) == Gdiplus::Ok && GetHGlobalFromStream(stream, &memory) == S_OK &&
        stream->Stat(&stat, STATFLAG_NONAME) == S_OK) {
        // The memory block may be larger than what was written, so the length comes from the
        // stream's Stat rather than from the block.
        bytes.assign(static_cast<const char*>(GlobalLock(memory)), static_cast<size_t>(stat.cbSize.QuadPart));
        GlobalUnlock(memory);
    }
    stream->Release();
    // On any failure the bytes stay empty, and decoding empty bytes gives null.
    return ui::Picture::decode(bytes);
}

// A control of the kind the kit may yet have: opaque, it draws a half-transparent
// picture at its own size onto nothing (no fill below it), so what shows through is
// what a fresh bitmap holds.
class PictureOverNothing : public ui::Control {
public:
    bool create(HWND parent, int id, const ui::Place& place, ui::PicturePtr picture) {
        auto* w = new Widget();
        w->opaque = true;
        w->picture = picture;
        return ui::Control::create("picture over nothing", parent, id, place, "", w);
    }

private:
    struct Widget : ui::detail::Widget {
        ui::PicturePtr picture;
        void paint(const ui::detail::Canvas& c, int, int) override {
            if (picture) c.picture(picture, 0, 0, 0, picture->width(), picture->height());
        }
    };
};

struct AtOnceCase {
    const char* name;
    // painted_at_once is what paint_at_once is expected to return for the case; the other flags
    // add controls in Layout::build.
    bool label_over_title_buttons, edit_field, scaled_picture, painted_at_once;
    bool hidden_over_visible = false, picture_over_nothing = false;
};

// gtest prints a case by its name instead of dumping its bytes.
void PrintTo(const AtOnceCase& c, std::ostream* os) { *os << c.name; }

// The main window's kinds of controls, as it lays them out: a skinned frame with its
// title buttons at the bottom, transparent picture buttons with text over its header,
// a page with a background picture and a button on it, a drawn button (rounded, no
// picture), a check box, a progress bar and labels with and without a background;
// and what a case adds.
struct Layout {
    ui::SkinFrame frame;
    ui::PictureButton nav[2];
    ui::PageContainer pages;
    ui::PictureBox background;
    ui::PictureButton start;
    ui::Button drawn;
    ui::CheckBox check;
    ui::ProgressBar bar;
    ui::Label plain, filled, over_title, hidden;
    ui::EditBox edit;
    PictureOverNothing over_nothing;

    void build(HWND top, const AtOnceCase& with) {
        ui::TextStyle bold;
        bold.bold = true;
        bold.height = 17;
        nav[0].create(top, 2, ui::Place{146, 125, 161, 52}, picture_look(IDR_PIC_NAV_SELECTED), "一键重装", bold);
        nav[1].create(top, 3, ui::Place{306, 125, 161, 52}, picture_look(IDR_PIC_NAV_NORMAL), "实用工具", bold);
        pages.create(top, 4, ui::Place{0, 192, 600, 300}, 2);
        start.create(pages.page(1), 5, ui::Place{40, 60, 220, 64}, picture_look(IDR_PIC_START_NORMAL), "立即重装", bold);
        drawn.create(pages.page(1), 6, ui::Place{300, 60, 120, 36}, "刷新", ui::ButtonLook());
        check.create(pages.page(1), 7, ui::Place{300, 120, 120, 24}, "我的文档");
        bar.create(pages.page(1), 8, ui::Place{40, 200, 400, 16});
        bar.set_position(40);
        // At its own size (the page shows part of it), or scaled to the page.
        background.create(pages.page(1), 9, with.scaled_picture ? ui::Place{0, 0, 600, 300} : ui::Place{0, 0, 880, 452},
                          picture(IDR_PIC_HOME_BACKGROUND));
        plain.create(top, 10, ui::Place{30, 500, 120, 24}, "客服：官网在线咨询");
        filled.create(top, 11, ui::Place{200, 500, 120, 24}, "版本：2.2", RGB(255, 255, 255));
        filled.set_background(RGB(30, 136, 229));
        if (with.label_over_title_buttons) over_title.create(top, 12, ui::Place{520, 0, 80, 50}, "标题");
        if (with.edit_field) edit.create(top, 13, ui::Place{350, 500, 120, 24});
        if (with.hidden_over_visible) {
            // Over the navigation buttons and the start button, on top of them all.
            hidden.create(top, 14, ui::Place{100, 100, 300, 200}, "隐藏", RGB(255, 255, 255));
            hidden.set_background(RGB(230, 20, 20));
            // Raised above every sibling and then hidden, so a hidden control that still painted
            // would lay red over the buttons, which the test counts.
            SetWindowPos(hidden.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            hidden.set_visible(false);
        }
        if (with.picture_over_nothing)
            over_nothing.create(top, 15, ui::Place{480, 495, 100, 30}, half_transparent_picture(100, 30));
        ui::ButtonLook minimise = picture_look(IDR_PIC_TITLE_MIN), close = picture_look(IDR_PIC_TITLE_CLOSE);
        frame.create(top, 1, ui::Place{0, 0, 600, 480}, picture(IDR_PIC_FRAME_HEADER), "Qelmo一键重装系统",
                     picture(IDR_PIC_LOGO), minimise, close, RGB(255, 255, 255));
        // The frame is created last and sent to the back, so every control made before it stays
        // above it.
        frame.send_to_back();
    }
};

class PaintAtOnceTest : public ::testing::TestWithParam<AtOnceCase> {};

// Whether painted at once or control by control, the window looks the same; where
// at once would differ (a transparent label over a child of the frame below it, a
// picture drawn scaled) or cannot be done (a Windows edit field), the controls paint
// themselves. A hidden control shows in neither. A control that draws onto nothing
// shows nothing of an earlier paint through its picture: the window painted at once,
// wider than it, is in the kept bitmap when the control paints itself.
TEST_P(PaintAtOnceTest, LooksAsEachControlPaintsItself) {
    ui::Window window;
    ASSERT_TRUE(window.create("At once", 600, 530, RGB(255, 255, 255)));
    Layout layout;
    layout.build(window.hwnd(), GetParam());
    pump(100);  // the changes handed over to the UI thread
    // SW_SHOWNA shows the window without activating it.
    ShowWindow(window.hwnd(), SW_SHOWNA);
    // The cases with a label over the title buttons, an edit field or a scaled picture expect
    // false; the others expect the whole window painted in one pass.
    EXPECT_EQ(ui::detail::paint_at_once(window.hwnd()), GetParam().painted_at_once);
    UpdateWindow(window.hwnd());
    const std::vector<COLORREF> at_once = window_pixels(window.hwnd());
    // Forcing every child to repaint gives the control-by-control picture to compare against.
    RedrawWindow(window.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const std::vector<COLORREF> each = window_pixels(window.hwnd());
    ASSERT_EQ(at_once.size(), each.size());
    size_t differ = 0, first = at_once.size();
    for (size_t i = 0; i < at_once.size(); ++i)
        if (at_once[i] != each[i] && differ++ == 0) first = i;
    // first is a row-major index into 600-pixel rows, turned back into x and y for the message.
    EXPECT_EQ(differ, 0u) << "first at x " << first % 600 << ", y " << first / 600;
    std::set<COLORREF> colours(each.begin(), each.end());
    // More than 100 distinct colours shows the pictures were drawn, so two blank windows cannot
    // pass as equal.
    EXPECT_GT(colours.size(), 100u) << "the window shows its pictures";
    if (GetParam().hidden_over_visible) {
        EXPECT_EQ(std::count_if(each.begin(), each.end(), reddish), 0) << "the hidden label shows";
    }
    if (GetParam().picture_over_nothing) {
        // Half of the picture's colour over black, as on a fresh bitmap.
        const COLORREF c = each[510 * 600 + 530];
        // (40, 90, 200) at alpha 128 over black is about (20, 45, 100); pixel (530, 510) lies
        // inside the control at x 480-579, y 495-524.
        EXPECT_NEAR(GetRValue(c), 20, 2);
        EXPECT_NEAR(GetGValue(c), 45, 2);
        EXPECT_NEAR(GetBValue(c), 100, 2);
    }
    DestroyWindow(window.hwnd());
}

// Fields after the name: label over the title buttons, edit field, scaled picture, expected
// paint_at_once, then hidden over visible and picture over nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaintAtOnceTest,
    ::testing::Values(AtOnceCase{"TheMainWindowsKinds", false, false, false, true},
                      AtOnceCase{"ALabelOverTheFramesTitleButtons", true, false, false, false},
                      AtOnceCase{"AWindowsEditField", false, true, false, false},
                      AtOnceCase{"AScaledPicture", false, false, true, false},
                      AtOnceCase{"AHiddenControlOverVisibleOnes", false, false, false, true, true, false},
                      AtOnceCase{"AHalfTransparentPictureOverNothing", false, false, false, true, false, true}),
    [](const ::testing::TestParamInfo<AtOnceCase>& i) { return std::string(i.param.name); });

TEST_F(KitTest, EditBoxIsAWindowsEditFieldThatAnswersLikeTheKitsControls) {
    ui::EditBox edit;
    ASSERT_TRUE(edit.create(window.hwnd(), 1801, ui::Place{32, 40, 280, 24}, "D:\\merrin\\talvo.gho", RGB(1, 2, 3)));
    char cls[32] = "";
    GetClassNameA(edit.hwnd(), cls, sizeof cls);
    // lstrcmpiA ignores case, as window class names do.
    EXPECT_EQ(lstrcmpiA(cls, "Edit"), 0) << cls;
    // driver::control finds the field below the window by its id, 1801.
    EXPECT_EQ(driver::control(window.hwnd(), 1801), edit.hwnd());
    EXPECT_EQ(driver::window_text(edit.hwnd()), "D:\\merrin\\talvo.gho");
    EXPECT_EQ(driver::text_color(edit.hwnd()), RGB(1, 2, 3));
    EXPECT_EQ(ask(edit.hwnd(), ui::wire::kGetSelected), -1);

    edit.set_text_color(255);
    EXPECT_EQ(edit.text_color(), 255u);
    EXPECT_EQ(driver::text_color(edit.hwnd()), 255u);
    // Another program sets the text; the program reads it back, double-byte text whole.
    SendMessageA(edit.hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("E:\\镜像\\系统.gho"));
    EXPECT_EQ(edit.text(), "E:\\镜像\\系统.gho");

    std::string from_worker;
    std::thread worker([&] {
        // Set and read from a worker, both carried out by the UI thread; the main thread pumps
        // until the read comes back.
        edit.set_text("F:\\备份.gho");
        from_worker = edit.text();
    });
    while (from_worker.empty()) pump(10);
    worker.join();
    EXPECT_EQ(from_worker, "F:\\备份.gho");
    EXPECT_EQ(driver::window_text(edit.hwnd()), "F:\\备份.gho");

    DestroyWindow(edit.hwnd());
    EXPECT_FALSE(edit.exists());
    EXPECT_EQ(edit.text(), "");
}

TEST_F(KitTest, EditBoxTakesTypingAndRaisesItsChangeHandler) {
    ui::EditBox edit;
    ASSERT_TRUE(edit.create(window.hwnd(), 1801, ui::Place{32, 40, 280, 24}));
    int changes = 0;
    edit.on_change([&] { ++changes; });
    SetFocus(edit.hwnd());
    // Each typed character counts as one change; EM_REPLACESEL, inserting at the caret, is one
    // more, and set_text raises the handler too.
    SendMessageA(edit.hwnd(), WM_CHAR, 'a', 0);
    SendMessageA(edit.hwnd(), WM_CHAR, 'b', 0);
    EXPECT_EQ(edit.text(), "ab");
    EXPECT_EQ(changes, 2);
    SendMessageA(edit.hwnd(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("中文"));
    EXPECT_EQ(edit.text(), "ab中文");
    EXPECT_EQ(changes, 3);
    edit.set_text("");
    EXPECT_EQ(changes, 4) << "set_text changes the text too";
    edit.set_enabled(false);
    EXPECT_FALSE(edit.enabled());
}

TEST_F(KitTest, EditBoxDrawsItsTextInItsColourAndTheKitsFaceWithinAFlatFrame) {
    ui::EditBox edit;
    ASSERT_TRUE(edit.create(window.hwnd(), 1801, ui::Place{32, 40, 280, 24}, "WWWWWWWW"));
    pump(50);
    // Until a red colour is set, no red pixel is drawn.
    EXPECT_EQ(count_pixels(edit.hwnd(), reddish), 0);
    edit.set_text_color(RGB(255, 0, 0));
    EXPECT_GT(count_pixels(edit.hwnd(), reddish), 20) << "the text is not drawn in the control's colour";
    edit.set_enabled(false);
    EXPECT_GT(count_pixels(edit.hwnd(), [](COLORREF c) { return c == RGB(255, 255, 255); }), 0)
        << "a disabled field keeps its white ground";

    LOGFONTA lf = {};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(edit.hwnd(), WM_GETFONT, 0, 0)), sizeof lf, &lf);
    EXPECT_EQ(std::string(lf.lfFaceName), ui::ui_face());
    // A negative lfHeight is the character height in pixels, here 14.
    EXPECT_EQ(lf.lfHeight, -14);

    edit.set_enabled(true);
    // Unfocused, the frame is RGB(160, 170, 184); focus turns it blue and losing focus turns it
    // back.
    EXPECT_EQ(frame_pixel(edit.hwnd()), RGB(160, 170, 184));
    SetFocus(edit.hwnd());
    EXPECT_EQ(frame_pixel(edit.hwnd()), RGB(30, 136, 229)) << "the frame is blue while the field has the focus";
    SetFocus(window.hwnd());
    EXPECT_EQ(frame_pixel(edit.hwnd()), RGB(160, 170, 184));
}

TEST_F(KitTest, PageContainerShowsOnePageAtATime) {
    ui::PageContainer pages;
    // Seven pages, numbered from 1, with the first current to start.
    pages.create(window.hwnd(), 30, ui::Place{0, 0, 600, 300}, 7);
    EXPECT_EQ(pages.current(), 1);
    pages.set_current(5);
    EXPECT_EQ(ask(pages.hwnd(), ui::wire::kGetPage), 5);
    // Only the current page's window is visible.
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(IsWindowVisible(pages.page(i)) != FALSE, i == 5) << "page " << i;
    pages.set_current(9);  // no such page: nothing changes
    EXPECT_EQ(pages.current(), 5);
    // A control on a page is found below the window by its id.
    ui::Label label;
    label.create(pages.page(3), 31, ui::Place{0, 0, 10, 10}, "x");
    // The driver searches through the page windows, so a control on a page is found by its id from
    // the top window.
    EXPECT_EQ(driver::control(window.hwnd(), 31), label.hwnd());
}

TEST_F(KitTest, PageContainerTellsEachChangeOfPage) {
    ui::PageContainer pages;
    pages.create(window.hwnd(), 30, ui::Place{0, 0, 600, 300}, 7);
    std::vector<int> changes;
    pages.on_change([&](int page) { changes.push_back(page); });
    pages.set_current(5);
    pages.set_current(5);  // no change
    pages.set_current(9);  // no such page
    pages.set_current(1);
    // Repeating the current page or naming one that does not exist raises nothing, so only 5 and 1
    // are told.
    EXPECT_EQ(changes, (std::vector<int>{5, 1}));
}

TEST_F(KitTest, ReportListRowsCellsClicksAndWheel) {
    ui::ReportList list;
    list.create(window.hwnd(), 40, ui::Place{0, 0, 600, 310}, 62);
    ui::ColumnStyle text;
    text.width = 300;
    text.title = "B";
    ui::ColumnStyle button;
    button.width = 120;
    button.kind = ui::ColumnKind::button;
    button.title = "C";
    ui::ColumnStyle pic;
    pic.width = 80;
    pic.kind = ui::ColumnKind::picture;
    pic.title = "A";
    // insert_column returns the 1-based place taken; inserting the picture column at 1 pushes the
    // others right, so the order becomes A, B, C and the button column is 3.
    EXPECT_EQ(list.insert_column(1, text), 1);
    EXPECT_EQ(list.insert_column(2, button), 2);
    EXPECT_EQ(list.insert_column(1, pic), 1);
    EXPECT_EQ(list.column(1).title, "A");
    EXPECT_EQ(list.column(3).title, "C");
    EXPECT_EQ(ask(list.hwnd(), ui::wire::kGetColumnCount), 3);

    for (int i = 1; i <= 10; ++i) {
        // add_row returns the new row's number; the fourth argument of set_cell_text is a second
        // text, which list_cell reads when asked with true.
        EXPECT_EQ(list.add_row(), i);
        list.set_cell_text(i, 2, "系统" + std::to_string(i), "说明" + std::to_string(i));
        list.set_cell_text(i, 3, "安装");
    }
    EXPECT_EQ(ask(list.hwnd(), ui::wire::kGetRowCount), 10);
    EXPECT_EQ(driver::list_cell(list.hwnd(), 4, 2), "系统4");
    EXPECT_EQ(driver::list_cell(list.hwnd(), 4, 2, true), "说明4");
    // A row past the last gives the driver's "<no cell>" answer.
    EXPECT_EQ(driver::list_cell(list.hwnd(), 11, 2), "<no cell>");

    int row = 0, column = 0;
    list.on_cell_click([&](int r, int c) {
        row = r;
        column = c;
    });
    // kClickCell with pack_cell(row, column) reaches the click handler as a real click would.
    SendMessageA(list.hwnd(), RegisterWindowMessageA(ui::wire::kClickCell), ui::wire::pack_cell(7, 3), 0);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(column, 3);
    // A real click on row 2's button cell.
    SendMessageA(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(440, 62 + 30));
    SendMessageA(list.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(440, 62 + 30));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 3);

    // The wheel scrolls by rows, within range.
    SendMessageA(list.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(list.first_visible_row(), 2);
    SendMessageA(list.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA * 20)), 0);
    EXPECT_EQ(ask(list.hwnd(), ui::wire::kGetFirstVisibleRow), 6);

    // Deleting row 1 moves the others up and leaves 9 rows, so the first visible row is held at 9
    // - 5 + 1 = 5.
    list.delete_row(1);
    EXPECT_EQ(list.row_count(), 9);
    EXPECT_EQ(list.cell_text(1, 2), "系统2");
    EXPECT_EQ(list.first_visible_row(), 5);
    list.delete_all_rows();
    EXPECT_EQ(list.row_count(), 0);
    EXPECT_EQ(list.column_count(), 3);
}

TEST_F(KitTest, ReportListReappliesAColumnStyle) {
    ui::ReportList list;
    list.create(window.hwnd(), 40, ui::Place{0, 0, 600, 310}, 62);
    ui::ColumnStyle text;
    text.title_color = RGB(1, 1, 1);
    list.insert_column(1, text);
    list.add_row();
    list.set_cell_text(1, 1, "x");
    list.apply_column_style(1);
    EXPECT_EQ(list.cell_text(1, 1), "x") << "texts stay";
}

TEST_F(KitTest, TimerPeriodReadsBack) {
    ui::Timer timer;
    timer.create(window.hwnd(), 1);
    int ticks = 0;
    timer.on_tick([&] { ++ticks; });
    // Period 0 means the timer is not running; kGetTimerPeriod is asked of the parent window with
    // the timer's id, 1, in wParam.
    EXPECT_EQ(timer.period(), 0);
    timer.set_period(30);
    EXPECT_EQ(timer.period(), 30);
    EXPECT_EQ(ask(window.hwnd(), ui::wire::kGetTimerPeriod, 1), 30);
    // 200 ms at a 30 ms period leaves room for several ticks.
    pump(200);
    EXPECT_GT(ticks, 0);
    timer.set_period(0);
    EXPECT_EQ(ask(window.hwnd(), ui::wire::kGetTimerPeriod, 1), 0);
}

TEST_F(KitTest, AnimatedPictureLoops) {
    ui::PictureBox box;
    box.create(window.hwnd(), 50, ui::Place{0, 0, 24, 24}, picture(IDR_PIC_STATUS_RUNNING));
    std::set<int> frames;
    // Forty samples 25 ms apart, about a second, must see more than three of the 18 frames.
    for (int i = 0; i < 40; ++i) {
        frames.insert(box.frame());
        pump(25);
    }
    EXPECT_GT(frames.size(), 3u);
}

TEST_F(KitTest, RefusedCloseRequestKeepsTheWindowAndObjectsToTheEndOfTheSession) {
    bool allow = false;
    int asked = 0, destroyed = 0;
    window.on_close_request([&] {
        ++asked;
        return allow;
    });
    window.on_destroy([&] { ++destroyed; });
    // A refusing handler keeps the window on WM_CLOSE and makes WM_QUERYENDSESSION answer FALSE;
    // it is asked each time, hence 2.
    SendMessageA(window.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window.hwnd()));
    EXPECT_EQ(SendMessageA(window.hwnd(), WM_QUERYENDSESSION, 0, 0), FALSE);
    EXPECT_EQ(asked, 2);
    allow = true;
    EXPECT_EQ(SendMessageA(window.hwnd(), WM_QUERYENDSESSION, 0, 0), TRUE);
    // Once allowed, WM_CLOSE destroys the window and the destroy handler runs exactly once.
    SendMessageA(window.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window.hwnd()));
    EXPECT_EQ(destroyed, 1);
}

TEST_F(KitTest, CloseBoxHandlerTakesWmCloseButNotTheEndOfTheSession) {
    int boxed = 0, asked = 0;
    window.on_close_request([&] {
        ++asked;
        return true;
    });
    window.on_close_box([&] { ++boxed; });
    // With a close-box handler set, WM_CLOSE goes to it instead of the close request; the end of
    // the session still asks the close request.
    SendMessageA(window.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window.hwnd())) << "the close-box handler decides whether the window goes";
    EXPECT_EQ(boxed, 1);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(SendMessageA(window.hwnd(), WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(boxed, 1);
    EXPECT_EQ(asked, 1);
}

TEST_F(KitTest, FrameCloseButtonAsksTheWindowToClose) {
    ui::SkinFrame frame;
    ui::ButtonLook look;
    frame.create(window.hwnd(), 60, ui::Place{0, 0, 600, 300}, nullptr, "标题", nullptr, look, look, RGB(255, 255, 255));
    std::vector<int> numbers;
    int asked = 0;
    frame.on_title_button([&](int n) { numbers.push_back(n); });
    window.on_close_request([&] {
        ++asked;
        return false;
    });
    // Title buttons carry ids that title_button_id derives from the frame's id, 60, and the
    // button's number.
    SendMessageA(driver::control(window.hwnd(), ui::SkinFrame::title_button_id(60, 1)), BM_CLICK, 0, 0);
    SendMessageA(driver::control(window.hwnd(), ui::SkinFrame::title_button_id(60, 2)), BM_CLICK, 0, 0);
    pump(50);
    // Both numbers are told in order, and only button 2 also asks the window to close.
    EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
    EXPECT_EQ(asked, 1);
}

TEST_F(KitTest, FrameHeaderDragsTheWindow) {
    ui::SkinFrame frame;
    ui::ButtonLook look;
    frame.create(window.hwnd(), 60, ui::Place{0, 0, 600, 300}, nullptr, "标题", nullptr, look, look, RGB(255, 255, 255));
    RECT r;
    GetWindowRect(window.hwnd(), &r);
    // WM_NCHITTEST takes screen coordinates, hence the offsets from the window rectangle; 60 below
    // the top is on the header and answers HTCAPTION, so the window drags, while 200 below is
    // ordinary client area.
    EXPECT_EQ(SendMessageA(window.hwnd(), WM_NCHITTEST, 0, MAKELPARAM(r.left + 200, r.top + 60)), HTCAPTION);
    EXPECT_EQ(SendMessageA(window.hwnd(), WM_NCHITTEST, 0, MAKELPARAM(r.left + 200, r.top + 200)), HTCLIENT);
    // The frame answers HTTRANSPARENT, so the hit test falls through to the window beneath it.
    EXPECT_EQ(SendMessageA(frame.hwnd(), WM_NCHITTEST, 0, MAKELPARAM(r.left + 200, r.top + 60)), HTTRANSPARENT);
}

TEST_F(KitTest, QueuedWritesToAControlDestroyedMeanwhileAreDropped) {
    ui::Label label;
    label.create(window.hwnd(), 10, ui::Place{10, 10, 200, 24}, "x");
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) label.set_text(std::to_string(i));
    });
    worker.join();  // the writes wait in the queue: this thread has not pumped yet
    DestroyWindow(label.hwnd());
    // The pump delivers a hundred queued writes to a window that no longer exists, and each is
    // dropped.
    pump(50);
    EXPECT_FALSE(label.exists());
    EXPECT_EQ(label.text(), "");
}

TEST_F(KitTest, ModalWindowDisablesTheOthersUntilItIsGone) {
    ui::Window dialog;
    ASSERT_TRUE(dialog.create("Modal", 200, 100, RGB(255, 255, 255)));
    bool main_enabled_meanwhile = true;
    const HWND main = window.hwnd(), d = dialog.hwnd();
    ui::Timer t;
    // The timer lives on the dialog, so its ticks arrive through the dialog's modal loop.
    t.create(d, 5);
    t.on_tick([&] {
        main_enabled_meanwhile = IsWindowEnabled(main) != FALSE;
        dialog.destroy_later();
    });
    t.set_period(50);
    // run_modal blocks, running messages, until the dialog is gone; meanwhile the main window is
    // disabled, and it is enabled again afterwards.
    dialog.run_modal();
    EXPECT_FALSE(main_enabled_meanwhile);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_FALSE(IsWindow(d));
}

TEST_F(KitTest, SkinnedMessageBoxAnswers) {
    // The box runs its own loop on the test thread, so the answer comes from another: it looks for
    // the box by class and title for up to ten seconds and posts a click to its OK button.
    std::thread answer([] {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 10000) {
            HWND box = FindWindowA("QelmoUiWindow", "测试标题");
            if (box && IsWindowVisible(box)) {
                PostMessageA(driver::control(box, IDOK), BM_CLICK, 0, 0);
                return;
            }
            Sleep(50);
        }
    });
    const int r = ui::skinned_message_box("消息正文", "测试标题", MB_OKCANCEL);
    answer.join();
    EXPECT_EQ(r, IDOK);
}

TEST_F(KitTest, BalloonTipGoesByItselfAfterItsTime) {
    ui::BalloonTip tip;
    ASSERT_TRUE(tip.create(window.hwnd()));
    // The last argument is the tip's time, 300 ms: it is up at 100 ms and gone by 700 ms.
    tip.show("", "正文", POINT{300, 300}, 300);
    pump(100);
    EXPECT_TRUE(tip.visible());
    pump(600);
    EXPECT_FALSE(tip.visible());
}

// A tip over a window that is hidden or minimised goes, and stays gone when the
// window comes back.
TEST_F(KitTest, BalloonTipGoesWithItsWindow) {
    ui::BalloonTip tip;
    ASSERT_TRUE(tip.create(window.hwnd()));
    for (int hide : {SW_HIDE, SW_MINIMIZE}) {
        // No time is given here, so the tip is still up 100 ms later, when the window is hidden or
        // minimised.
        tip.show("", "正文", POINT{300, 300});
        pump(100);
        EXPECT_TRUE(tip.visible()) << hide;
        ShowWindow(window.hwnd(), hide);
        pump(100);
        EXPECT_FALSE(tip.visible()) << hide;
        ShowWindow(window.hwnd(), SW_RESTORE);
        pump(100);
        EXPECT_FALSE(tip.visible()) << hide;
    }
}

TEST_F(KitTest, BalloonTipShowsAtAPoint) {
    ui::BalloonTip tip;
    ASSERT_TRUE(tip.create(window.hwnd()));
    tip.show("标题", "正文", POINT{300, 300});
    pump(100);
    EXPECT_TRUE(tip.visible());
    tip.hide();
    pump(100);
    EXPECT_FALSE(tip.visible());
}

}  // namespace
