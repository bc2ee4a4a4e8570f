#!/usr/bin/env bash
# Makes the image decoder fixtures with ImageMagick (and a few byte patches in Python for layouts no
# tool writes). Each fixture X has X.rgba beside it: ImageMagick's own decode as raw R, G, B, A bytes,
# top row first. Run from anywhere; rewrites the files in this folder.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Source pictures: 9x7 so rows need padding in every BMP depth; colours and alpha vary per pixel.
python3 - "$tmp" <<'PY'
import sys
w, h = 9, 7
rgba = bytearray()
for y in range(h):
    for x in range(w):
        rgba += bytes([(x * 29 + y * 7) % 256, (y * 37 + x * 3) % 256, (x * y * 11 + 40) % 256, (x * 31 + y * 13) % 256])
def pam(path, data, depth, tupl):
    with open(path, 'wb') as f:
        f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n' % (w, h, depth, tupl))
        f.write(data)
pam(sys.argv[1] + '/src_rgba.pam', rgba, 4, b'RGB_ALPHA')
pam(sys.argv[1] + '/src_rgb.pam', bytes(b for i, b in enumerate(rgba) if i % 4 != 3), 3, b'RGB')
PY
rgb=$tmp/src_rgb.pam
rgba=$tmp/src_rgba.pam

# PNG files carry no creation dates, so that remaking the fixtures changes nothing.
im() { convert -define png:exclude-chunks=date,time "$@"; }
ref() { convert "$1" -depth 8 rgba:"$1.rgba"; }
# fixture NAME FORMAT CONVERT-ARGS...: writes NAME through ImageMagick's FORMAT coder, then its reference.
fixture() { local name=$1 format=$2; shift 2; im "$@" "$format:$name"; ref "$name"; }

# BMP: palette depths, RLE8, 16-bit 5-6-5 bit fields, 24 and 32 bits, OS/2 core header.
fixture bmp_1bit.bmp BMP3 "$rgb" -colors 2 -type Palette
fixture bmp_4bit.bmp BMP3 "$rgb" -colors 12 -type Palette
fixture bmp_8bit.bmp BMP3 "$rgb" -colors 40 -type Palette -compress None
fixture bmp_rle8.bmp BMP3 "$rgb" -colors 40 -type Palette -compress RLE
fixture bmp_565_bitfields.bmp BMP "$rgb" -define bmp:subtype=RGB565
fixture bmp_24bit.bmp BMP3 "$rgb" -type TrueColor
fixture bmp_32bit_bitfields.bmp BMP "$rgba" -type TrueColorAlpha
fixture bmp_core_8bit.bmp BMP2 "$rgb" -colors 40 -type Palette

# BMP layouts ImageMagick does not write, built from the fixtures above: RLE4 (runs and literals),
# uncompressed 16 and 32 bits, 5-5-5 bit fields, 32-bit masks FF000000/00FF0000/0000FF00, and negative height. Their
# references are the source pixels themselves (or, for RLE4, ImageMagick's decode).
python3 - "$rgba" <<'PY'
import struct, sys

def read_pam(path):
    data = open(path, 'rb').read()
    header, pixels = data.split(b'ENDHDR\n', 1)
    fields = dict(line.split(b' ', 1) for line in header.split(b'\n')[1:] if b' ' in line)
    return int(fields[b'WIDTH']), int(fields[b'HEIGHT']), pixels

w, h, rgba = read_pam(sys.argv[1])
px = [rgba[i:i + 4] for i in range(0, len(rgba), 4)]

def bmp(path, bpp, rows_bottom_up, compression=0, masks=None, palette=b'', height=None, colors=0):
    extra = b''.join(struct.pack('<I', m) for m in masks) if masks else b''
    offset = 14 + 40 + len(extra) + len(palette)
    data = b''.join(rows_bottom_up)
    info = struct.pack('<IiiHHIIiiII', 40, w, h if height is None else height, 1, bpp, compression, len(data),
                       2835, 2835, colors, 0)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset) + info + extra + palette + data)

def pad(row):
    return row + b'\0' * (-len(row) % 4)

def write_rgba(path, pixels):
    open(path, 'wb').write(b''.join(pixels))

rows = [px[y * w:(y + 1) * w] for y in range(h)]
# 16 bits, compression 0 (5-5-5): reference widened by shifting, as the format stores it.
bmp('bmp_16bit.bmp', 16, [pad(b''.join(struct.pack('<H', (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3)
                                        for p in row)) for row in reversed(rows)])
write_rgba('bmp_16bit.bmp.rgba', [bytes([p[0] & 0xF8, p[1] & 0xF8, p[2] & 0xF8, 255]) for p in px])
# 16 bits, bit fields 7C00/03E0/001F after a 40-byte header.
bmp('bmp_555_bitfields.bmp', 16, [pad(b''.join(struct.pack('<H', (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3)
                                                for p in row)) for row in reversed(rows)],
    compression=3, masks=[0x7C00, 0x03E0, 0x001F])
write_rgba('bmp_555_bitfields.bmp.rgba', [bytes([p[0] & 0xF8, p[1] & 0xF8, p[2] & 0xF8, 255]) for p in px])
# 32 bits, compression 0: the fourth byte is alpha.
bmp('bmp_32bit.bmp', 32, [b''.join(bytes([p[2], p[1], p[0], p[3]]) for p in row) for row in reversed(rows)])
write_rgba('bmp_32bit.bmp.rgba', px)
# 32 bits, masks FF000000/00FF0000/0000FF00: red, green, blue in bytes 3, 2, 1; opaque.
bmp('bmp_32bit_xbgr.bmp', 32, [b''.join(bytes([p[3], p[2], p[1], p[0]]) for p in row) for row in reversed(rows)],
    compression=3, masks=[0xFF000000, 0x00FF0000, 0x0000FF00])
write_rgba('bmp_32bit_xbgr.bmp.rgba', [bytes([p[0], p[1], p[2], 255]) for p in px])
# Negative height: the 24-bit fixture with its rows stored top-down.
src = open('bmp_24bit.bmp', 'rb').read()
stride = (w * 3 + 3) & ~3
offset = struct.unpack_from('<I', src, 10)[0]
body = [src[offset + r * stride:offset + (r + 1) * stride] for r in range(h)]
flipped = bytearray(src[:offset] + b''.join(reversed(body)))
struct.pack_into('<i', flipped, 22, -h)
open('bmp_24bit_topdown.bmp', 'wb').write(flipped)
open('bmp_24bit_topdown.bmp.rgba', 'wb').write(open('bmp_24bit.bmp.rgba', 'rb').read())

# RLE4 from the 4-bit fixture's indices: pairs of equal indices as runs, the rest as literals.
src = open('bmp_4bit.bmp', 'rb').read()
offset = struct.unpack_from('<I', src, 10)[0]
palette = src[54:offset]
stride4 = ((w * 4 + 31) // 32) * 4
rle = bytearray()
for r in range(h):
    row = src[offset + r * stride4:offset + (r + 1) * stride4]
    idx = [(row[x // 2] >> (4 if x % 2 == 0 else 0)) & 15 for x in range(w)]
    x = 0
    while x < w:
        n = 1
        while x + n < w and idx[x + n] == idx[x] and n < 255:
            n += 1
        if n >= 2:
            rle += bytes([n, idx[x] << 4 | idx[x]])
            x += n
        else:
            lit = idx[x:x + 3] if w - x >= 3 else idx[x:]
            if len(lit) < 3:
                for i in lit:
                    rle += bytes([1, i << 4])
            else:
                nib = lit + [0]
                packed = bytes([nib[0] << 4 | nib[1], nib[2] << 4 | nib[3]])
                rle += bytes([0, 3]) + packed
            x += len(lit)
    rle += b'\0\0'
rle += b'\0\1'
bmp('bmp_rle4.bmp', 4, [bytes(rle)], compression=2, palette=palette, colors=len(palette) // 4)
PY
ref bmp_rle4.bmp

# TGA: raw and RLE true colour, 32 bits with alpha, colour-mapped, grey. ImageMagick stores its rows top
# first whatever the descriptor says, so it writes with the top-left origin (descriptor bit 5) that
# matches; the other origins are made below by reordering those rows.
fixture tga_24bit.tga TGA "$rgb" -type TrueColor -compress None -orient TopLeft
fixture tga_24bit_rle.tga TGA "$rgb" -type TrueColor -compress RLE -orient TopLeft
fixture tga_32bit.tga TGA "$rgba" -type TrueColorAlpha -compress None -orient TopLeft
fixture tga_32bit_rle.tga TGA "$rgba" -type TrueColorAlpha -compress RLE -orient TopLeft
fixture tga_colormap.tga TGA "$rgb" -colors 40 -type Palette -compress None -orient TopLeft
fixture tga_colormap_rle.tga TGA "$rgb" -colors 40 -type Palette -compress RLE -orient TopLeft
fixture tga_grey.tga TGA "$rgb" -type Grayscale -compress None -orient TopLeft
python3 <<'PY'
data = open('tga_24bit.tga', 'rb').read()
w, h = data[12] | data[13] << 8, data[14] | data[15] << 8
rows = [data[18 + r * w * 3:18 + (r + 1) * w * 3] for r in range(h)]
mirrored = [b''.join(row[x * 3:x * 3 + 3] for x in reversed(range(w))) for row in rows]
for name, descriptor, body in (('tga_24bit_bottom.tga', 0x00, reversed(rows)),
                               ('tga_24bit_bottom_right.tga', 0x10, reversed(mirrored))):
    header = bytearray(data[:18])
    header[17] = descriptor
    open(name, 'wb').write(bytes(header) + b''.join(body))
    open(name + '.rgba', 'wb').write(open('tga_24bit.tga.rgba', 'rb').read())
PY

# GIF: plain, interlaced, and with a transparent colour index (drawn opaque by the engine).
fixture gif_plain.gif GIF "$rgb" -colors 40
fixture gif_interlaced.gif GIF "$rgb" -colors 40 -interlace GIF
fixture gif_transparent.gif GIF "$rgba" -channel A -threshold 50% +channel -colors 40

# PNG: RGB, RGBA, interlaced, palette with a transparency chunk, grey 8 and 2 bits; refused: 16-bit, grey
# with alpha.
fixture png_rgb.png PNG24 "$rgb"
fixture png_rgba.png PNG32 "$rgba"
fixture png_interlaced.png PNG32 "$rgba" -interlace PNG
fixture png_palette_trns.png PNG8 "$rgba" -channel A -threshold 50% +channel -colors 40
fixture png_grey.png PNG "$rgb" -type Grayscale -depth 8
fixture png_grey2.png PNG "$rgb" -type Grayscale -depth 2
im "$rgb" -depth 16 PNG48:png_16bit.png
im "$rgba" -type GrayscaleAlpha -depth 8 PNG:png_grey_alpha.png

# JPEG (compared within a tolerance): colour and grey; refused: CMYK.
fixture jpeg_colour.jpg JPEG "$rgb" -quality 95
fixture jpeg_grey.jpg JPEG "$rgb" -type Grayscale -quality 95
im "$rgb" -colorspace CMYK -quality 90 JPEG:jpeg_cmyk.jpg

# Alpha companion: a JPEG with a grey PNG beside it, and one whose companion has the wrong size.
im "$rgb" -quality 95 JPEG:companion.jpg
im "$rgba" -alpha extract -depth 8 PNG:companion_a.png
im "$rgb" -quality 95 JPEG:companion_small.jpg
im "$rgba" -alpha extract -crop 4x4+0+0 +repage -depth 8 PNG:companion_small_a.png
# The same companion written interlaced (Adam7): its rows arrive pass by pass.
cp companion.jpg companion_interlaced.jpg
im "$rgba" -alpha extract -depth 8 -interlace PNG PNG:companion_interlaced_a.png

# DDS: 32-bit pixels and DXT5 blocks (one level each).
fixture dds_32bit.dds DDS "$rgba" -define dds:compression=none -define dds:mipmaps=0
im "$rgba" -resize 8x8! -define dds:compression=dxt5 -define dds:mipmaps=0 DDS:dds_dxt5.dds
