#!/usr/bin/env python3
"""Wraps a PNG image in an .ico file (one entry holding the PNG, which
Windows reads since Vista): png_to_ico.py icon.png lumid.ico"""
import struct
import sys

png = open(sys.argv[1], 'rb').read()
if png[:8] != b'\x89PNG\r\n\x1a\n':
    sys.exit(f'{sys.argv[1]} is not a PNG file')
width, height = struct.unpack('>II', png[16:24])
# 256 pixels and more are written as 0 in the directory entry.
entry = struct.pack('<BBBBHHII', width % 256 if width < 256 else 0, height if height < 256 else 0,
                    0, 0, 1, 32, len(png), 6 + 16)
with open(sys.argv[2], 'wb') as out:
    out.write(struct.pack('<HHH', 0, 1, 1) + entry + png)
