// A small PNG reader for the certificate tests: size and pixels of 8-bit RGB or
// RGBA, non-interlaced images (what a canvas encodes), decoded with node's zlib.
import { inflateSync } from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Returns { width, height, pixel(x, y) -> [r, g, b, a] }; throws on anything else.
export function decodePng(bytes) {
  const buf = Buffer.from(bytes);
  if (!buf.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG signature');
  let offset = 8;
  let header = null;
  const idat = [];
  while (offset < buf.length) {
    const length = buf.readUInt32BE(offset);
    const type = buf.toString('latin1', offset + 4, offset + 8);
    const data = buf.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = {
        width: data.readUInt32BE(0), height: data.readUInt32BE(4),
        depth: data[8], colourType: data[9], interlace: data[12],
      };
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  if (!header) throw new Error('PNG without IHDR');
  const { width, height, depth, colourType, interlace } = header;
  const channels = { 2: 3, 6: 4 }[colourType];
  if (depth !== 8 || !channels || interlace !== 0) {
    throw new Error(`unsupported PNG: depth ${depth}, colour type ${colourType}, interlace ${interlace}`);
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? pixels[(y - 1) * stride + i - channels] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      if (predictor === undefined) throw new Error(`unknown PNG filter ${filter}`);
      pixels[y * stride + i] = (line[i] + predictor) & 0xff;
    }
  }
  return {
    width,
    height,
    pixel(x, y) {
      const at = y * stride + x * channels;
      const rgba = [...pixels.subarray(at, at + channels)];
      return channels === 3 ? [...rgba, 255] : rgba;
    },
  };
}

export function hexColour(hex) {
  const n = parseInt(hex.replace('#', ''), 16);
  return [(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff, 255];
}

// The checks every certificate image must pass: size, background, outer border,
// and the title drawn in its colour somewhere in the title's band.
export function certificateImageProblems(bytes) {
  const png = decodePng(bytes);
  const problems = [];
  const same = (a, b) => a.every((v, i) => v === b[i]);
  if (png.width !== 1200 || png.height !== 850) problems.push(`size ${png.width}x${png.height}`);
  const expect = (x, y, hex, what) => {
    const got = png.pixel(x, y);
    if (!same(got, hexColour(hex))) problems.push(`${what} at ${x},${y} is ${got} not ${hex}`);
  };
  expect(4, 4, '#fffdf6', 'background');
  expect(1195, 845, '#fffdf6', 'background');
  expect(18, 425, '#C9A22F', 'outer border');
  expect(600, 18, '#C9A22F', 'outer border');
  expect(1181, 425, '#C9A22F', 'outer border');
  expect(600, 202, '#C9A22F', 'rule under the title');
  const title = hexColour('#082A20');
  let titlePixels = 0;
  for (let y = 100; y < 185; y++) {
    for (let x = 250; x < 950; x++) if (same(png.pixel(x, y), title)) titlePixels++;
  }
  if (titlePixels < 500) problems.push(`only ${titlePixels} title-coloured pixels`);
  return problems;
}
