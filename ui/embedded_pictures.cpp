// The pictures, skins and icons embedded in the program.
#include "ui/embedded_pictures.h"

#include <map>
#include <mutex>

#include "base/embedded.h"

std::string picture_bytes(int id) {
    EmbeddedData d = embedded_resource(id);
    // A resource that is not found gives an empty string, which decode_on_use then receives as its
    // bytes.
    return d.found() ? std::string(static_cast<const char*>(d.data), d.size) : std::string();
}

ui::PicturePtr picture(int id) {
    static std::mutex lock;
    static std::map<int, ui::PicturePtr> cache;
    std::lock_guard<std::mutex> hold(lock);
    auto it = cache.find(id);
    if (it != cache.end()) return it->second;
    // The lock stays held while decode_on_use runs, so two threads asking for the same id get one
    // shared picture.
    ui::PicturePtr p = ui::Picture::decode_on_use(picture_bytes(id));
    // A nullptr result is cached as well, so a missing or undecodable id is never looked up again.
    cache[id] = p;
    return p;
}
