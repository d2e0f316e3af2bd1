#!/usr/bin/python3
"""Draws the program's own pictures into assets/pictures/.

The pictures are committed; run this again after changing it:
    assets/draw-assets.py
It needs Pillow, the DejaVu fonts and WenQuanYi Micro Hei (Debian:
python3-pil fonts-dejavu-core fonts-wqy-microhei).
"""

import math
import os

from PIL import Image, ImageDraw, ImageFilter, ImageFont

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures")
LATIN_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
CJK = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

BLUE = (0, 136, 255)
DEEP = (18, 32, 74)
VIOLET = (112, 56, 200)
PINK = (255, 72, 128)
GREY = (120, 120, 120)
BAR = (236, 236, 236)

# Supersampling keeps the small pictures' edges smooth.
SS = 4


def font(path, size):
    return ImageFont.truetype(path, size)


def downsample(img, size):
    return img.resize(size, Image.LANCZOS)


def gradient(size, top, bottom, horizontal=False):
    w, h = size
    img = Image.new("RGB", size)
    px = img.load()
    for y in range(h):
        for x in range(w):
            t = (x / max(w - 1, 1)) if horizontal else (y / max(h - 1, 1))
            px[x, y] = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
    return img


def play_badge(size):
    """Rounded square in brand blue with a white play triangle."""
    s = size * SS
    badge = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    fill = gradient((s, s), (40, 160, 255), (0, 110, 230)).convert("RGBA")
    mask = Image.new("L", (s, s), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, s - 1, s - 1], radius=s // 4, fill=255)
    badge.paste(fill, (0, 0), mask)
    d = ImageDraw.Draw(badge)
    cx, cy, r = s * 0.54, s * 0.5, s * 0.26
    d.polygon([(cx - r * 0.8, cy - r), (cx - r * 0.8, cy + r), (cx + r, cy)], fill=(255, 255, 255, 255))
    return badge


def logo(k=1):
    w, h = 125, 35
    img = Image.new("RGBA", (w * SS, h * SS), (255, 255, 255, 0))
    badge = play_badge(27)
    img.paste(badge, (2 * SS, 4 * SS), badge)
    d = ImageDraw.Draw(img)
    f = font(LATIN_BOLD, 17 * SS)
    d.text((33 * SS, 7 * SS), "Rivano", font=f, fill=(40, 44, 52, 255))
    tw = d.textlength("Rivano", font=f)
    d.text((33 * SS + tw, 7 * SS), "TV", font=f, fill=BLUE + (255,))
    return downsample(img, (w * k, h * k))


def home_icon(k=1):
    s = 46 * SS
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    c = GREY + (255,)
    d.polygon([(s * 0.5, s * 0.16), (s * 0.12, s * 0.5), (s * 0.88, s * 0.5)], fill=c)
    d.rectangle([s * 0.22, s * 0.48, s * 0.78, s * 0.84], fill=c)
    d.rectangle([s * 0.43, s * 0.62, s * 0.57, s * 0.84], fill=(0, 0, 0, 0))
    return downsample(img, (46 * k, 46 * k))


def search_icon(k=1):
    s = 42 * SS
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    c = GREY + (255,)
    r = s * 0.24
    cx, cy = s * 0.43, s * 0.43
    d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=c, width=int(s * 0.08))
    d.line([(cx + r * 0.7, cy + r * 0.7), (s * 0.82, s * 0.82)], fill=c, width=int(s * 0.11))
    return downsample(img, (42 * k, 42 * k))


def player_placeholder(k=1):
    # Drawn at its own size into a 773 x 542 box: the content sits in the
    # visible part, the cut-off right edge is plain background.
    w, h = 891 * k, 510 * k
    img = Image.new("RGB", (w, h), BAR)
    panel = gradient((757 * k, 494 * k), (46, 52, 72), (24, 28, 40)).convert("RGBA")
    mask = Image.new("L", panel.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, panel.size[0] - 1, panel.size[1] - 1], radius=10 * k, fill=255)
    img.paste(panel, (8 * k, 8 * k), mask)
    d = ImageDraw.Draw(img)
    cx, cy = (8 + 757 // 2) * k, (8 + 494 // 2 - 30) * k
    for i in range(3):
        r = (96 - i * 18) * k
        d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=(0, 136, 255), width=3 * k)
    d.ellipse([cx - 52 * k, cy - 52 * k, cx + 52 * k, cy + 52 * k], fill=BLUE)
    d.polygon([(cx - 16 * k, cy - 26 * k), (cx - 16 * k, cy + 26 * k), (cx + 28 * k, cy)], fill=(255, 255, 255))
    f = font(CJK, 26 * k)
    text = "选择右侧的房间，开始观看直播"
    tw = d.textlength(text, font=f)
    d.text((cx - tw / 2, cy + 118 * k), text, font=f, fill=(220, 226, 240))
    f2 = font(LATIN_BOLD, 15 * k)
    sub = "RivanoTV  ·  LIVE"
    tw2 = d.textlength(sub, font=f2)
    d.text((cx - tw2 / 2, cy + 162 * k), sub, font=f2, fill=(120, 150, 200))
    return img


def preview_placeholder(k=1):
    s = 100 * SS
    img = Image.new("RGB", (s, s), (246, 247, 250))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([s * 0.18, s * 0.24, s * 0.82, s * 0.76], radius=s * 0.05, outline=(190, 196, 208), width=3 * SS)
    d.ellipse([s * 0.58, s * 0.32, s * 0.7, s * 0.44], fill=(190, 196, 208))
    d.polygon([(s * 0.24, s * 0.7), (s * 0.42, s * 0.44), (s * 0.56, s * 0.62), (s * 0.64, s * 0.54), (s * 0.76, s * 0.7)],
              fill=(190, 196, 208))
    return downsample(img, (100 * k, 100 * k))


def splash_frames(k=1):
    w, h = 536 * k, 300 * k
    base = gradient((w, h), DEEP, VIOLET, horizontal=True)
    glow = Image.new("RGB", (w, h), (0, 0, 0))
    ImageDraw.Draw(glow).ellipse([300 * k, -120 * k, 700 * k, 280 * k], fill=(255, 72, 128))
    glow = glow.filter(ImageFilter.GaussianBlur(90 * k))
    base = Image.blend(base, Image.composite(glow, base, Image.new("L", (w, h), 90)), 0.6)
    title = font(LATIN_BOLD, 52 * k)
    tagline = font(CJK, 20 * k)
    badge = play_badge(72 * k).resize((72 * k, 72 * k), Image.LANCZOS)
    frames = []
    for i in range(15):
        img = base.copy().convert("RGBA")
        d = ImageDraw.Draw(img)
        phase = i / 15 * 2 * math.pi
        # Pulsing rings around the play badge.
        cx, cy = 104 * k, 132 * k
        for ring in range(3):
            t = ((i / 15) + ring / 3) % 1.0
            r = (38 + t * 44) * k
            a = int(170 * (1 - t))
            d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=(120, 200, 255, a), width=3 * k)
        img.alpha_composite(badge, (cx - 36 * k, cy - 36 * k))
        d.text((170 * k, 92 * k), "Rivano", font=title, fill=(255, 255, 255, 255))
        tw = d.textlength("Rivano", font=title)
        d.text((170 * k + tw, 92 * k), "TV", font=title, fill=(90, 190, 255, 255))
        d.text((172 * k, 160 * k), "直播 · 游戏 · 娱乐 · 尽在掌握", font=tagline, fill=(225, 225, 245, 255))
        # An equaliser that moves with the frames.
        for b in range(24):
            hgt = (10 + 26 * (0.5 + 0.5 * math.sin(phase * 2 + b * 0.7)) * (0.6 + 0.4 * math.sin(b * 1.3))) * k
            x = (172 + b * 13) * k
            d.rounded_rectangle([x, 250 * k - hgt, x + 7 * k, 250 * k], radius=3 * k, fill=(255, 255, 255, 150))
        # A loading bar that runs along the bottom edge.
        d.rectangle([0, 292 * k, w, h], fill=(20, 24, 50, 255))
        px = int((i + 1) / 15 * w)
        d.rectangle([0, 293 * k, px, h], fill=BLUE + (255,))
        frames.append(img.convert("RGB"))
    return frames


def app_icon(size):
    """The launcher icon: the logo's play badge on its own."""
    return play_badge(size).resize((size, size), Image.LANCZOS)


def save_gif(frames, path):
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=100, loop=0, optimize=False)


def main():
    os.makedirs(OUT, exist_ok=True)
    # Every picture at its design size and at twice that for scaled screens
    # (Qt picks the @2x file where the device pixel ratio is 2).
    for scale, suffix in ((1, ""), (2, "@2x")):
        logo(scale).save(os.path.join(OUT, f"logo{suffix}.png"))
        home_icon(scale).save(os.path.join(OUT, f"home{suffix}.png"))
        search_icon(scale).save(os.path.join(OUT, f"search{suffix}.png"))
        player_placeholder(scale).save(os.path.join(OUT, f"player-placeholder{suffix}.png"))
        preview_placeholder(scale).save(os.path.join(OUT, f"preview-placeholder{suffix}.png"))
        save_gif(splash_frames(scale), os.path.join(OUT, f"splash{suffix}.gif"))
    icons = os.path.join(os.path.dirname(OUT), "icons", "hicolor")
    for size in (16, 24, 32, 48, 64, 128, 256, 512):
        folder = os.path.join(icons, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        app_icon(size).save(os.path.join(folder, "tv.rivano.RivanoTV.png"))


if __name__ == "__main__":
    main()
