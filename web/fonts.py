#!/usr/bin/python3
"""Cuts the asset pack's system fonts down to the characters the browser build can show.

    web/fonts.py PACK_FONTS_DIR OUT_DIR SOURCE_DIR...

The desktop reads the whole DejaVu Sans and IPAGothic files; a first visit of the page would fetch
them too (7.4 MiB). What the game shows is its own texts (every character in the string literals and
tables under SOURCE_DIR) and players' names from the ranking: Latin letters and punctuation, kana and
the common kanji (JIS X 0208 level 1, the kanji of nearly all names). DejaVu keeps the Latin, Greek and
symbol ranges; IPAGothic, the fallback for what DejaVu lacks, keeps the Japanese ones. Outlines,
metrics and hinting stay as they are, so the kept glyphs draw exactly as on the desktop. Writes the
cut files under their own names into OUT_DIR and prints what it kept.
"""
import os
import sys

from fontTools import subset


def source_characters(dirs):
    chars = set()
    for top in dirs:
        for root, _, files in os.walk(top):
            for name in files:
                if name.endswith(('.cpp', '.h', '.tsv')):
                    with open(os.path.join(root, name), encoding='utf-8', errors='ignore') as f:
                        chars.update(ord(c) for c in f.read() if ord(c) >= 0x80)
    return chars


def jis_level1_kanji():
    kanji = set()
    for row in range(16, 48):  # rows 16-47 of JIS X 0208: the first level
        for cell in range(1, 95):
            try:
                kanji.add(ord(bytes([0xA0 + row, 0xA0 + cell]).decode('euc_jp')))
            except UnicodeDecodeError:
                pass
    return kanji


def ranges(*spans):
    out = set()
    for lo, hi in spans:
        out.update(range(lo, hi + 1))
    return out


LATIN = ranges((0x20, 0x7E), (0xA0, 0x24F), (0x370, 0x3FF), (0x2000, 0x206F), (0x20A0, 0x20BF),
               (0x2100, 0x214F), (0x2190, 0x21FF), (0x2200, 0x22FF), (0x25A0, 0x25FF), (0x2600, 0x26FF))
JAPANESE = ranges((0x20, 0x7E), (0xA0, 0xFF), (0x3000, 0x303F), (0x3040, 0x309F), (0x30A0, 0x30FF),
                  (0x31F0, 0x31FF), (0xFF00, 0xFFEF), (0x2010, 0x203B), (0x2190, 0x2193), (0x25A0, 0x25CF),
                  (0x2605, 0x2606), (0x266A, 0x266D))


def cut(src, dst, unicodes):
    options = subset.Options()
    options.layout_features = ['*']
    options.name_IDs = ['*']
    options.name_languages = ['*']
    options.notdef_outline = True
    options.glyph_names = False
    options.recalc_bounds = False
    options.recalc_timestamp = False
    font = subset.load_font(src, options)
    sub = subset.Subsetter(options)
    sub.populate(unicodes=sorted(unicodes))
    sub.subset(font)
    subset.save_font(font, dst, options)
    print('web fonts: %s %d -> %d bytes' % (os.path.basename(dst), os.path.getsize(src), os.path.getsize(dst)))


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    pack, out = sys.argv[1], sys.argv[2]
    game = source_characters(sys.argv[3:])
    os.makedirs(out, exist_ok=True)
    for name in sorted(os.listdir(pack)):
        src = os.path.join(pack, name)
        if not name.endswith('.ttf'):
            continue
        if name.startswith('ipag'):
            cut(src, os.path.join(out, name), JAPANESE | jis_level1_kanji() | game)
        else:
            cut(src, os.path.join(out, name), LATIN | game)


if __name__ == '__main__':
    main()
