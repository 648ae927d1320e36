// The UI kit's controls: labels, picture buttons, push buttons, picture boxes,
// progress bars, check boxes, page containers and the skinned frame.
#include "ui/geometry.h"
#include "ui/kit_internal.h"

namespace ui {

using detail::apply;
using detail::Canvas;
using detail::read;
using detail::Widget;

// ---- every control -----------------------------------------------------------------

bool Control::create(const char*, HWND parent, int id, const Place& p, const std::string& text, void* widget) {
    // Ownership of the heap widget passes here: it goes to the new window as its creation data,
    // and if the window cannot be made it is deleted at once, so callers never free it themselves.
    // The first argument, a kind name, is not used.
    auto* w = static_cast<Widget*>(widget);
    id_ = id;
    // Every kit control shares one window class; the widget rides in as the creation parameter so
    // the shared procedure can attach and register it at WM_NCCREATE, before any other message
    // needs it.
    hwnd_ = CreateWindowExA(0, detail::kControlClass, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                            p.x, p.y, p.width, p.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            GetModuleHandleA(nullptr), w);
    if (!hwnd_) {
        delete w;
        return false;
    }
    // The handle keeps only the widget's serial, never its pointer, so every later call looks the
    // widget up again and does nothing once the window is gone.
    serial_ = w->serial;
    return true;
}

// A serial of zero means create never succeeded; otherwise the registry decides whether the widget
// still lives.
bool Control::exists() const { return serial_ != 0 && detail::alive(serial_); }

void Control::set_text(const std::string& text) const {
    // This goes through the window text, so the shared procedure's WM_SETTEXT handling stores it
    // and repaints.
    apply<Widget>(serial_, [text](Widget& w) { SetWindowTextA(w.hwnd, text.c_str()); });
}

std::string Control::text() const {
    return read<Widget, std::string>(serial_, [](Widget& w) { return w.text(); }, std::string());
}

void Control::set_text_color(COLORREF color) const {
    apply<Widget>(serial_, [color](Widget& w) {
        w.text_color = color;
        w.invalidate();
    });
}

COLORREF Control::text_color() const {
    return read<Widget, COLORREF>(serial_, [](Widget& w) { return w.text_color; }, 0);
}

void Control::set_text_style(const TextStyle& style) const {
    apply<Widget>(serial_, [style](Widget& w) {
        w.style = style;
        // Kinds that cache anything derived from the style rebuild it in style_changed; the others
        // just keep the new style.
        w.style_changed();
    });
}

TextStyle Control::text_style() const {
    return read<Widget, TextStyle>(serial_, [](Widget& w) { return w.style; }, TextStyle());
}

void Control::set_visible(bool visible) const {
    // SW_SHOWNA shows the control without activating it or its window.
    apply<Widget>(serial_, [visible](Widget& w) { ShowWindow(w.hwnd, visible ? SW_SHOWNA : SW_HIDE); });
}

void Control::set_enabled(bool enabled) const {
    apply<Widget>(serial_, [enabled](Widget& w) { EnableWindow(w.hwnd, enabled); });
}

bool Control::enabled() const {
    return read<Widget, bool>(serial_, [](Widget& w) { return IsWindowEnabled(w.hwnd) != FALSE; }, false);
}

void Control::on_click(std::function<void()> handler) const {
    apply<Widget>(serial_, [handler](Widget& w) { w.click = handler; });
}

void Control::send_to_back() const {
    apply<Widget>(serial_, [](Widget& w) {
        // At the bottom of its siblings, a transparent control above it paints this one as part of
        // what lies beneath.
        SetWindowPos(w.hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    });
}

// ---- label -------------------------------------------------------------------------------

namespace {

// Maps the kit's alignment to DrawText flags; any value other than center or right falls back to
// left.
UINT align_format(Align a) {
    switch (a) {
        case Align::center: return DT_CENTER;
        case Align::right: return DT_RIGHT;
        default: return DT_LEFT;
    }
}

struct LabelWidget : Widget {
    Align align = Align::left;
    bool has_background = false;
    COLORREF background = RGB(255, 255, 255);
    bool wrap = false;
    void paint(const Canvas& c, int w, int h) override {
        if (has_background) c.fill(0, 0, w, h, background);
        TextStyle s = style;
        // The underline marks a clickable label only while the mouse is over it and it is enabled;
        // the style is copied so the stored one stays plain.
        if (click && hover && IsWindowEnabled(hwnd)) s.underline = true;
        // Wrapping labels may run over several lines from the top; the others are one line,
        // centred vertically and cut with an ellipsis.
        const UINT fmt = align_format(align) | (wrap ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS));
        c.text(text(), 0, 0, w, h, s, text_color, fmt);
    }
    // Hover changes repaint only labels with a click handler, since only their look depends on
    // hover.
    bool hover_look() const override { return static_cast<bool>(click); }
};

}  // namespace

bool Label::create(HWND parent, int id, const Place& place, const std::string& text, COLORREF color,
                   const TextStyle& style, Align align) {
    auto* w = new LabelWidget();
    w->text_color = color;
    w->style = style;
    w->align = align;
    return Control::create("label", parent, id, place, text, w);
}

void Label::set_align(Align align) const {
    apply<LabelWidget>(serial_, [align](LabelWidget& w) {
        w.align = align;
        w.invalidate();
    });
}

void Label::set_background(COLORREF color) const {
    apply<LabelWidget>(serial_, [color](LabelWidget& w) {
        w.has_background = true;
        // With its own background the label covers itself fully, so painting no longer fetches the
        // parent and siblings beneath it.
        w.opaque = true;
        w.background = color;
        w.invalidate();
    });
}

void Label::set_wrap(bool wrap) const {
    apply<LabelWidget>(serial_, [wrap](LabelWidget& w) {
        w.wrap = wrap;
        w.invalidate();
    });
}

// ---- buttons -------------------------------------------------------------------------------

namespace {

struct ButtonWidget : Widget {
    ButtonLook look;
    int selected = 0;
    bool two_state = false;

    void paint(const Canvas& c, int w, int h) override {
        const bool enabled = IsWindowEnabled(hwnd) != FALSE;
        // The picture is chosen in order: the selected one for a selected two-state button, then
        // down only while pressed with the mouse still over it, then hover while over it or
        // pressed, else normal.
        PicturePtr pic = look.normal;
        if (two_state && selected && look.selected) {
            pic = look.selected;
        } else if (enabled && pressed && hover && look.down) {
            pic = look.down;
        } else if (enabled && (hover || pressed) && look.hover) {
            pic = look.hover;
        }
        if (pic) {
            c.picture(pic, 0, 0, 0, w, h, !enabled);
        } else if (!two_state) {
            COLORREF fill = look.fill;
            if (!enabled) fill = RGB(190, 198, 208);
            else if (pressed && hover) fill = RGB(GetRValue(fill) * 85 / 100, GetGValue(fill) * 85 / 100, GetBValue(fill) * 85 / 100);
            c.round_fill(0, 0, w, h, look.radius, fill);
        }
        const std::string t = text();
        if (!t.empty()) {
            COLORREF color = (two_state && selected) ? look.selected_text_color : look.text_color;
            if (!enabled) color = RGB(225, 229, 235);
            c.text(t, 0, 0, w, h, style, color, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    bool clickable() const override { return true; }
    bool hover_look() const override { return true; }
    // Only two-state buttons answer the kit's selected question; a push button leaves it
    // unhandled, so the shared procedure answers -1.
    LRESULT message(UINT msg, WPARAM, LPARAM, bool& handled) override {
        handled = false;
        if (msg == detail::messages().get_selected && two_state) {
            handled = true;
            return selected;
        }
        return 0;
    }
};

}  // namespace

bool PictureButton::create(HWND parent, int id, const Place& place, const ButtonLook& look, const std::string& text,
                           const TextStyle& style) {
    auto* w = new ButtonWidget();
    w->look = look;
    w->two_state = true;
    w->style = style;
    w->text_color = look.text_color;
    return Control::create("picture button", parent, id, place, text, w);
}

void PictureButton::set_selected(int selected) const {
    apply<ButtonWidget>(serial_, [selected](ButtonWidget& w) {
        // Any nonzero value is stored as 1, so selected() returns only 0 or 1.
        w.selected = selected ? 1 : 0;
        w.invalidate();
    });
}

int PictureButton::selected() const {
    return read<ButtonWidget, int>(serial_, [](ButtonWidget& w) { return w.selected; }, 0);
}

bool Button::create(HWND parent, int id, const Place& place, const std::string& text, const ButtonLook& look,
                    const TextStyle& style) {
    auto* w = new ButtonWidget();
    w->look = look;
    w->style = style;
    w->text_color = look.text_color;
    return Control::create("button", parent, id, place, text, w);
}

ButtonLook Button::look() const {
    return read<ButtonWidget, ButtonLook>(serial_, [](ButtonWidget& w) { return w.look; }, ButtonLook());
}

// ---- picture box -------------------------------------------------------------------------

namespace {

struct PictureWidget : Widget {
    PicturePtr picture;
    int frame = 0;
    static constexpr UINT_PTR kAnimation = 1;

    void paint(const Canvas& c, int w, int h) override { c.picture(picture, frame, 0, 0, w, h); }
    // Restarting kills any old timer and rewinds to the first frame; a timer runs only for
    // pictures with more than one frame.
    void start() {
        KillTimer(hwnd, kAnimation);
        frame = 0;
        if (picture && picture->frame_count() > 1) SetTimer(hwnd, kAnimation, delay(), nullptr);
        invalidate();
    }
    // A frame delay under 20 ms is taken as 100 ms, so a delay of 10 gives 100 while 50 stays 50;
    // the caller must hold a picture.
    UINT delay() const {
        const int d = picture->frame_delay(frame);
        return static_cast<UINT>(d >= 20 ? d : 100);
    }
    LRESULT message(UINT msg, WPARAM wp, LPARAM, bool& handled) override {
        handled = false;
        // The check that msg is nonzero keeps an unregistered kit message, held as zero, from
        // matching.
        if (msg == detail::messages().get_picture_sum && msg) {
            handled = true;
            return picture ? static_cast<LRESULT>(picture->source_sum()) : 0;
        }
        if (msg == WM_TIMER && wp == kAnimation) {
            handled = true;
            if (!picture || picture->frame_count() < 2) return 0;
            // Frames wrap around: with three frames the order is 0, 1, 2, 0; the timer is set
            // again each tick because each frame may have its own delay.
            frame = (frame + 1) % picture->frame_count();
            SetTimer(hwnd, kAnimation, delay(), nullptr);
            invalidate();
        }
        return 0;
    }
};

}  // namespace

bool PictureBox::create(HWND parent, int id, const Place& place, PicturePtr picture) {
    auto* w = new PictureWidget();
    w->picture = picture;
    if (!Control::create("picture box", parent, id, place, "", w)) return false;
    // Set a second time because start needs the window, which did not exist when the field was
    // first filled.
    set_picture(picture);
    return true;
}

void PictureBox::set_picture(PicturePtr picture) const {
    apply<PictureWidget>(serial_, [picture](PictureWidget& w) {
        w.picture = picture;
        w.start();
    });
}

// Bytes that decode to no picture leave the box empty with no animation.
void PictureBox::set_picture_bytes(const std::string& bytes) const { set_picture(Picture::decode(bytes)); }

int PictureBox::frame() const {
    return read<PictureWidget, int>(serial_, [](PictureWidget& w) { return w.frame; }, 0);
}

// ---- progress bar ----------------------------------------------------------------------

namespace {

struct ProgressWidget : Widget {
    int position = 0;
    void paint(const Canvas& c, int w, int h) override {
        // The track is at most 12 pixels high and centred: a control 30 high gets a 12-pixel bar
        // at y 9 with ends of radius 6.
        const int bar = h > 12 ? 12 : h;
        const int y = (h - bar) / 2;
        c.round_fill(0, y, w, bar, bar / 2, RGB(226, 232, 240));
        const int fill = progress_fill_width(position, w);
        // A nonzero fill is drawn at least one bar height wide so its two rounded ends still form
        // a whole pill.
        if (fill > 0) c.round_fill(0, y, fill < bar ? bar : fill, bar, bar / 2, RGB(30, 136, 229));
    }
    LRESULT message(UINT msg, WPARAM, LPARAM, bool& handled) override {
        handled = false;
        // Besides the kit's own question, the common-control PBM_GETPOS message also returns the
        // stored position.
        if ((msg == detail::messages().get_position && msg) || msg == PBM_GETPOS) {
            handled = true;
            return position;
        }
        return 0;
    }
};

}  // namespace

bool ProgressBar::create(HWND parent, int id, const Place& place) {
    return Control::create("progress bar", parent, id, place, "", new ProgressWidget());
}

void ProgressBar::set_position(int position) const {
    apply<ProgressWidget>(serial_, [position](ProgressWidget& w) {
        w.position = position;
        w.invalidate();
    });
}

int ProgressBar::position() const {
    return read<ProgressWidget, int>(serial_, [](ProgressWidget& w) { return w.position; }, 0);
}

// ---- check box ---------------------------------------------------------------------------

namespace {

struct CheckWidget : Widget {
    bool checked = false;
    void paint(const Canvas& c, int w, int h) override {
        // The 16-pixel box is centred vertically; the caption starts 8 pixels after it, at x 24.
        const int box = 16, y = (h - box) / 2;
        const bool enabled = IsWindowEnabled(hwnd) != FALSE;
        if (checked) {
            c.round_fill(0, y, box, box, 3, enabled ? RGB(30, 136, 229) : RGB(170, 180, 192));
            c.line(3.5f + 0, y + 8, 7, y + 12, RGB(255, 255, 255), 2.0f);
            c.line(7, y + 12, 13, y + 4.5f, RGB(255, 255, 255), 2.0f);
        } else {
            c.round_fill(0, y, box, box, 3, RGB(255, 255, 255));
            c.round_frame(0, y, box, box, 3, hover && enabled ? RGB(30, 136, 229) : RGB(160, 170, 184));
        }
        c.text(text(), box + 8, 0, w - box - 8, h, style, enabled ? text_color : RGB(160, 160, 160),
               DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    bool clickable() const override { return true; }
    bool hover_look() const override { return true; }
    // The state flips before the handler runs, so the handler reads the new checked state; a
    // disabled box neither flips nor calls it.
    void fire_click() override {
        if (!IsWindowEnabled(hwnd)) return;
        checked = !checked;
        invalidate();
        Widget::fire_click();
    }
    LRESULT message(UINT msg, WPARAM wp, LPARAM, bool& handled) override {
        handled = false;
        if (msg == BM_GETCHECK) {
            handled = true;
            return checked ? BST_CHECKED : BST_UNCHECKED;
        }
        if (msg == BM_SETCHECK) {
            handled = true;
            // Only BST_CHECKED checks the box; any other value, indeterminate included, clears it,
            // and no click handler runs.
            checked = wp == BST_CHECKED;
            invalidate();
        }
        return 0;
    }
};

}  // namespace

bool CheckBox::create(HWND parent, int id, const Place& place, const std::string& text, const TextStyle& style) {
    auto* w = new CheckWidget();
    w->style = style;
    return Control::create("check box", parent, id, place, text, w);
}

void CheckBox::set_checked(bool checked) const {
    apply<CheckWidget>(serial_, [checked](CheckWidget& w) {
        // Setting the state from code repaints but does not call the click handler.
        w.checked = checked;
        w.invalidate();
    });
}

bool CheckBox::checked() const {
    return read<CheckWidget, bool>(serial_, [](CheckWidget& w) { return w.checked; }, false);
}

// ---- page container -------------------------------------------------------------------

namespace {

struct PageWidget : Widget {
    COLORREF background = RGB(255, 255, 255);
    void paint(const Canvas& c, int w, int h) override { c.fill(0, 0, w, h, background); }
};

struct PagesWidget : Widget {
    std::vector<HWND> pages;
    int current = 0;
    COLORREF background = RGB(255, 255, 255);
    std::function<void(int)> changed;
    void paint(const Canvas& c, int w, int h) override { c.fill(0, 0, w, h, background); }
    void show(int number) {
        // Numbers outside 1 to the page count are ignored; before the first successful call
        // current is 0.
        if (number < 1 || number > static_cast<int>(pages.size())) return;
        const bool change = number != current;
        current = number;
        for (size_t i = 0; i < pages.size(); ++i)
            if (static_cast<int>(i) + 1 != number) ShowWindow(pages[i], SW_HIDE);
        ShowWindow(pages[number - 1], SW_SHOWNA);
        // The change handler runs only when the page number actually changes, and after the pages
        // are already switched.
        std::function<void(int)> handler = changed;  // the handler may change it
        if (change && handler) handler(number);
    }
    LRESULT message(UINT msg, WPARAM, LPARAM, bool& handled) override {
        handled = false;
        if (msg == detail::messages().get_page && msg) {
            handled = true;
            return current;
        }
        return 0;
    }
};

}  // namespace

bool PageContainer::create(HWND parent, int id, const Place& place, int pages, COLORREF background) {
    auto* w = new PagesWidget();
    // The container and each page fill their whole area, so none of them paints what lies beneath.
    w->opaque = true;
    w->background = background;
    if (!Control::create("pages", parent, id, place, "", w)) return false;
    for (int i = 1; i <= pages; ++i) {
        auto* pw = new PageWidget();
        pw->opaque = true;
        pw->background = background;
        // Pages are made hidden and fill the container; show makes one visible. Their ids are id *
        // 10 + page number, so container 5 has page 3 as 53.
        HWND page = CreateWindowExA(0, detail::kControlClass, "", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                    place.width, place.height, hwnd_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id * 10 + i)),
                                    GetModuleHandleA(nullptr), pw);
        w->pages.push_back(page);
    }
    // With no pages this call is ignored and current stays 0; otherwise page 1 shows, before any
    // change handler can be set.
    w->show(1);
    return true;
}

HWND PageContainer::page(int number) const {
    return read<PagesWidget, HWND>(serial_, [number](PagesWidget& w) {
        // Out-of-range numbers, or a container that is gone, give a null handle.
        return number >= 1 && number <= static_cast<int>(w.pages.size()) ? w.pages[number - 1] : nullptr;
    }, nullptr);
}

void PageContainer::set_current(int number) const {
    apply<PagesWidget>(serial_, [number](PagesWidget& w) { w.show(number); });
}

int PageContainer::current() const {
    return read<PagesWidget, int>(serial_, [](PagesWidget& w) { return w.current; }, 0);
}

void PageContainer::on_change(std::function<void(int)> handler) const {
    apply<PagesWidget>(serial_, [handler](PagesWidget& w) { w.changed = handler; });
}

// ---- skinned frame -----------------------------------------------------------------------

namespace {

struct FrameWidget : Widget {
    PicturePtr header, logo;
    COLORREF body = RGB(255, 255, 255);
    std::function<void(int)> title_button;
    int drag_height = 110;
    void paint(const Canvas& c, int w, int h) override {
        c.fill(0, 0, w, h, body);
        // The header is drawn at its own size from the top-left corner, not stretched to the
        // frame.
        if (header) c.picture(header, 0, 0, 0, header->width(), header->height());
        int x = 16;
        if (logo) {
            c.picture(logo, 0, 16, 12, 24, 24);
            x = 48;
        }
        TextStyle s = style;
        // The caption sits in a strip 32 high at y 8, starting at 16, or at 48 to clear the
        // 24-pixel logo, and spans half the frame's width.
        c.text(text(), x, 8, w / 2, 32, s, text_color, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    LRESULT message(UINT msg, WPARAM, LPARAM lp, bool& handled) override {
        handled = false;
        if (msg == WM_NCHITTEST) {
            POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            ScreenToClient(hwnd, &pt);
            // Points above the drag height report HTTRANSPARENT so the hit test passes to the
            // window beneath; lower points go on to default handling.
            if (pt.y < drag_height) {
                handled = true;
                return HTTRANSPARENT;
            }
        }
        return 0;
    }
};

}  // namespace

bool SkinFrame::create(HWND parent, int id, const Place& place, PicturePtr header, const std::string& caption,
                       PicturePtr logo, const ButtonLook& minimise, const ButtonLook& close, COLORREF body) {
    auto* w = new FrameWidget();
    w->opaque = true;
    w->header = header;
    w->logo = logo;
    w->body = body;
    w->text_color = RGB(255, 255, 255);
    w->style.height = 16;
    w->style.bold = true;
    if (!Control::create("frame", parent, id, place, caption, w)) return false;
    // The frame's header (above its drag height) moves the window.
    detail::set_drag_height(parent, place.y + w->drag_height);
    // The click handlers capture the serial, not the widget, and look the frame up on each click
    // so a destroyed frame is simply skipped.
    const uint64_t serial = serial_;
    PictureButton buttons[2];
    const ButtonLook* looks[2] = {&minimise, &close};
    for (int i = 0; i < 2; ++i) {
        const int number = i + 1;
        // Buttons are 30 wide with 4 pixels between them and 12 from the right edge: in an
        // 800-wide frame minimise sits at 724 and close at 758.
        const int x = place.width - 12 - 30 * (2 - i) - 4 * (1 - i);
        buttons[i].create(hwnd_, title_button_id(id, number), Place{x, 8, 30, 30}, *looks[i]);
        buttons[i].on_click([serial, number]() {
            auto* fw = dynamic_cast<FrameWidget*>(detail::find_widget(serial));
            if (!fw) return;
            std::function<void(int)> handler = fw->title_button;
            // The top window is found before the user handler runs, and is checked again with
            // IsWindow before closing, since the handler may destroy it.
            HWND top = GetAncestor(fw->hwnd, GA_ROOT);
            if (handler) handler(number);
            // The close button asks the window to close; its close request decides.
            if (number == 2 && IsWindow(top)) PostMessageA(top, WM_CLOSE, 0, 0);
        });
    }
    return true;
}

// Receives 1 for minimise or 2 for close; the frame does nothing else for minimise.
void SkinFrame::on_title_button(std::function<void(int)> handler) const {
    apply<FrameWidget>(serial_, [handler](FrameWidget& w) { w.title_button = handler; });
}

}  // namespace ui
