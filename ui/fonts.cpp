// Fonts: the face the kit uses for Chinese text on this system, and one GDI font per
// text style, made once and kept.
#include "ui/kit_internal.h"

#include <map>
#include <set>
#include <tuple>

namespace ui {
namespace detail {

namespace {

// Empty until choose_face runs; font_for, warm_face and ui_face read it afterwards.
std::string g_face;

int CALLBACK collect_face(const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM lp) {
    // Returning 1 keeps the enumeration going, and the set keeps one copy of a face listed once
    // per script or style.
    reinterpret_cast<std::set<std::string>*>(lp)->insert(lf->lfFaceName);
    return 1;
}

}  // namespace

void choose_face() {
    std::set<std::string> faces;
    {
        ScreenDc dc(GetDC(nullptr));
        LOGFONTA lf = {};
        // With an empty face name, only the charset filters the enumeration: every family that
        // offers GB2312 is listed.
        lf.lfCharSet = GB2312_CHARSET;
        EnumFontFamiliesExA(dc.get(), &lf, collect_face, reinterpret_cast<LPARAM>(&faces), 0);
    }
    // Tried in this order; the first face that is installed wins.
    static const char* const preferred[] = {"微软雅黑", "Microsoft YaHei", "WenQuanYi Micro Hei", "文泉驿微米黑",
                                            "宋体", "SimSun"};
    for (const char* face : preferred) {
        if (faces.count(face)) {
            g_face = face;
            return;
        }
    }
    // With none of them installed, the set's first name in byte order is used; with no GB2312 face
    // at all, the name SimSun is still set.
    g_face = faces.empty() ? std::string("SimSun") : *faces.begin();
}

namespace {

HFONT make_font(const std::string& face, const TextStyle& style) {
    // A negative height asks for the character height in pixels rather than the cell height, so 14
    // gives -14.
    return CreateFontA(-style.height, 0, 0, 0, style.bold ? FW_BOLD : FW_NORMAL, FALSE, style.underline, FALSE,
                       GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face.c_str());
}

}  // namespace

HFONT font_for(const TextStyle& style) {
    // Created fonts are kept for the program's life and never deleted. The key holds the resolved
    // face, so a style naming g_face and one with an empty face share an entry.
    static std::map<std::tuple<std::string, int, bool, bool>, HFONT> cache;
    const std::string& face = style.face.empty() ? g_face : style.face;
    auto key = std::make_tuple(face, style.height, style.bold, style.underline);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    HFONT f = make_font(face, style);
    cache[key] = f;
    return f;
}

// Draws a short Chinese sample into a throwaway 64 by 32 DIB, so the face's glyphs are loaded here
// rather than at a control's first drawing.
void warm_face() {
    TextStyle style;
    style.height = 15;
    GdiObject<HFONT> font(make_font(g_face, style));
    MemoryDc dc(CreateCompatibleDC(nullptr));
    void* bits = nullptr;
    GdiObject<HBITMAP> dib(create_argb_dib(64, 32, &bits));
    // When the font, DC or DIB could not be made, nothing is drawn.
    if (!font || !dc || !dib) return;
    HGDIOBJ old_bitmap = SelectObject(dc.get(), dib.get());
    HGDIOBJ old_font = SelectObject(dc.get(), font.get());
    RECT r{0, 0, 64, 32};
    DrawTextA(dc.get(), "中文", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
    // The old objects are selected back before the DC and the DIB go, because GDI objects should
    // not be deleted while still selected.
    SelectObject(dc.get(), old_font);
    SelectObject(dc.get(), old_bitmap);
}

}  // namespace detail

const std::string& ui_face() { return detail::g_face; }

}  // namespace ui
