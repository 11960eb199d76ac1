// Serves a published folder on the loopback interface for a trial run of an
// update. Every answer carries "Access-Control-Allow-Origin: *": the page runs
// in the program's own origin (lumid://localhost), so without that header the
// webview refuses to hand it the manifest and the bundle.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';

export const DEFAULT_PORT = 18765;
export const CORS_HEADER = ['Access-Control-Allow-Origin', '*'];

const TYPES = { '.json': 'application/json; charset=utf-8' };

// Starts serving `root`; resolves with { origin, close } once listening.
export async function serveFolder(root, { port = DEFAULT_PORT, host = '127.0.0.1', onRequest = () => {} } = {}) {
  const rootDir = path.resolve(root);
  if (!(await stat(rootDir)).isDirectory()) throw new Error(`${root} is not a folder`);
  const server = createServer(async (req, res) => {
    const headers = { [CORS_HEADER[0]]: CORS_HEADER[1], 'Cache-Control': 'no-store' };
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
      const file = path.join(rootDir, path.normalize(pathname));
      // Nothing outside the folder, and no hidden or temporary files.
      if (!pathname.startsWith('/') || !file.startsWith(rootDir + path.sep) || /\/\./.test(pathname)) {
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
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const origin = `http://${host}:${server.address().port}`;
  return { origin, close: () => new Promise((resolve) => server.close(resolve)) };
}
