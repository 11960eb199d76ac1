#!/usr/bin/env node
// Writes the shipped content package (src/content/) from the readable sources
// in tools/content/source/. The section sources hold only what is particular
// to a section file (stages, questions, platforms, volunteer); the copies of
// the entry's id, name, icon and color are taken from the index here, so they
// are written in one place only.
//
// Usage: node tools/content/build.mjs   (then run check.mjs)

import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { canonicalJson } from './canonical.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.join(here, 'source');
const outDir = path.join(here, '..', '..', 'src', 'content');
const COPIED_FIELDS = ['id', 'name', 'icon', 'color'];

function readSource(name) {
  return JSON.parse(readFileSync(path.join(sourceDir, name), 'utf8'));
}

function write(name, value) {
  // Node writes UTF-8 without a byte-order mark.
  writeFileSync(path.join(outDir, name), canonicalJson(value), 'utf8');
  console.log('wrote src/content/' + name);
}

mkdirSync(outDir, { recursive: true });
const index = readSource('sections.json');
write('sections.json', index);

for (const entry of index.sections) {
  const body = readSource(entry.file);
  for (const field of COPIED_FIELDS) {
    if (field in body) {
      throw new Error(`${entry.file}: "${field}" comes from sections.json; remove it from the source`);
    }
  }
  const copies = Object.fromEntries(COPIED_FIELDS.map((field) => [field, entry[field]]));
  write(entry.file, { ...copies, ...body });
}
