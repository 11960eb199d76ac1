// Command line of tools/lumid-content: validate, keygen, publish, serve.
import path from 'node:path';
import { parseArgs } from 'node:util';
import { formatDefect, validateFolder } from './validate.mjs';
import { publish, PublishError } from './publish.mjs';
import { generateKeyPair, KeyError, publicKeyFile } from './signing.mjs';
import { CORS_HEADER, DEFAULT_PORT, serveFolder } from './serve.mjs';

export const USAGE = `Usage:
  lumid-content validate DIR
      Checks DIR/sections.json and its section files with the application's
      own rules; prints every defect; exits with 1 if the application would
      disable a section or refuse the folder as an update.
  lumid-content keygen FILE
      Writes a new Ed25519 key pair for signing updates: the private key to
      FILE (PEM, readable by its owner only; keep it off the update server)
      and its public key to FILE.pub, and prints the public key: put it into
      src/config.js as updatePublicKey (or -DLUMID_UPDATE_PUBLIC_KEY=...).
  lumid-content publish DIR --version N --base-url URL --out OUT
                [--min-app-version V] [--whatsapp DIGITS] [--sign-key FILE]
      Writes OUT/updates/content-vN.json, OUT/updates/manifest.json and
      OUT/lumid-update-vN.lumid (the whole update as one file, to carry on a
      USB stick); with --sign-key also OUT/updates/manifest.json.sig.
      N: whole number above 1. URL: where OUT will be served (http or https).
  lumid-content serve OUT [--port P]
      Serves OUT on http://127.0.0.1:P (default ${DEFAULT_PORT}; 0: any free port)
      for a trial, with the header Access-Control-Allow-Origin: *.
See docs/CONTENT.md.`;

function validateCommand(positionals) {
  return async () => {
    if (positionals.length !== 1) return usageError('validate needs one folder');
    const dir = positionals[0];
    const { defects, sections } = await validateFolder(dir);
    for (const defect of defects) console.log(formatDefect(defect));
    if (defects.length) {
      console.log(`${dir}: ${defects.length} defect(s)`);
      return 1;
    }
    console.log(`${dir}: ${sections} section(s), no defects: every section loads and the folder can be published`);
    return 0;
  };
}

function keygenCommand(positionals) {
  return async () => {
    if (positionals.length !== 1) return usageError('keygen needs one file name for the private key');
    try {
      const { publicKey } = await generateKeyPair(positionals[0]);
      console.log(`wrote the private key ${positionals[0]} (keep it secret, off the update server) and ${publicKeyFile(positionals[0])}`);
      console.log(`public key (updatePublicKey in src/config.js): ${publicKey}`);
      return 0;
    } catch (err) {
      if (!(err instanceof KeyError)) throw err;
      console.error(`keygen refused: ${err.message}`);
      return 1;
    }
  };
}

function publishCommand(positionals, values) {
  return async () => {
    if (positionals.length !== 1) return usageError('publish needs one content folder');
    if (!values.out) return usageError('publish needs --out');
    try {
      const { manifestPath, bundlePath, signaturePath, updateFilePath, manifest, bundleWritten } = await publish(positionals[0], values.out, {
        version: values.version,
        baseUrl: values['base-url'],
        minAppVersion: values['min-app-version'],
        whatsapp: values.whatsapp,
        signKey: values['sign-key'],
      });
      console.log(`${bundleWritten ? 'wrote' : 'kept the same'} ${bundlePath} (${manifest.bytes} bytes, sha256 ${manifest.sha256})`);
      if (signaturePath) console.log(`wrote ${signaturePath}: the manifest's signature`);
      console.log(`wrote ${manifestPath}: version ${manifest.version}, bundle at ${manifest.bundleUrl}`);
      console.log(`wrote ${updateFilePath}: the whole update as one file${signaturePath ? ', signed' : ''}`);
      return 0;
    } catch (err) {
      if (!(err instanceof PublishError)) throw err;
      console.error(`publish refused: ${err.message}`);
      return 1;
    }
  };
}

function serveCommand(positionals, values) {
  return async () => {
    if (positionals.length !== 1) return usageError('serve needs one folder');
    const port = values.port === undefined ? DEFAULT_PORT : Number(values.port);
    if (!/^\d+$/.test(String(values.port ?? DEFAULT_PORT)) || port > 65535) return usageError(`--port must be a port number, not ${values.port}`);
    const root = path.resolve(positionals[0]);
    let server;
    try {
      server = await serveFolder(root, {
        port,
        onRequest: ({ method, url, status }) => console.log(`${method} ${url} ${status}`),
      });
    } catch (err) {
      console.error(`lumid-content: cannot serve ${root} on 127.0.0.1:${port}: ${err.code === 'EADDRINUSE' ? 'the port is in use' : err.message}`);
      return 1;
    }
    console.log(`serving ${root} at ${server.origin}/ (manifest: ${server.origin}/updates/manifest.json)`);
    console.log(`every answer carries "${CORS_HEADER[0]}: ${CORS_HEADER[1]}" so that the application (origin lumid://localhost) may read it`);
    console.log('stop with Ctrl+C');
    await new Promise((resolve) => {
      const stop = () => resolve();
      process.once('SIGINT', stop);
      process.once('SIGTERM', stop);
    });
    await server.close();
    return 0;
  };
}

function usageError(message) {
  console.error(`lumid-content: ${message}\n\n${USAGE}`);
  return 2;
}

// Runs the command line; resolves with the exit status.
export async function main(argv) {
  let parsed;
  try {
    parsed = parseArgs({
      args: argv,
      allowPositionals: true,
      options: {
        version: { type: 'string' },
        'base-url': { type: 'string' },
        out: { type: 'string' },
        'min-app-version': { type: 'string' },
        whatsapp: { type: 'string' },
        'sign-key': { type: 'string' },
        port: { type: 'string' },
        help: { type: 'boolean', short: 'h' },
      },
    });
  } catch (err) {
    return usageError(err.message);
  }
  const { positionals, values } = parsed;
  if (values.help) {
    console.log(USAGE);
    return 0;
  }
  const [command, ...rest] = positionals;
  const commands = { validate: validateCommand, keygen: keygenCommand, publish: publishCommand, serve: serveCommand };
  if (!Object.hasOwn(commands, command ?? '')) return usageError(command ? `unknown command ${command}` : 'no command');
  const allowed = {
    validate: [], keygen: [], publish: ['version', 'base-url', 'out', 'min-app-version', 'whatsapp', 'sign-key'], serve: ['port'],
  }[command];
  const stray = Object.keys(values).filter((k) => k !== 'help' && !allowed.includes(k));
  if (stray.length) return usageError(`${command} takes no --${stray.join(', --')}`);
  return commands[command](rest, values)();
}
