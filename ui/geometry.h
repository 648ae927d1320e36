// Plain computations of the UI kit's controls (no window code): how full a progress
// bar is drawn, where the rows and cells of a report list lie, and the size a
// picture file's header tells.
#pragma once

#include <string>
#include <vector>

namespace ui {

// The filled width of a progress bar of `width` pixels at `position` (0 to 100; a
// position above 100 shows full, one below 0 empty).
int progress_fill_width(int position, int width);

// The size a PNG or BMP file's header tells; false for other bytes (other kinds,
// or a header that is cut short or tells no size).
bool picture_header_size(const std::string& bytes, int& width, int& height);

// A report list's geometry: fixed row height, columns of given widths, scrolled by
// whole rows.
struct ListGeometry {
    std::vector<int> column_widths;
    int row_height = 60;
    int row_count = 0;
    int first_row = 1;  // the first visible row, from 1
    int height = 0;     // visible height in pixels

    struct Cell {
        int row = 0;     // from 1; 0 when the point is on no row
        int column = 0;  // from 1; 0 when the point is on no column
    };
    // The cell under point (x, y) of the list's client area.
    Cell hit(int x, int y) const;
    // Rows that fit fully into the visible height (at least 1).
    int rows_per_page() const;
    // The largest first row that still fills the page.
    int last_first_row() const;
    // first_row after scrolling `rows` rows down (negative: up), kept in range.
    int scrolled(int rows) const;
    // Left edge of column c (from 1).
    int column_left(int c) const;
};

}  // namespace ui
