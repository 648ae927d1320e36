// Pictures: encoded bytes (PNG, JPEG, BMP, GIF, ICO) decoded through GDI+ into
// premultiplied frames with their delays, and icons taken from .ico bytes.
#include "ui/kit_internal.h"

#include <cstring>

#include "ui/geometry.h"

namespace ui {

namespace {

// Passed to Owned as the freeing function, so a block that never reaches a stream is still given
// back.
void free_global(HGLOBAL mem) { GlobalFree(mem); }

// An IStream over a copy of the bytes; empty when it cannot be made.
void stream_over(const void* data, size_t size, ComPtr<IStream>& stream) {
    // The block is movable, as CreateStreamOnHGlobal expects; with TRUE the stream takes the block
    // over, so release() hands it on and Owned frees it only when no stream was made.
    Owned<HGLOBAL, free_global> mem(GlobalAlloc(GMEM_MOVEABLE, size));
    if (!mem) return;
    memcpy(GlobalLock(mem.get()), data, size);
    GlobalUnlock(mem.get());
    if (CreateStreamOnHGlobal(mem.get(), TRUE, stream.put()) == S_OK) mem.release();  // the stream frees it now
}

// Delay of each frame in milliseconds (0 for still pictures).
std::vector<int> frame_delays(Gdiplus::Bitmap& source, UINT frames) {
    // Every entry starts at 0, so a still picture, a missing delay property or a failed read all
    // still give one delay per frame.
    std::vector<int> delays(frames, 0);
    UINT psize = source.GetPropertyItemSize(PropertyTagFrameDelay);
    if (frames < 2 || psize == 0) return delays;
    std::vector<char> buf(psize);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buf.data());
    if (source.GetPropertyItem(PropertyTagFrameDelay, psize, item) != Gdiplus::Ok) return delays;
    // The property holds one 4-byte value per frame in hundredths of a second, so a stored 5
    // becomes 50 ms; frames past the stored count keep 0.
    const UINT n = item->length / 4;
    for (UINT i = 0; i < frames && i < n; ++i) delays[i] = static_cast<int>(static_cast<const UINT*>(item->value)[i]) * 10;
    return delays;
}

// The active frame of source as a premultiplied top-down DIB section, its pixels read
// straight through LockBits (a copy drawn through Graphics costs more than the
// decode), and a GDI+ bitmap over the same pixels.
bool premultiplied_copy(Gdiplus::Bitmap& source, int width, int height, HBITMAP& dib, Gdiplus::Bitmap*& bitmap) {
    void* bits = nullptr;
    dib = detail::create_argb_dib(width, height, &bits);
    if (!dib) return false;
    Gdiplus::Rect all(0, 0, width, height);
    Gdiplus::BitmapData from;
    // DIB rows are packed at width * 4 bytes (40 for width 10), while locked source rows step by
    // from.Stride, so rows are copied one at a time.
    const size_t row = static_cast<size_t>(width) * 4;
    // When LockBits fails, the copy is skipped and the frame still counts as made, with the DIB's
    // pixels left as created.
    if (source.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &from) == Gdiplus::Ok) {
        for (int y = 0; y < height; ++y)
            memcpy(static_cast<char*>(bits) + y * row,
                   static_cast<const char*>(from.Scan0) + static_cast<ptrdiff_t>(y) * from.Stride, row);
        source.UnlockBits(&from);
    }
    // The GDI+ bitmap draws from the DIB's own pixel memory at the same stride and does not own
    // it, so it must go before the DIB; free_frames deletes the bitmaps first.
    bitmap = new Gdiplus::Bitmap(width, height, static_cast<INT>(row), PixelFormat32bppPARGB, static_cast<BYTE*>(bits));
    return true;
}

// The workers decoding ahead; shutdown waits for them.
detail::ProgramLock g_ahead_lock;
// Handles stay open until wait_for_decoding_ahead closes them.
std::vector<HANDLE> g_ahead_workers;

DWORD WINAPI decode_ahead_worker(void* param) {
    // The worker owns the heap list from decode_ahead and deletes it when it returns.
    std::unique_ptr<std::vector<PicturePtr>> pictures(static_cast<std::vector<PicturePtr>*>(param));
    // CoUninitialize runs only when this call succeeded, which SUCCEEDED also counts for S_FALSE.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    detail::warm_face();
    for (const PicturePtr& p : *pictures)
        if (p && p->frame_count() > 0) p->frame(0);
    pictures.reset();
    if (com) CoUninitialize();
    return 0;
}

}  // namespace

void decode_ahead(std::vector<PicturePtr> pictures) {
    // The list lives on the heap because the thread outlives this call; it is deleted here only
    // when no thread started.
    auto* list = new std::vector<PicturePtr>(std::move(pictures));
    HANDLE worker = CreateThread(nullptr, 0, decode_ahead_worker, list, 0, nullptr);
    if (!worker) {
        delete list;
        return;
    }
    EnterCriticalSection(&g_ahead_lock.section);
    g_ahead_workers.push_back(worker);
    LeaveCriticalSection(&g_ahead_lock.section);
}

namespace detail {

void wait_for_decoding_ahead() {
    EnterCriticalSection(&g_ahead_lock.section);
    // Handles are taken out under the lock and waited on outside it, so decode_ahead is not held
    // up by the waits; workers added after the swap are not waited for.
    std::vector<HANDLE> workers;
    workers.swap(g_ahead_workers);
    LeaveCriticalSection(&g_ahead_lock.section);
    for (HANDLE h : workers) {
        // Each wait is capped at 10 seconds, and the handle is closed either way.
        WaitForSingleObject(h, 10000);
        CloseHandle(h);
    }
}

}  // namespace detail

// The frames of encoded bytes, each copied into a premultiplied bitmap of its own.
bool Picture::load(const void* data, size_t size, Frames& out) {
    ComPtr<IStream> stream;
    stream_over(data, size, stream);
    if (!stream) return false;
    Gdiplus::Bitmap source(stream.get());
    // A zero width or height counts as a failed decode.
    if (source.GetLastStatus() != Gdiplus::Ok || source.GetWidth() == 0 || source.GetHeight() == 0) return false;
    out.width = static_cast<int>(source.GetWidth());
    out.height = static_cast<int>(source.GetHeight());
    // A picture with no frames along the time dimension is treated as a single page frame.
    GUID dim = Gdiplus::FrameDimensionTime;
    UINT frames = source.GetFrameCount(&dim);
    if (frames == 0) {
        dim = Gdiplus::FrameDimensionPage;
        frames = 1;
    }
    out.delays = frame_delays(source, frames);
    for (UINT i = 0; i < frames; ++i) {
        if (frames > 1) source.SelectActiveFrame(&dim, i);
        HBITMAP dib = nullptr;
        Gdiplus::Bitmap* bitmap = nullptr;
        // Frames already pushed stay in out on failure; decode frees them through free_frames.
        if (!premultiplied_copy(source, out.width, out.height, dib, bitmap)) return false;
        out.dibs.push_back(dib);
        out.bitmaps.push_back(bitmap);
    }
    return true;
}

void Picture::free_frames(Frames& frames) {
    for (void* f : frames.bitmaps) delete static_cast<Gdiplus::Bitmap*>(f);
    for (HBITMAP d : frames.dibs) DeleteObject(d);
    frames.bitmaps.clear();
    frames.dibs.clear();
}

PicturePtr Picture::decode(const void* data, size_t size) {
    if (!data || size == 0) return nullptr;
    std::shared_ptr<Picture> pic(new Picture());
    Frames f;
    if (!load(data, size, f)) {
        free_frames(f);
        return nullptr;
    }
    pic->width_ = f.width;
    pic->height_ = f.height;
    // The count is taken from the frames actually copied.
    pic->frame_count_ = static_cast<int>(f.bitmaps.size());
    pic->delays_ = f.delays;
    pic->frames_ = f.bitmaps;
    pic->dibs_ = f.dibs;
    pic->source_sum_ = wire::picture_sum(data, size);
    return pic;
}

PicturePtr Picture::decode_on_use(std::string bytes) {
    int width = 0, height = 0;
    // Without a readable header size the bytes are decoded at once; otherwise only the size and
    // one undelayed frame are recorded, and the bytes wait in pending_ for the first frame or
    // frame_dib call.
    if (!picture_header_size(bytes, width, height)) return decode(bytes);
    std::shared_ptr<Picture> pic(new Picture());
    pic->width_ = width;
    pic->height_ = height;
    pic->frame_count_ = 1;
    pic->delays_.assign(1, 0);
    pic->source_sum_ = wire::picture_sum(bytes.data(), bytes.size());
    pic->pending_ = std::move(bytes);
    return pic;
}

void Picture::decode_pending() const {
    // pending_ is emptied after the first attempt, so a failed decode is not retried and every
    // frame lookup then returns null.
    if (pending_.empty()) return;
    Frames f;
    const bool ok = load(pending_.data(), pending_.size(), f);
    pending_.clear();
    pending_.shrink_to_fit();
    // Only what the header promised is drawn: one frame of the size told.
    if (ok && f.bitmaps.size() == 1 && f.width == width_ && f.height == height_) {
        frames_ = f.bitmaps;
        dibs_ = f.dibs;
    } else {
        free_frames(f);
    }
}

void* Picture::frame(int i) const {
    // The lock keeps a decode worker and a painting thread from decoding the same pending bytes
    // twice.
    std::lock_guard<std::mutex> hold(lock_);
    decode_pending();
    return i >= 0 && i < static_cast<int>(frames_.size()) ? frames_[i] : nullptr;
}

HBITMAP Picture::frame_dib(int i) const {
    std::lock_guard<std::mutex> hold(lock_);
    decode_pending();
    return i >= 0 && i < static_cast<int>(dibs_.size()) ? dibs_[i] : nullptr;
}

Picture::~Picture() {
    Frames f;
    f.bitmaps = frames_;
    f.dibs = dibs_;
    free_frames(f);
}

HICON icon_from_bytes(const std::string& bytes, int size) {
    // An .ico file: a directory of images; find the entry of the wanted size.
    if (bytes.size() < 6) return nullptr;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // The entry count is the little-endian 16-bit value at offset 4; 16-byte entries follow from
    // offset 6.
    const int count = b[4] | (b[5] << 8);
    for (int i = 0; i < count; ++i) {
        const size_t e = 6 + static_cast<size_t>(i) * 16;
        // A count larger than the entries present stops at the end of the bytes.
        if (e + 16 > bytes.size()) break;
        // A width byte of 0 stands for 256.
        const int w = b[e] ? b[e] : 256;
        const DWORD len = b[e + 8] | (b[e + 9] << 8) | (b[e + 10] << 16) | (static_cast<DWORD>(b[e + 11]) << 24);
        const DWORD off = b[e + 12] | (b[e + 13] << 8) | (b[e + 14] << 16) | (static_cast<DWORD>(b[e + 15]) << 24);
        // Only the width is matched; an entry whose data would run past the bytes (offset 22 plus
        // length 1000 in 500 bytes) is skipped.
        if (w != size || static_cast<size_t>(off) + len > bytes.size()) continue;
        // The first matching entry is turned into an icon of size x size from its own bytes.
        return CreateIconFromResourceEx(const_cast<PBYTE>(b + off), len, TRUE, 0x00030000, size, size,
                                        LR_DEFAULTCOLOR);
    }
    return nullptr;
}

}  // namespace ui
