#!/usr/bin/python3
"""Draws the program's pictures, skins and icons into resources/pictures/.

Run after changing a picture: /usr/bin/python3 scripts/make-pictures.py (needs
python3-pil and fonts-wqy-microhei). The output is committed, so a build needs
neither; the script is deterministic.
"""
import math
import os
from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


def font(size):
    return ImageFont.truetype(FONT, size)

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "pictures")

BLUE_DARK = (22, 102, 196)
BLUE = (30, 136, 229)
BLUE_LIGHT = (62, 164, 228)
GREEN = (46, 170, 92)
RED = (224, 67, 54)
GREY = (170, 178, 189)
WHITE = (255, 255, 255)


def save(img, name, **kw):
    img.save(os.path.join(OUT, name), optimize=True, **kw)


def ss(w, h, scale=4):
    """A supersampled RGBA canvas and a function to bring it down to size."""
    img = Image.new("RGBA", (w * scale, h * scale), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img), scale


def down(img, w, h):
    return img.resize((w, h), Image.LANCZOS)


def gradient(w, h, top, bottom):
    img = Image.new("RGBA", (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        t = y / max(1, h - 1)
        c = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
        d.line([(0, y), (w, y)], fill=c)
    return img


# --- status pictures, 24 x 24 -------------------------------------------------
def status_disc(colour, mark):
    img, d, s = ss(24, 24)
    d.ellipse([1 * s, 1 * s, 23 * s, 23 * s], fill=colour + (255,))
    if mark == "tick":
        d.line([(6.5 * s, 12.5 * s), (10.5 * s, 16.5 * s), (17.5 * s, 8 * s)], fill=WHITE + (255,), width=int(2.6 * s), joint="curve")
    elif mark == "cross":
        d.line([(8 * s, 8 * s), (16 * s, 16 * s)], fill=WHITE + (255,), width=int(2.6 * s))
        d.line([(16 * s, 8 * s), (8 * s, 16 * s)], fill=WHITE + (255,), width=int(2.6 * s))
    elif mark == "dots":
        for cx in (7.5, 12, 16.5):
            d.ellipse([(cx - 1.5) * s, 10.5 * s, (cx + 1.5) * s, 13.5 * s], fill=WHITE + (255,))
    return down(img, 24, 24)


def running_frames():
    frames = []
    for f in range(18):
        img, d, s = ss(24, 24)
        d.ellipse([2 * s, 2 * s, 22 * s, 22 * s], outline=(214, 228, 245, 255), width=int(3 * s))
        start = f * 20
        d.arc([2 * s, 2 * s, 22 * s, 22 * s], start, start + 110, fill=BLUE + (255,), width=int(3 * s))
        frames.append(down(img, 24, 24))
    return frames


def save_gif(frames, name):
    # GIF has one transparent index: put the frames on white-keyed palettes.
    pal_frames = []
    for fr in frames:
        bg = Image.new("RGBA", fr.size, (255, 255, 255, 0))
        comp = Image.alpha_composite(Image.new("RGBA", fr.size, WHITE + (255,)), fr)
        p = comp.convert("RGB").quantize(colors=63, method=Image.MEDIANCUT, dither=Image.NONE)
        pal = p.getpalette()[: 63 * 3] + [0, 0, 0]
        p.putpalette(pal + [0] * (768 - len(pal)))
        alpha = fr.getchannel("A")
        px = p.load()
        for y in range(fr.size[1]):
            for x in range(fr.size[0]):
                if alpha.getpixel((x, y)) < 60:
                    px[x, y] = 63
        pal_frames.append(p)
        del bg
    pal_frames[0].save(os.path.join(OUT, name), save_all=True, append_images=pal_frames[1:], duration=55, loop=0,
                       transparency=63, disposal=2, optimize=False)


# --- list picture, 56 x 53: a monitor with a window logo -----------------------
def list_icon():
    img, d, s = ss(56, 53)
    d.rounded_rectangle([3 * s, 4 * s, 53 * s, 40 * s], radius=4 * s, fill=(44, 62, 80, 255))
    d.rectangle([6 * s, 7 * s, 50 * s, 37 * s], fill=BLUE_LIGHT + (255,))
    d.polygon([(22 * s, 40 * s), (34 * s, 40 * s), (37 * s, 47 * s), (19 * s, 47 * s)], fill=(120, 134, 150, 255))
    d.rounded_rectangle([14 * s, 46 * s, 42 * s, 50 * s], radius=2 * s, fill=(90, 104, 120, 255))
    for i, (x, y) in enumerate([(20, 12), (29, 12), (20, 22), (29, 22)]):
        d.rectangle([x * s, y * s, (x + 7.5) * s, (y + 8) * s], fill=WHITE + (235,))
    return down(img, 56, 53)


# --- tray icon, 32 x 32 --------------------------------------------------------
def app_icon(size):
    img, d, s = ss(size, size)
    k = size / 32
    d.rounded_rectangle([1 * k * s, 1 * k * s, 31 * k * s, 31 * k * s], radius=7 * k * s, fill=BLUE + (255,))
    d.ellipse([7 * k * s, 6 * k * s, 25 * k * s, 24 * k * s], outline=WHITE + (255,), width=int(3.4 * k * s))
    d.line([(19 * k * s, 18 * k * s), (25.5 * k * s, 26 * k * s)], fill=WHITE + (255,), width=int(3.6 * k * s))
    return down(img, size, size)


# --- header of the main window's frame ----------------------------------------
def frame_header():
    w, h = 888, 177
    img = gradient(w, h, (18, 96, 190), (44, 150, 226))
    glow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    g = ImageDraw.Draw(glow)
    for cx, cy, r, a in [(760, 40, 170, 34), (640, 180, 120, 22), (120, 170, 150, 18), (360, -40, 110, 20)]:
        g.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(255, 255, 255, a))
    glow = glow.filter(ImageFilter.GaussianBlur(6))
    img = Image.alpha_composite(img, glow)
    # The bar behind the navigation buttons.
    d = ImageDraw.Draw(img)
    d.rectangle([0, 125, w, 177], fill=(12, 80, 160, 90))
    d.text((300, 44), "装系统，就这么简单", font=font(30), fill=WHITE)
    d.text((302, 88), "一键下载 · 自动安装 · 资料备份", font=font(15), fill=(214, 232, 252))
    return img.convert("RGB")


# --- navigation buttons: normal (clear), hover, selected ----------------------
def nav_skins(w, h):
    normal = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    hover, d, s = ss(w, h)
    d.rounded_rectangle([4 * s, 6 * s, (w - 4) * s, (h - 6) * s], radius=6 * s, fill=(255, 255, 255, 46))
    sel, d2, _ = ss(w, h)
    d2.rounded_rectangle([4 * s, 6 * s, (w - 4) * s, (h + 12) * s], radius=8 * s, fill=(255, 255, 255, 255))
    return normal, down(hover, w, h), down(sel, w, h)


def corner_button():
    img, d, s = ss(53, 60)
    d.ellipse([8 * s, 8 * s, 45 * s, 45 * s], outline=WHITE + (230,), width=int(2.5 * s))
    d.arc([18 * s, 15 * s, 35 * s, 31 * s], 180, 30, fill=WHITE + (255,), width=int(3 * s))
    d.line([(31 * s, 28 * s), (26.5 * s, 32 * s), (26.5 * s, 35 * s)], fill=WHITE + (255,), width=int(3 * s))
    d.ellipse([24.5 * s, 37.5 * s, 28.5 * s, 41.5 * s], fill=WHITE + (255,))
    base = down(img, 53, 60)
    hover = Image.alpha_composite(Image.new("RGBA", (53, 60), (0, 0, 0, 0)), base)
    h2, d3, _ = ss(53, 60)
    d3.ellipse([6 * s, 6 * s, 47 * s, 47 * s], fill=(255, 255, 255, 50))
    hover = Image.alpha_composite(down(h2, 53, 60), base)
    return base, hover


# --- push-button looks (rounded, filled) --------------------------------------
def pill(w, h, colour, radius=None):
    img, d, s = ss(w, h)
    r = radius if radius is not None else h / 2
    d.rounded_rectangle([0, 0, w * s - 1, h * s - 1], radius=r * s, fill=colour + (255,))
    return down(img, w, h)


def shade(c, k):
    return tuple(max(0, min(255, int(v * k))) for v in c)


def button_set(prefix, w, h, colour, radius=None):
    save(pill(w, h, colour, radius), prefix + "_normal.png")
    save(pill(w, h, shade(colour, 1.12), radius), prefix + "_hover.png")
    save(pill(w, h, shade(colour, 0.85), radius), prefix + "_down.png")


# --- title-bar buttons 30 x 30 -------------------------------------------------
def title_buttons():
    for name, draw in (("min", lambda d, s: d.line([(9 * s, 15 * s), (21 * s, 15 * s)], fill=WHITE + (255,), width=2 * s)),
                       ("close", lambda d, s: (d.line([(9.5 * s, 9.5 * s), (20.5 * s, 20.5 * s)], fill=WHITE + (255,), width=2 * s),
                                              d.line([(20.5 * s, 9.5 * s), (9.5 * s, 20.5 * s)], fill=WHITE + (255,), width=2 * s)))):
        img, d, s = ss(30, 30)
        draw(d, s)
        save(down(img, 30, 30), "title_%s.png" % name)
        hov, d2, _ = ss(30, 30)
        d2.rounded_rectangle([1 * s, 1 * s, 29 * s, 29 * s], radius=4 * s,
                             fill=(232, 72, 60, 255) if name == "close" else (255, 255, 255, 60))
        draw(d2, s)
        save(down(hov, 30, 30), "title_%s_hover.png" % name)


# --- home page: a hero picture 880 x 452 --------------------------------------
def home_background():
    w, h = 880, 452
    img = gradient(w, h, (246, 250, 255), (226, 238, 252))
    d = ImageDraw.Draw(img)
    # A large monitor on the right with a progress ring.
    big, bd, s = ss(360, 300, 2)
    bd.rounded_rectangle([10 * s, 10 * s, 350 * s, 230 * s], radius=16 * s, fill=(44, 62, 80, 255))
    bd.rounded_rectangle([22 * s, 22 * s, 338 * s, 218 * s], radius=6 * s, fill=BLUE_LIGHT + (255,))
    bd.polygon([(150 * s, 230 * s), (210 * s, 230 * s), (222 * s, 268 * s), (138 * s, 268 * s)], fill=(120, 134, 150, 255))
    bd.rounded_rectangle([100 * s, 264 * s, 260 * s, 280 * s], radius=6 * s, fill=(90, 104, 120, 255))
    bd.ellipse([130 * s, 60 * s, 230 * s, 160 * s], outline=(255, 255, 255, 90), width=10 * s)
    bd.arc([130 * s, 60 * s, 230 * s, 160 * s], -90, 180, fill=WHITE + (255,), width=10 * s)
    big = down(big, 360, 300)
    for x, y, r, c in [(60, 380, 90, (210, 228, 250)), (820, 420, 60, (214, 232, 252)), (420, 40, 30, (222, 236, 252))]:
        d.ellipse([x - r, y - r, x + r, y + r], fill=c)
    img.alpha_composite(big, (470, 70))
    d = ImageDraw.Draw(img)
    d.text((80, 92), "一键重装系统", font=font(40), fill=(33, 50, 72))
    d.text((82, 154), "检测环境、备份资料、下载系统、自动安装，全程无需值守", font=font(15), fill=(96, 110, 128))
    return img.convert("RGB")


def plain_background(w, h):
    img = Image.new("RGB", (w, h), (250, 252, 255))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([20, 14, w - 21, h - 15], radius=10, fill=WHITE, outline=(222, 230, 240), width=1)
    return img


def strip_header(w, h, accent, title):
    img = gradient(w, h, (238, 245, 253), (250, 252, 255))
    d = ImageDraw.Draw(img)
    d.rectangle([20, 18, 25, h - 18], fill=accent)
    d.text((38, 19), title, font=font(20), fill=(33, 50, 72))
    d.line([(20, h - 1), (w - 20, h - 1)], fill=(222, 230, 240))
    return img.convert("RGB")


# --- tools page tiles, 400 x 190 -----------------------------------------------
TILE_TEXT = {
    "data_backup": ("资料备份", "备份我的文档、收藏夹和桌面"),
    "data_restore": ("资料还原", "把备份的资料放回原处"),
    "system_backup": ("系统备份", "把系统分区备份成镜像"),
    "system_restore": ("系统还原", "用镜像还原系统分区"),
}


def tile(kind, colour):
    w, h = 400, 190
    img = gradient(w, h, shade(colour, 1.08), shade(colour, 0.92))
    mask = Image.new("L", (w * 4, h * 4), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, w * 4 - 1, h * 4 - 1], radius=40, fill=255)
    img.putalpha(mask.resize((w, h), Image.LANCZOS))
    ic, d, s = ss(120, 120, 3)
    wc = WHITE + (255,)
    if kind in ("data_backup", "data_restore"):
        d.rounded_rectangle([14 * s, 30 * s, 106 * s, 100 * s], radius=8 * s, outline=wc, width=6 * s)
        d.line([(14 * s, 46 * s), (106 * s, 46 * s)], fill=wc, width=6 * s)
        d.polygon([(14 * s, 30 * s), (46 * s, 30 * s), (54 * s, 20 * s), (22 * s, 20 * s)], fill=wc)
    else:
        d.rounded_rectangle([20 * s, 18 * s, 100 * s, 102 * s], radius=10 * s, outline=wc, width=6 * s)
        for y in (38, 58):
            d.line([(34 * s, y * s), (86 * s, y * s)], fill=wc, width=6 * s)
        d.ellipse([72 * s, 78 * s, 84 * s, 90 * s], fill=wc)
    # An arrow: up for a backup, down for a restore.
    up = kind.endswith("backup")
    cx, top, bot = 60, 56, 92
    if up:
        d.polygon([(cx * s, top * s), ((cx - 16) * s, (top + 16) * s), ((cx + 16) * s, (top + 16) * s)], fill=wc)
        d.line([(cx * s, (top + 12) * s), (cx * s, bot * s)], fill=wc, width=7 * s)
    else:
        d.polygon([(cx * s, bot * s), ((cx - 16) * s, (bot - 16) * s), ((cx + 16) * s, (bot - 16) * s)], fill=wc)
        d.line([(cx * s, top * s), (cx * s, (bot - 12) * s)], fill=wc, width=7 * s)
    img.alpha_composite(down(ic, 120, 120), (36, 35))
    d = ImageDraw.Draw(img)
    title, sub = TILE_TEXT[kind]
    d.text((182, 58), title, font=font(28), fill=WHITE)
    d.text((184, 106), sub, font=font(14), fill=(255, 255, 255, 230))
    return img


def tile_hover():
    img, d, s = ss(400, 190, 2)
    d.rounded_rectangle([0, 0, 400 * s - 1, 190 * s - 1], radius=10 * s, fill=(255, 255, 255, 40))
    return down(img, 400, 190)


# --- the user-data windows' category icons, 24 x 24, 24-bit BMP ----------------
def category_icon(kind):
    img, d, s = ss(24, 24)
    y = (255, 190, 60) + (255,)
    ink = BLUE_DARK + (255,)
    if kind in ("documents", "favourites"):
        # A folder: its tab, then its body.
        d.rounded_rectangle([2 * s, 4 * s, 11 * s, 9 * s], radius=1.5 * s, fill=shade(y[:3], 0.85) + (255,))
        d.rounded_rectangle([2 * s, 6 * s, 22 * s, 20 * s], radius=2 * s, fill=y)
        if kind == "documents":
            # A person on the folder.
            d.ellipse([9.5 * s, 8.5 * s, 14.5 * s, 13.5 * s], fill=ink)
            d.pieslice([7 * s, 13.5 * s, 17 * s, 23 * s], 180, 360, fill=ink)
        else:
            # A star on the folder.
            cx, cy, ro, ri = 12 * s, 13.5 * s, 5.5 * s, 2.3 * s
            pts = []
            for k in range(10):
                a = -math.pi / 2 + k * math.pi / 5
                r = ro if k % 2 == 0 else ri
                pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
            d.polygon(pts, fill=RED + (255,))
    else:
        # A monitor on its stand.
        d.rounded_rectangle([2 * s, 3 * s, 22 * s, 17 * s], radius=2 * s, fill=(60, 70, 84, 255))
        d.rectangle([4 * s, 5 * s, 20 * s, 15 * s], fill=BLUE_LIGHT + (255,))
        d.rectangle([10 * s, 17 * s, 14 * s, 20 * s], fill=(60, 70, 84, 255))
        d.rounded_rectangle([6 * s, 20 * s, 18 * s, 22 * s], radius=1 * s, fill=(60, 70, 84, 255))
    small = down(img, 24, 24)
    bmp = Image.new("RGB", (24, 24), WHITE)
    bmp.paste(small, (0, 0), small)
    return bmp


def main():
    os.makedirs(OUT, exist_ok=True)
    save(status_disc(GREY, "dots"), "status_pending.png")
    save(status_disc(GREEN, "tick"), "status_passed.png")
    save(status_disc(RED, "cross"), "status_failed.png")
    save_gif(running_frames(), "status_running.gif")
    save(list_icon(), "list_icon.png")
    app_icon(32).save(os.path.join(OUT, "tray.ico"), sizes=[(32, 32)], bitmap_format="bmp")
    app_icon(48).save(os.path.join(OUT, "app.ico"), sizes=[(16, 16), (32, 32), (48, 48)])
    save(app_icon(24), "logo.png")
    save(frame_header(), "frame_header.png")
    n, hv, sel = nav_skins(161, 52)
    save(n, "nav_normal.png"); save(hv, "nav_hover.png"); save(sel, "nav_selected.png")
    n, hv, sel = nav_skins(106, 52)
    save(n, "nav_small_normal.png"); save(hv, "nav_small_hover.png"); save(sel, "nav_small_selected.png")
    c, ch = corner_button()
    save(c, "corner.png"); save(ch, "corner_hover.png")
    title_buttons()
    button_set("start", 220, 64, (255, 140, 26))
    button_set("next", 150, 44, BLUE)
    button_set("button", 89, 33, BLUE, radius=5)
    save(home_background(), "home_background.png")
    save(plain_background(880, 452), "page_background.png")
    save(strip_header(880, 64, BLUE, "选择要安装的系统"), "catalogue_header.png")
    save(strip_header(880, 64, GREEN, "正在下载系统"), "download_header.png")
    for kind, colour in (("data_backup", (38, 150, 230)), ("data_restore", (40, 178, 150)),
                         ("system_backup", (255, 150, 40)), ("system_restore", (232, 90, 90))):
        save(tile(kind, colour), "tile_%s.png" % kind)
    save(tile_hover(), "tile_hover.png")
    for kind in ("documents", "favourites", "desktop"):
        category_icon(kind).save(os.path.join(OUT, "category_%s.bmp" % kind))


if __name__ == "__main__":
    main()
