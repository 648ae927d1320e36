// The widget registry: the serial numbers of the live controls (so a change handed
// over late finds its control gone), and the widget behind a window of the kit.
#include "ui/kit_internal.h"

#include <unordered_map>

namespace ui {
namespace detail {

namespace {

ProgramLock g_lock;
uint64_t g_next_serial = 1;                        // guarded by g_lock
std::unordered_map<uint64_t, Widget*> g_widgets;  // guarded by g_lock

}  // namespace

Widget* find_widget(uint64_t serial) {
    ScopedLock lock(g_lock.section);
    auto it = g_widgets.find(serial);
    return it == g_widgets.end() ? nullptr : it->second;
}

Widget* widget_of(HWND hwnd) {
    if (!hwnd || !IsWindow(hwnd)) return nullptr;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != GetCurrentProcessId()) return nullptr;
    // A Windows control of another class counts only when the kit took it over: the
    // user data of other windows (an open-file dialog's edit field) is not ours.
    if (auto* taken = static_cast<Widget*>(GetPropA(hwnd, kWidgetProperty))) return taken;
    char cls[64];
    if (!GetClassNameA(hwnd, cls, sizeof cls)) return nullptr;
    if (lstrcmpA(cls, kControlClass) != 0 && lstrcmpA(cls, kWindowClass) != 0) return nullptr;
    return reinterpret_cast<Widget*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

uint64_t register_widget(Widget* w) {
    ScopedLock lock(g_lock.section);
    w->serial = g_next_serial++;
    g_widgets[w->serial] = w;
    return w->serial;
}

void unregister_widget(Widget* w) {
    ScopedLock lock(g_lock.section);
    g_widgets.erase(w->serial);
}

bool alive(uint64_t serial) {
    ScopedLock lock(g_lock.section);
    return g_widgets.count(serial) != 0;
}

Widget* attach_widget(HWND hwnd, LPARAM create_struct) {
    auto* w = static_cast<Widget*>(reinterpret_cast<CREATESTRUCTA*>(create_struct)->lpCreateParams);
    w->hwnd = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    return w;
}

void detach_widget(HWND hwnd, Widget* w) {
    unregister_widget(w);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    w->destroyed();
    delete w;
}

void take_over_control(HWND hwnd, Widget* w) {
    w->hwnd = hwnd;
    SetPropA(hwnd, kWidgetProperty, w);
    register_widget(w);
}

void release_control(HWND hwnd, Widget* w) {
    unregister_widget(w);
    RemovePropA(hwnd, kWidgetProperty);
    w->destroyed();
    delete w;
}

}  // namespace detail
}  // namespace ui
