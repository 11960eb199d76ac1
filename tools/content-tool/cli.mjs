// Command line of tools/lumid-content: validate, preview, new-section, keygen,
// publish, serve.
import path from 'node:path';
import { parseArgs } from 'node:util';
import { formatDefect, validateFolder } from './validate.mjs';
import { publish, PublishError } from './publish.mjs';
import { generateKeyPair, KeyError, publicKeyFile } from './signing.mjs';
import { CORS_HEADER, DEFAULT_PORT, serveFolder } from './serve.mjs';
import { previewFolder } from './preview.mjs';
import { writeNewSection } from './new-section.mjs';

export const USAGE = `Usage:
  lumid-content validate DIR
      Checks DIR/sections.json and its section files with the application's
      own rules and with what learners would meet (icon keys, colours, link
      hosts, paragraph lengths, digits, markup, empty texts, answers); prints
      each defect once, with its place and its fix; exits with 1 if there is any.
  lumid-content keygen FILE
      Writes a new Ed25519 key pair for signing updates: the private key to
      FILE (PEM, readable by its owner only; keep it off the update server)
      and its public key to FILE.pub, and prints the public key: put it into
      src/config.js as updatePublicKey (or -DLUMID_UPDATE_PUBLIC_KEY=...).
  lumid-content publish DIR --version N --base-url URL --out OUT
                [--min-app-version V] [--whatsapp DIGITS] [--sign-key FILE]
                [--expect-public-key FILE] [--force]
      Writes OUT/updates/content-vN.json, OUT/updates/manifest.json and
      OUT/lumid-update-vN.lumid (the whole update as one file, to carry on a
      USB stick); with --sign-key also OUT/updates/manifest.json.sig, and
      prints the public key it signed with. Refuses a key other than
      --expect-public-key FILE (or updatePublicKey in src/config.js, when set),
      a --min-app-version above the current program's, and stages or questions
      moved or removed since the version in OUT (or the shipped content):
      learners' progress follows positions. --force publishes the last two anyway.
      N: whole number above 1. URL: where OUT will be served (http or https),
      normally the build's update origin (updateOrigin in src/config.js).
  lumid-content serve OUT [--port P]
      Serves OUT on http://127.0.0.1:P (default ${DEFAULT_PORT}; 0: any free port)
      for a trial, with the header Access-Control-Allow-Origin: *.
  lumid-content preview DIR [--port P]
      Serves the page (src/) with DIR as its content on http://127.0.0.1:P
      (default 0: any free port): open the address in a browser to see the
      cards, stages and quizzes as learners will, without building the program.
  lumid-content new-section ID [--dir DIR]
      Writes DIR/section-<id without hyphens>.json (DIR: the current folder), a
      section that validates, and adds its entry at the end of DIR/sections.json.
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

// Words left over after one folder: most often the rest of an option's value
// that holds spaces and was not quoted (`--whatsapp +20 100 000 0000`).
function strayWordsError(command, argv, positionals) {
  const strays = positionals.slice(1);
  const at = argv.indexOf(strays[0]);
  const option = at > 0 ? argv.slice(0, at).reverse().find((a) => a.startsWith('--')) : undefined;
  const quoted = `"${strays.join(' ')}"`;
  if (option && at >= 2 && argv[at - 2] === option) {
    const hint = option === '--whatsapp' ? '; --whatsapp takes digits only, country code first: --whatsapp 201000000000' : '';
    return usageError(`${command} takes one content folder, but ${quoted} follows ${option} ${argv[at - 1]}: `
      + `a value with spaces needs quotes (${option} "${argv[at - 1]} ${strays.join(' ')}")${hint}`);
  }
  return usageError(`${command} takes one content folder, not also ${quoted}`);
}

function publishCommand(positionals, values, argv) {
  return async () => {
    if (positionals.length === 0) return usageError('publish needs a content folder: publish DIR --version N --base-url URL --out OUT');
    if (positionals.length > 1) return strayWordsError('publish', argv, [positionals[0], ...positionals.slice(1)]);
    if (!values.out) return usageError('publish needs --out OUT: the folder to write the update into');
    try {
      const {
        manifestPath, bundlePath, signaturePath, updateFilePath, manifest, bundleWritten, publicKey, warnings, comparison,
      } = await publish(positionals[0], values.out, {
        version: values.version,
        baseUrl: values['base-url'],
        minAppVersion: values['min-app-version'],
        whatsapp: values.whatsapp,
        signKey: values['sign-key'],
        expectPublicKey: values['expect-public-key'],
        force: values.force === true,
      });
      for (const warning of warnings) console.error(`warning: ${warning}`);
      if (comparison) {
        const { previous, added, changed, removed, moves } = comparison;
        const list = (ids) => (ids.length ? ids.join(', ') : 'none');
        console.log(`compared with version ${previous.version} (${previous.file}): sections added: ${list(added)}; changed: ${list(changed)}; removed: ${list(removed)}`);
        for (const move of moves) console.log(`  published with --force: ${move}`);
      }
      if (publicKey) console.log(`signed with the key whose public key is ${publicKey}`);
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

// The port of --port (`fallback` when not given), or null when it is no port.
function portOption(values, fallback) {
  const text = String(values.port ?? fallback);
  return /^\d+$/.test(text) && Number(text) <= 65535 ? Number(text) : null;
}

// Starts a server with `start`, says where, and keeps it until Ctrl+C or a
// termination signal; resolves with the exit status.
async function serveUntilStopped(what, port, start, describe) {
  let server;
  try {
    server = await start();
  } catch (err) {
    console.error(`lumid-content: cannot ${what} on 127.0.0.1:${port}: ${err.code === 'EADDRINUSE' ? 'the port is in use' : err.message}`);
    return 1;
  }
  for (const line of describe(server.origin)) console.log(line);
  console.log('stop with Ctrl+C');
  await new Promise((resolve) => {
    process.once('SIGINT', resolve);
    process.once('SIGTERM', resolve);
  });
  await server.close();
  return 0;
}

function serveCommand(positionals, values) {
  return async () => {
    if (positionals.length !== 1) return usageError('serve needs one folder');
    const port = portOption(values, DEFAULT_PORT);
    if (port === null) return usageError(`--port must be a port number, not ${values.port}`);
    const root = path.resolve(positionals[0]);
    return serveUntilStopped(`serve ${root}`, port, () => serveFolder(root, {
      port,
      onRequest: ({ method, url, status }) => console.log(`${method} ${url} ${status}`),
    }), (origin) => [
      `serving ${root} at ${origin}/ (manifest: ${origin}/updates/manifest.json)`,
      `every answer carries "${CORS_HEADER[0]}: ${CORS_HEADER[1]}" so that the application (origin lumid://localhost) may read it`,
    ]);
  };
}

function previewCommand(positionals, values) {
  return async () => {
    if (positionals.length !== 1) return usageError('preview needs one content folder');
    const port = portOption(values, 0);
    if (port === null) return usageError(`--port must be a port number, not ${values.port}`);
    const dir = path.resolve(positionals[0]);
    const { defects } = await validateFolder(dir);
    for (const defect of defects) console.log(formatDefect(defect));
    if (defects.length) console.log(`${positionals[0]}: ${defects.length} defect(s); the preview shows what learners would see`);
    return serveUntilStopped(`preview ${dir}`, port, () => previewFolder(dir, { port }), (origin) => [
      `preview of ${dir} at ${origin}/ (open it in a browser; progress is kept by the browser for this address)`,
    ]);
  };
}

function newSectionCommand(positionals, values) {
  return async () => {
    if (positionals.length !== 1) return usageError('new-section needs one section id, e.g. new-section online-safety');
    try {
      const { file, entry, indexFile } = await writeNewSection(positionals[0], values.dir ?? '.');
      console.log(`wrote ${file}: a section that validates; replace its texts with the section's own`);
      if (indexFile) {
        console.log(`added its entry at the end of ${indexFile}: set its name, short, icon and color`);
      } else {
        console.log(`add this entry to the folder's sections.json:\n  ${JSON.stringify(entry)}`);
      }
      return 0;
    } catch (err) {
      console.error(`new-section refused: ${err.message}`);
      return 1;
    }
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
        'expect-public-key': { type: 'string' },
        force: { type: 'boolean' },
        dir: { type: 'string' },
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
  const commands = {
    validate: validateCommand, keygen: keygenCommand, publish: publishCommand, serve: serveCommand,
    preview: previewCommand, 'new-section': newSectionCommand,
  };
  if (!Object.hasOwn(commands, command ?? '')) return usageError(command ? `unknown command ${command}` : 'no command');
  const allowed = {
    validate: [],
    keygen: [],
    publish: ['version', 'base-url', 'out', 'min-app-version', 'whatsapp', 'sign-key', 'expect-public-key', 'force'],
    serve: ['port'],
    preview: ['port'],
    'new-section': ['dir'],
  }[command];
  const stray = Object.keys(values).filter((k) => k !== 'help' && !allowed.includes(k));
  if (stray.length) return usageError(`${command} takes no --${stray.join(', --')}`);
  return commands[command](rest, values, argv)();
}
