// The pages of a PDF file, read from its page objects: how many there are and
// the size of each (its MediaBox, in points). Enough for the PDFs that Chromium
// and GTK's print-to-file write, whose page objects are plain text. No npm
// packages: the end-to-end tests import it too.

export function pdfPages(bytes) {
  const text = Buffer.from(bytes).toString('latin1');
  if (!text.startsWith('%PDF-')) throw new Error('not a PDF file');
  const pages = [];
  // A page object's dictionary: "/Type /Page" (not "/Pages") up to its end.
  const pagePattern = /\/Type\s*\/Page(?![a-zA-Z])/g;
  for (let match = pagePattern.exec(text); match; match = pagePattern.exec(text)) {
    const start = text.lastIndexOf('obj', match.index);
    const end = text.indexOf('endobj', match.index);
    const dictionary = text.slice(start, end === -1 ? undefined : end);
    const box = dictionary.match(/\/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\]/);
    pages.push(box ? { width: Number(box[3]) - Number(box[1]), height: Number(box[4]) - Number(box[2]) } : null);
  }
  // A MediaBox given once on the page tree applies to every page without one.
  const inherited = text.match(/\/Type\s*\/Pages[\s\S]*?\/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\]/);
  return pages.map((page) => page ?? (inherited
    ? { width: Number(inherited[3]) - Number(inherited[1]), height: Number(inherited[4]) - Number(inherited[2]) }
    : null));
}
