// Serves the page (src/) with a content folder in place of its shipped
// content, on the loopback interface: a maintainer sees the cards, stages and
// quizzes of a folder as learners will, in any browser, without a build.
import { stat } from 'node:fs/promises';
import path from 'node:path';
import { SRC_DIR } from './page-rules.mjs';
import { fileInFolder, serveFiles } from './serve.mjs';

const CONTENT_PREFIX = '/content/';

// Resolves with { origin, close } once listening; port 0 takes any free port.
export async function previewFolder(contentDir, { port = 0, srcDir = SRC_DIR, onRequest } = {}) {
  const dir = path.resolve(contentDir);
  if (!(await stat(dir)).isDirectory()) throw new Error(`${contentDir} is not a folder`);
  const resolve = (pathname) => {
    if (pathname === '/') return path.join(srcDir, 'index.html');
    if (pathname.startsWith(CONTENT_PREFIX)) return fileInFolder(dir, pathname.slice(CONTENT_PREFIX.length - 1));
    return fileInFolder(srcDir, pathname);
  };
  return serveFiles(resolve, { port, onRequest });
}
