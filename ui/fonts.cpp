// Fonts: the face the kit uses for Chinese text on this system, and one GDI font per
// text style, made once and kept.
#include "ui/kit_internal.h"

#include <map>
#include <set>
#include <tuple>

namespace ui {
namespace detail {

namespace {

std::string g_face;

int CALLBACK collect_face(const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM lp) {
    reinterpret_cast<std::set<std::string>*>(lp)->insert(lf->lfFaceName);
    return 1;
}

}  // namespace

void choose_face() {
    std::set<std::string> faces;
    {
        ScreenDc dc(GetDC(nullptr));
        LOGFONTA lf = {};
        lf.lfCharSet = GB2312_CHARSET;
        EnumFontFamiliesExA(dc.get(), &lf, collect_face, reinterpret_cast<LPARAM>(&faces), 0);
    }
    static const char* const preferred[] = {"微软雅黑", "Microsoft YaHei", "WenQuanYi Micro Hei", "文泉驿微米黑",
                                            "宋体", "SimSun"};
    for (const char* face : preferred) {
        if (faces.count(face)) {
            g_face = face;
            return;
        }
    }
    g_face = faces.empty() ? std::string("SimSun") : *faces.begin();
}

HFONT font_for(const TextStyle& style) {
    static std::map<std::tuple<std::string, int, bool, bool>, HFONT> cache;
    const std::string& face = style.face.empty() ? g_face : style.face;
    auto key = std::make_tuple(face, style.height, style.bold, style.underline);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    HFONT f = CreateFontA(-style.height, 0, 0, 0, style.bold ? FW_BOLD : FW_NORMAL, FALSE, style.underline, FALSE,
                          GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    cache[key] = f;
    return f;
}

}  // namespace detail

const std::string& ui_face() { return detail::g_face; }

}  // namespace ui
