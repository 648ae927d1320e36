// The program's small skinned UI kit over Win32 and GDI+.
//
// One idiom for every control: a control is a small handle object (copyable) that is
// created on a parent with an id and a place, set and read through methods, and
// raises its events to std::function handlers on the UI thread.
//
// Threads: setters may be called from any thread. On the UI thread (the thread that
// called startup) they act at once; on another thread the change is handed to the UI
// thread in call order and is dropped when the control is gone by then. Readers on
// another thread ask the UI thread and wait for its answer (a control that is gone
// reads as empty). A reader sees every change queued before it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/image_group.h"

namespace ui {

struct Place {
    int x = 0, y = 0, width = 0, height = 0;
};

// A text style: font face (empty: the kit's Chinese UI face), pixel height, weight.
struct TextStyle {
    std::string face;
    int height = 14;
    bool bold = false;
    bool underline = false;
};

enum class Align { left, center, right };

// Starts GDI+ and registers the kit's window classes; the calling thread becomes
// the UI thread. Call once before creating any control.
bool startup();
void shutdown();
bool on_ui_thread();
// The face the kit uses for Chinese text on this system.
const std::string& ui_face();

// Runs fn on the UI thread: at once when called there, otherwise queued in order.
void run_on_ui(std::function<void()> fn);

class Picture;
using PicturePtr = std::shared_ptr<const Picture>;

// A decoded picture (PNG, JPEG, BMP, GIF, ICO) with all its frames.
class Picture {
public:
    // Decodes encoded bytes through GDI+; nullptr when they cannot be decoded.
    static PicturePtr decode(const void* data, size_t size);
    static PicturePtr decode(const std::string& bytes) { return decode(bytes.data(), bytes.size()); }
    // The same picture, but a still PNG or BMP, whose size its header tells, is only
    // decoded when it is first drawn (a frame is asked for); should its pixels then
    // not decode to what the header told, nothing is drawn. Other kinds are decoded
    // at once. nullptr when the bytes are no picture.
    static PicturePtr decode_on_use(std::string bytes);
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture();
    int width() const { return width_; }
    int height() const { return height_; }
    int frame_count() const { return frame_count_; }
    // Delay of frame i in milliseconds (animated GIF; 0 for still pictures).
    int frame_delay(int i) const { return delays_[i]; }
    // The frame as a GDI+ bitmap (Gdiplus::Bitmap*), for the kit's drawing;
    // nullptr when the bytes could not be decoded after all.
    void* frame(int i) const;
    // The same pixels as a top-down 32-bit DIB section of premultiplied ARGB (what
    // AlphaBlend draws); nullptr like frame().
    HBITMAP frame_dib(int i) const;
    // wire::picture_sum() of the bytes it was decoded from.
    uint32_t source_sum() const { return source_sum_; }

private:
    struct Frames {
        int width = 0, height = 0;
        std::vector<void*> bitmaps;
        std::vector<HBITMAP> dibs;
        std::vector<int> delays;
    };
    static bool load(const void* data, size_t size, Frames& out);
    static void free_frames(Frames& frames);
    Picture() = default;
    int width_ = 0, height_ = 0, frame_count_ = 0;
    uint32_t source_sum_ = 0;
    std::vector<int> delays_;
    // Encoded bytes still to decode, and the frames once decoded.
    mutable std::mutex lock_;
    mutable std::string pending_;
    mutable std::vector<void*> frames_;
    mutable std::vector<HBITMAP> dibs_;
    // Decodes the pending bytes (with lock_ held).
    void decode_pending() const;
};

// Decodes pictures made by decode_on_use on a worker thread, in this order, ahead
// of their first drawing, which then finds them decoded (or waits for the one being
// decoded, or decodes one not reached yet itself). The worker first loads the face
// for Chinese text.
void decode_ahead(std::vector<PicturePtr> pictures);

// The look of a skinned button: its pictures (any may be empty) and caption colour.
struct ButtonLook {
    PicturePtr normal, hover, down, selected;
    COLORREF text_color = RGB(255, 255, 255);
    COLORREF selected_text_color = RGB(255, 255, 255);
    COLORREF fill = RGB(30, 136, 229);  // drawn when there is no picture
    int radius = 4;
};

class Control {
public:
    Control() = default;
    HWND hwnd() const { return hwnd_; }
    int id() const { return id_; }
    // Whether the control still exists (safe from any thread).
    bool exists() const;

    void set_text(const std::string& text) const;
    std::string text() const;
    void set_text_color(COLORREF color) const;
    COLORREF text_color() const;
    void set_text_style(const TextStyle& style) const;
    TextStyle text_style() const;
    void set_visible(bool visible) const;
    void set_enabled(bool enabled) const;
    bool enabled() const;
    void on_click(std::function<void()> handler) const;
    // Puts the control below its siblings (backgrounds are created last or sent back).
    void send_to_back() const;

protected:
    friend class Window;
    struct Impl;
    bool create(const char* kind, HWND parent, int id, const Place& place, const std::string& text, void* widget);
    uint64_t serial_ = 0;
    HWND hwnd_ = nullptr;
    int id_ = 0;
};

// A label: caption, text colour and style, alignment; transparent over what lies
// below it. With a click handler it is a link (hand cursor).
class Label : public Control {
public:
    bool create(HWND parent, int id, const Place& place, const std::string& text, COLORREF color = RGB(51, 51, 51),
                const TextStyle& style = TextStyle(), Align align = Align::left);
    void set_align(Align align) const;
    // Draws an opaque background of this colour instead of being transparent.
    void set_background(COLORREF color) const;
    void set_wrap(bool wrap) const;
};

// A two-state picture button: selected look 0 or 1 (set by the program only),
// enabled or disabled, with a hover look. The caption is drawn over the pictures.
class PictureButton : public Control {
public:
    bool create(HWND parent, int id, const Place& place, const ButtonLook& look, const std::string& text = "",
                const TextStyle& style = TextStyle());
    void set_selected(int selected) const;
    int selected() const;
};

// A push button with a skinned look; its look can be borrowed (report list cells).
class Button : public Control {
public:
    bool create(HWND parent, int id, const Place& place, const std::string& text, const ButtonLook& look,
                const TextStyle& style = TextStyle());
    ButtonLook look() const;
};

// A picture box: shows a picture scaled to its place; animated GIFs loop.
class PictureBox : public Control {
public:
    bool create(HWND parent, int id, const Place& place, PicturePtr picture = nullptr);
    void set_picture(PicturePtr picture) const;
    // Decodes the bytes (on the calling thread) and shows them.
    void set_picture_bytes(const std::string& bytes) const;
    // Index of the frame shown (animated pictures).
    int frame() const;
};

// A progress bar from 0 to 100; a position above 100 shows full.
class ProgressBar : public Control {
public:
    bool create(HWND parent, int id, const Place& place);
    void set_position(int position) const;
    int position() const;
};

class CheckBox : public Control {
public:
    bool create(HWND parent, int id, const Place& place, const std::string& text, const TextStyle& style = TextStyle());
    void set_checked(bool checked) const;
    bool checked() const;
};

// A one-line edit field: the kit's face, a flat frame that turns blue while the field
// has the focus, its text drawn in the control's text colour on white. Underneath it
// is Windows' own edit field (class "Edit"): typing, selection, the clipboard and
// input methods are Windows', and other programs read and set its text as usual.
class EditBox : public Control {
public:
    bool create(HWND parent, int id, const Place& place, const std::string& text = "",
                COLORREF color = RGB(51, 51, 51), const TextStyle& style = TextStyle());
    // Raised whenever its text changes: typed, pasted, or set.
    void on_change(std::function<void()> handler) const;
};

// A page container: pages numbered from 1, one shown at a time, tabs hidden.
class PageContainer : public Control {
public:
    bool create(HWND parent, int id, const Place& place, int pages, COLORREF background = RGB(255, 255, 255));
    // The page's window, parent of the page's controls.
    HWND page(int number) const;
    void set_current(int number) const;
    int current() const;
    // Runs after every change of the page shown, with the new page's number.
    void on_change(std::function<void(int)> handler) const;
};

// The report list: columns of pictures, two-line texts or buttons; rows and columns
// count from 1.
enum class ColumnKind { picture, text, button };

struct ColumnStyle {
    int width = 100;
    std::string title;
    ColumnKind kind = ColumnKind::text;
    TextStyle title_style;
    COLORREF title_color = RGB(51, 51, 51);
    TextStyle extra_style;
    COLORREF extra_color = RGB(96, 96, 96);
    ButtonLook button_look;   // button cells
    int picture_width = 0;    // picture cells (0: the picture's own size)
    int picture_height = 0;
};

class ReportList : public Control {
public:
    bool create(HWND parent, int id, const Place& place, int row_height = 62);
    // Inserts a column at position (1 = first); returns its position.
    int insert_column(int position, const ColumnStyle& style) const;
    int column_count() const;
    ColumnStyle column(int column) const;
    // Appends a row; returns its number.
    int add_row() const;
    void delete_row(int row) const;
    void delete_all_rows() const;
    int row_count() const;
    void set_cell_text(int row, int column, const std::string& title, const std::string& extra = "") const;
    std::string cell_text(int row, int column) const;
    std::string cell_extra(int row, int column) const;
    // Picture cell: picture `index` (from 1) of the image group.
    void set_cell_picture(int row, int column, int index) const;
    // Gives every cell of the column the column's style again.
    void apply_column_style(int column) const;
    void set_image_group(const ImageGroup* group) const;
    void on_cell_click(std::function<void(int row, int column)> handler) const;
    int first_visible_row() const;
    void scroll_rows(int rows) const;
};

// A skinned frame for a top-level window: header picture, caption text, numbered
// title-bar buttons (1 = minimise, 2 = close). Dragging the header moves the window.
// The close button asks the window to close (its close request decides).
class SkinFrame : public Control {
public:
    bool create(HWND parent, int id, const Place& place, PicturePtr header, const std::string& caption,
                PicturePtr logo, const ButtonLook& minimise, const ButtonLook& close, COLORREF body);
    void on_title_button(std::function<void(int number)> handler) const;
    // Id of title-bar button n (children of the frame).
    static int title_button_id(int frame_id, int number) { return frame_id * 10 + number; }
};

// A timer of a window: its period can be read back; 0 means stopped.
class Timer {
public:
    void create(HWND window, int id) {
        window_ = window;
        id_ = id;
    }
    void set_period(int milliseconds) const;
    int period() const;
    void on_tick(std::function<void()> handler) const;

private:
    HWND window_ = nullptr;
    int id_ = 0;
};

// A balloon tip pointing at a screen point. It goes whenever its owner window is
// hidden or minimised (and does not come back with it), and by itself after
// hide_after_ms when that is given.
class BalloonTip {
public:
    bool create(HWND owner);
    void show(const std::string& title, const std::string& text, POINT screen_point, int hide_after_ms = 0) const;
    void hide() const;
    bool visible() const;
    HWND hwnd() const { return tip_; }

private:
    HWND tip_ = nullptr;
    HWND owner_ = nullptr;
};

// A kit top-level window.
class Window {
public:
    // Creates the window hidden, centred on the screen, without a system caption.
    bool create(const std::string& caption, int width, int height, COLORREF background, HICON icon = nullptr);
    HWND hwnd() const { return hwnd_; }
    // A one-pixel border of this colour around the window.
    void set_border(COLORREF color) const;
    void show() const;
    void hide() const;
    // Raised by WM_CLOSE and by Windows' end-of-session question; false keeps the
    // window (and objects to the end of the session).
    void on_close_request(std::function<bool()> handler) const;
    // Raised by WM_CLOSE alone (the close box, Alt+F4) in place of the close request;
    // the handler decides whether the window goes. Windows' end-of-session question
    // does not raise it.
    void on_close_box(std::function<void()> handler) const;
    void on_destroy(std::function<void()> handler) const;
    // The message loop ends (PostQuitMessage(0)) when this window is destroyed; such
    // a window is also destroyed when the session ends (WM_ENDSESSION) with its consent.
    void quit_on_destroy(bool quit) const;
    void on_command(int id, std::function<void()> handler) const;
    // Tray icon with tip; events get the mouse message (WM_LBUTTONUP, ...).
    bool add_tray_icon(HICON icon, const std::string& tip) const;
    void remove_tray_icon() const;
    bool has_tray_icon() const;
    void on_tray_event(std::function<void(UINT mouse_message)> handler) const;
    // Pops a menu of (command id, text) items up at the mouse position.
    void popup_menu(const std::vector<std::pair<int, std::string>>& items) const;
    // Destroys the window when the UI thread next handles its messages.
    void destroy_later() const;
    // Shows the window modal: the program's other top-level windows take no input
    // until it is gone; returns then.
    void run_modal() const;

private:
    HWND hwnd_ = nullptr;
};

// Message box drawn by the kit (skinned), modal to the program; MB_OK or MB_OKCANCEL.
// Returns IDOK or IDCANCEL.
int skinned_message_box(const std::string& text, const std::string& caption, UINT buttons = MB_OK);

// Loads an icon from encoded .ico bytes (the first image of `size` pixels).
HICON icon_from_bytes(const std::string& bytes, int size);

}  // namespace ui
