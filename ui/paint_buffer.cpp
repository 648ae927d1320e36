// The memory bitmap the UI thread paints its controls through. It is kept from one
// paint to the next and only grows: fresh memory for every paint costs more than the
// painting (each of its pages is faulted in anew), and the first look alone paints
// some five megabytes. The first one is made on a worker while the window is built.
#include "ui/kit_internal.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ui {
namespace detail {

namespace {

struct Bitmap {
    HBITMAP handle = nullptr;
    void* bits = nullptr;
    int width = 0, height = 0;
};

// A bitmap made ahead, waiting for the UI thread to take it.
ProgramLock g_ready_lock;
Bitmap g_ready;

// The UI thread's own (the bitmap is declared first so that the DC goes first).
struct Buffer {
    GdiObject<HBITMAP> bitmap;
    MemoryDc dc;
    void* bits = nullptr;
    int width = 0, height = 0;
    bool in_use = false;
};
Buffer g_buffer;

Bitmap make_bitmap(int width, int height) {
    Bitmap b;
    b.handle = create_argb_dib(width, height, &b.bits);
    if (!b.handle) return Bitmap();
    b.width = width;
    b.height = height;
    // Every page is touched here, where it costs no one a wait.
    memset(b.bits, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    return b;
}

DWORD WINAPI make_ahead(void* param) {
    const auto size = reinterpret_cast<uintptr_t>(param);
    Bitmap b = make_bitmap(static_cast<int>(size >> 16), static_cast<int>(size & 0xFFFF));
    EnterCriticalSection(&g_ready_lock.section);
    std::swap(b, g_ready);
    LeaveCriticalSection(&g_ready_lock.section);
    if (b.handle) DeleteObject(b.handle);
    return 0;
}

void use_bitmap(const Bitmap& b) {
    SelectObject(g_buffer.dc.get(), b.handle);
    g_buffer.bitmap.reset(b.handle);  // the one it replaces is no longer selected
    g_buffer.bits = b.bits;
    g_buffer.width = b.width;
    g_buffer.height = b.height;
}

// Makes the buffer at least width x height; false when it cannot.
bool grow_buffer(int width, int height) {
    if (!g_buffer.dc) g_buffer.dc.reset(CreateCompatibleDC(nullptr));
    if (!g_buffer.dc) return false;
    EnterCriticalSection(&g_ready_lock.section);
    Bitmap ready = g_ready;
    g_ready = Bitmap();
    LeaveCriticalSection(&g_ready_lock.section);
    if (ready.handle && ready.width >= g_buffer.width && ready.height >= g_buffer.height)
        use_bitmap(ready);
    else if (ready.handle)
        DeleteObject(ready.handle);
    if (g_buffer.width >= width && g_buffer.height >= height) return true;
    Bitmap grown = make_bitmap(std::max(width, g_buffer.width), std::max(height, g_buffer.height));
    if (!grown.handle) return false;
    use_bitmap(grown);
    return true;
}

}  // namespace

void make_paint_buffer_ahead(int width, int height) {
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return;
    if (on_ui_thread() && g_buffer.width >= width && g_buffer.height >= height) return;
    EnterCriticalSection(&g_ready_lock.section);
    const bool enough = g_ready.width >= width && g_ready.height >= height;
    LeaveCriticalSection(&g_ready_lock.section);
    if (enough) return;
    const uintptr_t size = (static_cast<uintptr_t>(width) << 16) | static_cast<uintptr_t>(height);
    HANDLE worker = CreateThread(nullptr, 0, make_ahead, reinterpret_cast<void*>(size), 0, nullptr);
    if (worker) CloseHandle(worker);
}

PaintTarget::PaintTarget(int width, int height) {
    if (on_ui_thread() && !g_buffer.in_use && grow_buffer(width, height)) {
        g_buffer.in_use = true;
        dc_ = g_buffer.dc.get();
        // Cleared as a fresh bitmap would be, and nothing is drawn past the area.
        const size_t row = static_cast<size_t>(g_buffer.width) * 4;
        for (int y = 0; y < height; ++y)
            memset(static_cast<char*>(g_buffer.bits) + row * static_cast<size_t>(y), 0, static_cast<size_t>(width) * 4);
        saved_ = SaveDC(dc_);
        IntersectClipRect(dc_, 0, 0, width, height);
        return;
    }
    // Another thread's paint, or one inside a paint: a bitmap of its own.
    void* bits = nullptr;
    own_dc_.reset(CreateCompatibleDC(nullptr));
    own_bitmap_.reset(create_argb_dib(width, height, &bits));
    if (!own_dc_ || !own_bitmap_) return;
    own_old_ = SelectObject(own_dc_.get(), own_bitmap_.get());
    dc_ = own_dc_.get();
}

PaintTarget::~PaintTarget() {
    if (dc_ && dc_ == g_buffer.dc.get()) {
        RestoreDC(dc_, saved_);
        g_buffer.in_use = false;
    } else if (own_dc_ && own_old_) {
        SelectObject(own_dc_.get(), own_old_);
    }
}

}  // namespace detail
}  // namespace ui
