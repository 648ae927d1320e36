// Plain computations of the UI kit's controls and pictures.
#include "ui/geometry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ui {

namespace {

uint32_t big_endian32(const unsigned char* p) {
    // p[0] is widened before the 24-bit shift, because a byte promoted to int and shifted into the
    // sign bit would overflow.
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

uint32_t little_endian32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool picture_header_size(const std::string& bytes, int& width, int& height) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    uint32_t w = 0, h = 0;
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // PNG: an 8-byte signature, then the first chunk's 4-byte length and its type at 12, which
    // must be IHDR; width and height follow at 16 and 20, big endian.
    if (bytes.size() >= 24 && memcmp(b, kPng, sizeof kPng) == 0 && memcmp(b + 12, "IHDR", 4) == 0) {
        w = big_endian32(b + 16);
        h = big_endian32(b + 20);
    } else if (bytes.size() >= 26 && b[0] == 'B' && b[1] == 'M' && little_endian32(b + 14) >= 40) {
        w = little_endian32(b + 18);
        h = little_endian32(b + 22);
        // A negative height marks top-down rows: 0xFFFFFF9C (-100) becomes 100.
        if (static_cast<int32_t>(h) < 0) h = 0u - h;  // rows stored top down
    } else {
        return false;
    }
    // Sizes of 0 or above 32767 are refused, so the int casts below never see a value out of
    // range.
    if (w == 0 || h == 0 || w > 0x7FFF || h > 0x7FFF) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

int progress_fill_width(int position, int width) {
    if (width <= 0 || position <= 0) return 0;
    if (position >= 100) return width;
    // The product is taken in long long so large widths cannot overflow; 250 pixels at 37 gives
    // 9250 / 100 = 92, truncated.
    return static_cast<int>(static_cast<long long>(width) * position / 100);
}

ListGeometry::Cell ListGeometry::hit(int x, int y) const {
    Cell cell;
    // A point above, below or left of the list, or a row height of 0, gives the empty cell {0, 0}.
    if (x < 0 || y < 0 || y >= height || row_height <= 0) return cell;
    // Rows count from first_row: y 130 with row_height 60 and first_row 3 gives row 3 + 2 = 5.
    const int row = first_row + y / row_height;
    if (row < 1 || row > row_count) return cell;
    int left = 0;
    for (size_t c = 0; c < column_widths.size(); ++c) {
        // Columns lie side by side from x 0; a point right of the last column leaves both fields
        // 0, even on a valid row.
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
    // At least 1, so a list shorter than one row still scrolls a row at a time.
    return n < 1 ? 1 : n;
}

int ListGeometry::last_first_row() const {
    // With 10 rows and 4 per page this gives 7; with fewer rows than a page it gives 1.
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
    // Sums the widths of columns 1 to c-1: c of 1 or less gives 0, and c past the last column
    // gives the total width.
    for (int i = 1; i < c && i <= static_cast<int>(column_widths.size()); ++i) left += column_widths[i - 1];
    return left;
}

}  // namespace ui
