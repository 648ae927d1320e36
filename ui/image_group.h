// An image group: pictures of one size, addressed by index from 1.
#pragma once

#include <string>
#include <vector>

class ImageGroup {
public:
    void make(int width, int height) {
        width_ = width;
        height_ = height;
        pictures_.clear();
    }
    // Adds encoded picture bytes; returns the new picture's index (from 1).
    int add(std::string encoded) {
        pictures_.push_back(std::move(encoded));
        return static_cast<int>(pictures_.size());
    }
    void destroy() { make(0, 0); }

    int width() const { return width_; }
    int height() const { return height_; }
    int count() const { return static_cast<int>(pictures_.size()); }
    // The encoded bytes of picture `index` (from 1); empty when there is none.
    const std::string& picture(int index) const {
        static const std::string none;
        return index >= 1 && index <= count() ? pictures_[index - 1] : none;
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::string> pictures_;
};
