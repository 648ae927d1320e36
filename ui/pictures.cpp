// Pictures: encoded bytes (PNG, JPEG, BMP, GIF, ICO) decoded through GDI+ into
// premultiplied frames with their delays, and icons taken from .ico bytes.
#include "ui/kit_internal.h"

#include <cstring>

namespace ui {

namespace {

void free_global(HGLOBAL mem) { GlobalFree(mem); }

// An IStream over a copy of the bytes; empty when it cannot be made.
void stream_over(const void* data, size_t size, ComPtr<IStream>& stream) {
    Owned<HGLOBAL, free_global> mem(GlobalAlloc(GMEM_MOVEABLE, size));
    if (!mem) return;
    memcpy(GlobalLock(mem.get()), data, size);
    GlobalUnlock(mem.get());
    if (CreateStreamOnHGlobal(mem.get(), TRUE, stream.put()) == S_OK) mem.release();  // the stream frees it now
}

// Delay of each frame in milliseconds (0 for still pictures).
std::vector<int> frame_delays(Gdiplus::Bitmap& source, UINT frames) {
    std::vector<int> delays(frames, 0);
    UINT psize = source.GetPropertyItemSize(PropertyTagFrameDelay);
    if (frames < 2 || psize == 0) return delays;
    std::vector<char> buf(psize);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buf.data());
    if (source.GetPropertyItem(PropertyTagFrameDelay, psize, item) != Gdiplus::Ok) return delays;
    const UINT n = item->length / 4;
    for (UINT i = 0; i < frames && i < n; ++i) delays[i] = static_cast<int>(static_cast<const UINT*>(item->value)[i]) * 10;
    return delays;
}

}  // namespace

PicturePtr Picture::decode(const void* data, size_t size) {
    if (!data || size == 0) return nullptr;
    ComPtr<IStream> stream;
    stream_over(data, size, stream);
    if (!stream) return nullptr;
    Gdiplus::Bitmap source(stream.get());
    if (source.GetLastStatus() != Gdiplus::Ok || source.GetWidth() == 0 || source.GetHeight() == 0) return nullptr;
    std::shared_ptr<Picture> pic(new Picture());
    pic->source_sum_ = wire::picture_sum(data, size);
    pic->width_ = static_cast<int>(source.GetWidth());
    pic->height_ = static_cast<int>(source.GetHeight());
    GUID dim = Gdiplus::FrameDimensionTime;
    UINT frames = source.GetFrameCount(&dim);
    if (frames == 0) {
        dim = Gdiplus::FrameDimensionPage;
        frames = 1;
    }
    const std::vector<int> delays = frame_delays(source, frames);
    for (UINT i = 0; i < frames; ++i) {
        if (frames > 1) source.SelectActiveFrame(&dim, i);
        auto* copy = new Gdiplus::Bitmap(pic->width_, pic->height_, PixelFormat32bppPARGB);
        {
            Gdiplus::Graphics g(copy);
            g.Clear(Gdiplus::Color(0, 0, 0, 0));
            g.DrawImage(&source, 0, 0, pic->width_, pic->height_);
        }
        pic->frames_.push_back(copy);
        pic->delays_.push_back(delays[i]);
    }
    return pic;
}

Picture::~Picture() {
    for (void* f : frames_) delete static_cast<Gdiplus::Bitmap*>(f);
}

HICON icon_from_bytes(const std::string& bytes, int size) {
    // An .ico file: a directory of images; find the entry of the wanted size.
    if (bytes.size() < 6) return nullptr;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const int count = b[4] | (b[5] << 8);
    for (int i = 0; i < count; ++i) {
        const size_t e = 6 + static_cast<size_t>(i) * 16;
        if (e + 16 > bytes.size()) break;
        const int w = b[e] ? b[e] : 256;
        const DWORD len = b[e + 8] | (b[e + 9] << 8) | (b[e + 10] << 16) | (static_cast<DWORD>(b[e + 11]) << 24);
        const DWORD off = b[e + 12] | (b[e + 13] << 8) | (b[e + 14] << 16) | (static_cast<DWORD>(b[e + 15]) << 24);
        if (w != size || static_cast<size_t>(off) + len > bytes.size()) continue;
        return CreateIconFromResourceEx(const_cast<PBYTE>(b + off), len, TRUE, 0x00030000, size, size,
                                        LR_DEFAULTCOLOR);
    }
    return nullptr;
}

}  // namespace ui
