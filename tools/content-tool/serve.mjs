// Serves a published folder on the loopback interface for a trial run of an
// update. Every answer carries "Access-Control-Allow-Origin: *": the page runs
// in the program's own origin (lumid://localhost), so without that header the
// webview refuses to hand it the manifest and the bundle.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';

export const DEFAULT_PORT = 18765;
export const CORS_HEADER = ['Access-Control-Allow-Origin', '*'];

const TYPES = {
  '.json': 'application/json; charset=utf-8',
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// The file inside `rootDir` that a request's path names, or null: nothing
// outside the folder, and no hidden or temporary files.
export function fileInFolder(rootDir, pathname) {
  const file = path.join(rootDir, path.normalize(pathname));
  if (!pathname.startsWith('/') || !file.startsWith(rootDir + path.sep) || /\/\./.test(pathname)) return null;
  return file;
}

// Starts an HTTP server on the loopback interface that answers GET and HEAD
// with the file `resolve(pathname)` names (null: 404); resolves with
// { origin, close } once listening.
export async function serveFiles(resolve, { port = DEFAULT_PORT, host = '127.0.0.1', onRequest = () => {}, headers: extra = {} } = {}) {
  const server = createServer(async (req, res) => {
    const headers = { ...extra, 'Cache-Control': 'no-store' };
    let status = 200;
    let body = '';
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      status = 405;
    } else {
      let pathname;
      try {
        pathname = decodeURIComponent(new URL(req.url, 'http://x').pathname);
      } catch {
        pathname = '';
      }
      const file = resolve(pathname);
      if (file === null) {
        status = 404;
      } else {
        try {
          body = await readFile(file);
          headers['Content-Type'] = TYPES[path.extname(file)] ?? 'application/octet-stream';
        } catch {
          status = 404;
        }
      }
    }
    onRequest({ method: req.method, url: req.url, status });
    res.writeHead(status, headers);
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  await new Promise((done, reject) => {
    server.once('error', reject);
    server.listen(port, host, done);
  });
  const origin = `http://${host}:${server.address().port}`;
  return { origin, close: () => new Promise((done) => server.close(done)) };
}

// Starts serving `root`; resolves with { origin, close } once listening.
export async function serveFolder(root, options = {}) {
  const rootDir = path.resolve(root);
  if (!(await stat(rootDir)).isDirectory()) throw new Error(`${root} is not a folder`);
  return serveFiles((pathname) => fileInFolder(rootDir, pathname), {
    ...options,
    headers: { [CORS_HEADER[0]]: CORS_HEADER[1] },
  });
}
