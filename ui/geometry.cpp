// Plain computations of the UI kit's controls.
#include "ui/geometry.h"

#include <cstddef>

namespace ui {

int progress_fill_width(int position, int width) {
    if (width <= 0 || position <= 0) return 0;
    if (position >= 100) return width;
    return static_cast<int>(static_cast<long long>(width) * position / 100);
}

ListGeometry::Cell ListGeometry::hit(int x, int y) const {
    Cell cell;
    if (x < 0 || y < 0 || y >= height || row_height <= 0) return cell;
    const int row = first_row + y / row_height;
    if (row < 1 || row > row_count) return cell;
    int left = 0;
    for (size_t c = 0; c < column_widths.size(); ++c) {
        if (x >= left && x < left + column_widths[c]) {
            cell.row = row;
            cell.column = static_cast<int>(c) + 1;
            return cell;
        }
        left += column_widths[c];
    }
    return cell;
}

int ListGeometry::rows_per_page() const {
    if (row_height <= 0) return 1;
    const int n = height / row_height;
    return n < 1 ? 1 : n;
}

int ListGeometry::last_first_row() const {
    const int last = row_count - rows_per_page() + 1;
    return last < 1 ? 1 : last;
}

int ListGeometry::scrolled(int rows) const {
    int r = first_row + rows;
    if (r > last_first_row()) r = last_first_row();
    if (r < 1) r = 1;
    return r;
}

int ListGeometry::column_left(int c) const {
    int left = 0;
    for (int i = 1; i < c && i <= static_cast<int>(column_widths.size()); ++i) left += column_widths[i - 1];
    return left;
}

}  // namespace ui
