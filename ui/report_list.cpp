// The report list: picture cells from an image group, two-line text cells with
// their own styles per line, button cells with a borrowed button look; scrolled by
// the mouse wheel one row at a time.
#include <map>

#include "ui/geometry.h"
#include "ui/kit_internal.h"

namespace ui {

using detail::apply;
using detail::Canvas;
using detail::read;
using detail::Widget;

namespace {

// One per row and column; picture is an image group index, with 0 meaning none.
struct Cell {
    std::string title, extra;
    int picture = 0;
    ColumnStyle style;  // a copy of the column's style (re-applied on request)
};

// Rows and columns are numbered from 1 in every call, so cell (r, c) lives at rows[r-1][c-1];
// insert_column and add_row keep one cell per column in every row.
struct ListWidget : Widget {
    std::vector<ColumnStyle> columns;
    std::vector<std::vector<Cell>> rows;
    const ImageGroup* group = nullptr;
    // Caches each picture index's decode, null results included, until set_image_group clears it.
    std::map<int, PicturePtr> decoded;
    // Replaced by the row height given to create.
    int row_height = 62;
    // 1-based number of the row drawn at the top.
    int first_row = 1;
    // Cell under the mouse; row 0 means none.
    ListGeometry::Cell hot;
    std::function<void(int, int)> cell_click;

    // Built fresh on every call from the current widths, row count, scroll position and client
    // height, so it never lags behind the state.
    ListGeometry geometry() const {
        ListGeometry g;
        for (const ColumnStyle& c : columns) g.column_widths.push_back(c.width);
        g.row_height = row_height;
        g.row_count = static_cast<int>(rows.size());
        g.first_row = first_row;
        RECT rc;
        GetClientRect(hwnd, &rc);
        g.height = rc.bottom;
        return g;
    }

    PicturePtr picture(int index) {
        auto it = decoded.find(index);
        if (it != decoded.end()) return it->second;
        // A missing group or failed decode is cached too, so it is not tried again on every paint.
        PicturePtr p = group ? Picture::decode(group->picture(index)) : nullptr;
        decoded[index] = p;
        return p;
    }

    // Clamps first_row into 1..last_first_row, the lower bound applied last so an empty list still
    // ends at 1.
    void keep_in_range() {
        const int last = geometry().last_first_row();
        if (first_row > last) first_row = last;
        if (first_row < 1) first_row = 1;
    }

    void paint(const Canvas& c, int w, int h) override {
        c.fill(0, 0, w, h, RGB(255, 255, 255));
        const ListGeometry g = geometry();
        // Two extra rows cover partly shown rows: with h 200 and rows 62 high, 5 rows are tried,
        // and the loop stops past the last row.
        const int visible = h / row_height + 2;
        for (int i = 0; i < visible; ++i) {
            const int row = first_row + i;
            if (row > static_cast<int>(rows.size())) break;
            const int y = i * row_height;
            if (hot.row == row) c.fill(0, y, w, row_height, RGB(245, 249, 255));
            c.fill(12, y + row_height - 1, w - 24, 1, RGB(234, 238, 243));
            for (size_t col = 0; col < columns.size(); ++col) {
                const int x = g.column_left(static_cast<int>(col) + 1);
                const int cw = columns[col].width;
                // col is 0-based here, while paint_cell and the hot cell use col + 1.
                const Cell& cell = rows[row - 1][col];
                paint_cell(c, cell, row, static_cast<int>(col) + 1, x, y, cw, row_height);
            }
        }
        // A thin scroll indicator when the rows do not fit.
        if (static_cast<int>(rows.size()) > g.rows_per_page()) {
            const int total = static_cast<int>(rows.size());
            // Thumb height is the visible share of h: 300 * 5 / 20 gives 75; top goes from 0 to h
            // - thumb as first_row goes from 1 to last_first_row.
            const int thumb = h * g.rows_per_page() / total;
            // max(1, ...) keeps the divisor from reaching 0 when last_first_row is 1.
            const int top = (h - thumb) * (first_row - 1) / std::max(1, g.last_first_row() - 1);
            c.round_fill(w - 6, 0, 4, h, 2, RGB(236, 240, 245));
            // The thumb is drawn at least 20 pixels tall.
            c.round_fill(w - 6, top, 4, thumb < 20 ? 20 : thumb, 2, RGB(176, 190, 206));
        }
    }

    void paint_cell(const Canvas& c, const Cell& cell, int row, int col, int x, int y, int w, int h) {
        // The cell's own style copy is used, so a column restyled after its rows exist shows only
        // after apply_column_style.
        const ColumnStyle& s = cell.style;
        switch (s.kind) {
            case ColumnKind::picture: {
                PicturePtr p = cell.picture ? picture(cell.picture) : nullptr;
                if (!p) return;
                // A zero width or height in the style means the picture's own size; the picture is
                // centred in the cell.
                const int pw = s.picture_width ? s.picture_width : p->width();
                const int ph = s.picture_height ? s.picture_height : p->height();
                c.picture(p, 0, x + (w - pw) / 2, y + (h - ph) / 2, pw, ph);
                return;
            }
            case ColumnKind::text: {
                // Without extra text the title is centred in one line; otherwise the title sits at
                // the bottom of the upper half and the extra at the top of the lower half.
                if (cell.extra.empty()) {
                    c.text(cell.title, x + 4, y, w - 8, h, s.title_style, s.title_color,
                           DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
                    return;
                }
                c.text(cell.title, x + 4, y + 6, w - 8, h / 2 - 4, s.title_style, s.title_color,
                       DT_LEFT | DT_BOTTOM | DT_SINGLELINE | DT_END_ELLIPSIS);
                c.text(cell.extra, x + 4, y + h / 2 + 2, w - 8, h / 2 - 8, s.extra_style, s.extra_color,
                       DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS);
                return;
            }
            case ColumnKind::button: {
                if (cell.title.empty()) return;
                const ButtonLook& look = s.button_look;
                const bool hot_cell = hot.row == row && hot.column == col;
                // The down look needs the hot cell pressed and a down picture; otherwise hover
                // when hot and present, else normal.
                PicturePtr p = (hot_cell && pressed && look.down) ? look.down : (hot_cell && look.hover) ? look.hover : look.normal;
                // Without a picture an 89 x 33 rounded fill is drawn; the width is capped at the
                // cell width less 8.
                int bw = p ? p->width() : 89, bh = p ? p->height() : 33;
                if (bw > w - 8) bw = w - 8;
                const int bx = x + (w - bw) / 2, by = y + (h - bh) / 2;
                if (p) c.picture(p, 0, bx, by, bw, bh);
                else c.round_fill(bx, by, bw, bh, look.radius, look.fill);
                c.text(cell.title, bx, by, bw, bh, s.title_style, s.title_color, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                return;
            }
        }
    }

    void fire_cell(int row, int col) {
        if (row < 1 || row > static_cast<int>(rows.size()) || col < 1 || col > static_cast<int>(columns.size()))
            return;
        // The handler is copied first, so it can replace cell_click while it runs without
        // destroying the function being called.
        std::function<void(int, int)> handler = cell_click;
        if (handler) handler(row, col);
    }

    bool clickable() const override { return true; }

    LRESULT message(UINT msg, WPARAM wp, LPARAM lp, bool& handled) override {
        const detail::Messages& m = detail::messages();
        // Set up front and cleared only at the end for messages not handled here.
        handled = true;
        if (msg == WM_MOUSEMOVE) {
            if (!hover) {
                hover = true;
                // TME_LEAVE asks for a single WM_MOUSELEAVE; hover stops it from being asked again
                // until that message arrives.
                TRACKMOUSEEVENT t = {sizeof t, TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&t);
            }
            // Coordinates go through short so positions left of or above the client area stay
            // negative.
            ListGeometry::Cell c = geometry().hit(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
            // Repaints only when the hot cell changes.
            if (c.row != hot.row || c.column != hot.column) {
                hot = c;
                invalidate();
            }
            return 0;
        }
        if (msg == WM_MOUSELEAVE) {
            hover = false;
            hot = ListGeometry::Cell();
            invalidate();
            return 0;
        }
        if (msg == WM_SETCURSOR) {
            const ListGeometry::Cell c = hot;
            // The hand shows only over a button cell with a title, the only button cells
            // paint_cell draws.
            const bool on_button = c.row && columns[c.column - 1].kind == ColumnKind::button &&
                                   !rows[c.row - 1][c.column - 1].title.empty();
            SetCursor(LoadCursor(nullptr, on_button ? IDC_HAND : IDC_ARROW));
            return TRUE;
        }
        if (msg == WM_LBUTTONDOWN) {
            pressed = true;
            SetFocus(hwnd);
            // Capture lets the button release arrive even outside the list.
            SetCapture(hwnd);
            invalidate();
            return 0;
        }
        if (msg == WM_LBUTTONUP) {
            if (!pressed) return 0;
            pressed = false;
            ReleaseCapture();
            invalidate();
            // The click goes to the cell under the release, not the press; a release on no cell
            // fires nothing.
            ListGeometry::Cell c = geometry().hit(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
            if (c.row) fire_cell(c.row, c.column);
            return 0;
        }
        if (msg == WM_MOUSEWHEEL) {
            // One row per notch, wheel forward scrolling up: a delta of 240 gives 2 notches and
            // scrolled(-2); deltas under WHEEL_DELTA give 0 and leave the view as is.
            const int notches = static_cast<short>(HIWORD(wp)) / WHEEL_DELTA;
            const int next = geometry().scrolled(-notches);
            if (next != first_row) {
                first_row = next;
                invalidate();
            }
            return 0;
        }
        // The && msg test keeps a message id of 0 from ever matching.
        if (msg == m.get_row_count && msg) return static_cast<LRESULT>(rows.size());
        if (msg == m.get_column_count && msg) return static_cast<LRESULT>(columns.size());
        if (msg == m.get_first_visible_row && msg) return first_row;
        if (msg == m.click_cell && msg) {
            fire_cell(static_cast<int>(wire::cell_row(wp)), static_cast<int>(wire::cell_column(wp)));
            return 0;
        }
        if (msg == m.get_cell_text && msg) {
            const int row = static_cast<int>(wire::cell_row(wp)), col = static_cast<int>(wire::cell_column(wp));
            if (row < 1 || row > static_cast<int>(rows.size()) || col < 1 || col > static_cast<int>(columns.size()))
                return -1;
            const Cell& cell = rows[row - 1][col - 1];
            std::string t = wire::cell_part(wp) == wire::extra ? cell.extra : cell.title;
            // Text is cut to kCellBufferSize - 1 characters, leaving room for the terminator.
            if (t.size() >= static_cast<size_t>(wire::kCellBufferSize)) t.resize(wire::kCellBufferSize - 1);
            // The caller's buffer lies in this process (allocated there by the caller).
            char* out = reinterpret_cast<char*>(lp);
            if (IsBadWritePtr(out, t.size() + 1)) return -1;
            memcpy(out, t.c_str(), t.size() + 1);
            // The length copied, or -1 for a bad cell or buffer.
            return static_cast<LRESULT>(t.size());
        }
        handled = false;
        return 0;
    }
};

}  // namespace

bool ReportList::create(HWND parent, int id, const Place& place, int row_height) {
    auto* w = new ListWidget();
    w->opaque = true;
    w->row_height = row_height;
    return Control::create("report list", parent, id, place, "", w);
}

int ReportList::insert_column(int position, const ColumnStyle& style) const {
    // Goes through serial_, so a control already gone returns the default 0.
    return read<ListWidget, int>(serial_, [position, style](ListWidget& w) {
        int pos = position;
        // A position out of range appends: position 0 with 3 columns becomes 4; each row gets a
        // cell with this style at that place.
        if (pos < 1 || pos > static_cast<int>(w.columns.size()) + 1) pos = static_cast<int>(w.columns.size()) + 1;
        w.columns.insert(w.columns.begin() + (pos - 1), style);
        for (auto& row : w.rows) {
            Cell cell;
            cell.style = style;
            row.insert(row.begin() + (pos - 1), cell);
        }
        w.invalidate();
        return pos;
    }, 0);
}

int ReportList::column_count() const {
    return read<ListWidget, int>(serial_, [](ListWidget& w) { return static_cast<int>(w.columns.size()); }, 0);
}

ColumnStyle ReportList::column(int column) const {
    return read<ListWidget, ColumnStyle>(serial_, [column](ListWidget& w) {
        // An out-of-range column gives a default ColumnStyle.
        return column >= 1 && column <= static_cast<int>(w.columns.size()) ? w.columns[column - 1] : ColumnStyle();
    }, ColumnStyle());
}

int ReportList::add_row() const {
    // New cells copy the columns' current styles; the new row's number is returned.
    return read<ListWidget, int>(serial_, [](ListWidget& w) {
        std::vector<Cell> row;
        for (const ColumnStyle& c : w.columns) {
            Cell cell;
            cell.style = c;
            row.push_back(cell);
        }
        w.rows.push_back(row);
        w.invalidate();
        return static_cast<int>(w.rows.size());
    }, 0);
}

void ReportList::delete_row(int row) const {
    apply<ListWidget>(serial_, [row](ListWidget& w) {
        if (row < 1 || row > static_cast<int>(w.rows.size())) return;
        w.rows.erase(w.rows.begin() + (row - 1));
        // Keeps the view from staying scrolled past the last row after deleting near the end.
        w.keep_in_range();
        w.invalidate();
    });
}

void ReportList::delete_all_rows() const {
    apply<ListWidget>(serial_, [](ListWidget& w) {
        w.rows.clear();
        w.first_row = 1;
        w.invalidate();
    });
}

int ReportList::row_count() const {
    return read<ListWidget, int>(serial_, [](ListWidget& w) { return static_cast<int>(w.rows.size()); }, 0);
}

void ReportList::set_cell_text(int row, int column, const std::string& title, const std::string& extra) const {
    apply<ListWidget>(serial_, [row, column, title, extra](ListWidget& w) {
        if (row < 1 || row > static_cast<int>(w.rows.size()) || column < 1 || column > static_cast<int>(w.columns.size()))
            return;
        w.rows[row - 1][column - 1].title = title;
        w.rows[row - 1][column - 1].extra = extra;
        w.invalidate();
    });
}

std::string ReportList::cell_text(int row, int column) const {
    return read<ListWidget, std::string>(serial_, [row, column](ListWidget& w) {
        if (row < 1 || row > static_cast<int>(w.rows.size()) || column < 1 || column > static_cast<int>(w.columns.size()))
            return std::string();
        // Only the title; the second line is read through cell_extra.
        return w.rows[row - 1][column - 1].title;
    }, std::string());
}

std::string ReportList::cell_extra(int row, int column) const {
    return read<ListWidget, std::string>(serial_, [row, column](ListWidget& w) {
        if (row < 1 || row > static_cast<int>(w.rows.size()) || column < 1 || column > static_cast<int>(w.columns.size()))
            return std::string();
        return w.rows[row - 1][column - 1].extra;
    }, std::string());
}

void ReportList::set_cell_picture(int row, int column, int index) const {
    apply<ListWidget>(serial_, [row, column, index](ListWidget& w) {
        if (row < 1 || row > static_cast<int>(w.rows.size()) || column < 1 || column > static_cast<int>(w.columns.size()))
            return;
        // The index is not checked here; 0 leaves the cell without a picture.
        w.rows[row - 1][column - 1].picture = index;
        w.invalidate();
    });
}

void ReportList::apply_column_style(int column) const {
    apply<ListWidget>(serial_, [column](ListWidget& w) {
        if (column < 1 || column > static_cast<int>(w.columns.size())) return;
        // Overwrites each row's copy of the style with the column's current one.
        for (auto& row : w.rows) row[column - 1].style = w.columns[column - 1];
        w.invalidate();
    });
}

void ReportList::set_image_group(const ImageGroup* group) const {
    apply<ListWidget>(serial_, [group](ListWidget& w) {
        // Only the pointer is kept, so the group must outlive its use here; the cache is cleared
        // so indices decode from the new group.
        w.group = group;
        w.decoded.clear();
        w.invalidate();
    });
}

void ReportList::on_cell_click(std::function<void(int, int)> handler) const {
    apply<ListWidget>(serial_, [handler](ListWidget& w) { w.cell_click = handler; });
}

int ReportList::first_visible_row() const {
    return read<ListWidget, int>(serial_, [](ListWidget& w) { return w.first_row; }, 0);
}

void ReportList::scroll_rows(int rows) const {
    apply<ListWidget>(serial_, [rows](ListWidget& w) {
        // Takes the same row count as the wheel handler, which passes minus the notch count.
        w.first_row = w.geometry().scrolled(rows);
        w.invalidate();
    });
}

}  // namespace ui
