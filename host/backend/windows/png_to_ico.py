#!/usr/bin/env python3
"""Makes the program's .ico file from the 256 px PNG icon: one image for each
size Windows asks for (16 and 24 for title bars and lists at 100 % and 150 %,
32 and 48 for the desktop and Explorer, 256 for large tiles), each a PNG,
which Windows reads since Vista:   png_to_ico.py icon.png lumid.ico

Only what the icon needs: an 8-bit RGBA, non-interlaced PNG, made smaller by
averaging the pixels each new pixel covers (with their alpha weighed in, so
transparent edges do not darken)."""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SIGNATURE = b'\x89PNG\r\n\x1a\n'


def chunks(png):
    at = len(SIGNATURE)
    while at < len(png):
        length, kind = struct.unpack('>I4s', png[at:at + 8])
        yield kind, png[at + 8:at + 8 + length]
        at += 12 + length


def read_rgba(png):
    if png[:8] != SIGNATURE:
        sys.exit('not a PNG file')
    data = b''
    for kind, body in chunks(png):
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if (depth, colour, interlace) != (8, 6, 0):
                sys.exit('the icon must be an 8-bit RGBA PNG without interlacing')
        elif kind == b'IDAT':
            data += body
    raw = zlib.decompress(data)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - 4] if x >= 4 else 0
            up = previous[x]
            up_left = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 255
        rows.append(row)
        previous = row
    return width, height, rows


def shrink(width, height, rows, size):
    out = []
    for ty in range(size):
        y0, y1 = ty * height // size, max((ty + 1) * height // size, ty * height // size + 1)
        line = bytearray()
        for tx in range(size):
            x0, x1 = tx * width // size, max((tx + 1) * width // size, tx * width // size + 1)
            r = g = b = a = 0
            for y in range(y0, y1):
                row = rows[y]
                for x in range(x0, x1):
                    alpha = row[4 * x + 3]
                    r += row[4 * x] * alpha
                    g += row[4 * x + 1] * alpha
                    b += row[4 * x + 2] * alpha
                    a += alpha
            count = (y1 - y0) * (x1 - x0)
            line += bytes((r // a, g // a, b // a, (a + count // 2) // count) if a else (0, 0, 0, 0))
        out.append(line)
    return out


def write_png(size, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    raw = b''.join(b'\x00' + bytes(row) for row in rows)
    return (SIGNATURE + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    png = open(sys.argv[1], 'rb').read()
    width, height, rows = read_rgba(png)
    if (width, height) != (256, 256):
        sys.exit(f'{sys.argv[1]} must be 256 x 256 pixels, not {width} x {height}')
    images = [png if size == 256 else write_png(size, shrink(width, height, rows, size)) for size in SIZES]
    offset = 6 + 16 * len(images)
    directory = b''
    for size, image in zip(SIZES, images):
        # 256 pixels are written as 0 in the directory entry.
        directory += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[2], 'wb') as out:
        out.write(struct.pack('<HHH', 0, 1, len(images)) + directory + b''.join(images))


main()
