// The one layout of the shipped content files: compact JSON on a single line,
// object keys in alphabetical order at every level, closed by one newline.
// The builder writes with it and the checker compares against it, so the two
// can never disagree about the format.

function sortKeys(value) {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (value !== null && typeof value === 'object') {
    const sorted = {};
    for (const key of Object.keys(value).sort()) sorted[key] = sortKeys(value[key]);
    return sorted;
  }
  return value;
}

export function canonicalJson(value) {
  return JSON.stringify(sortKeys(value)) + '\n';
}
