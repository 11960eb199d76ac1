// Asks a window to close the way a window manager does when the learner clicks
// the title bar's close button: a WM_DELETE_WINDOW client message (ICCCM 4.2.8.1).
// Xvfb runs no window manager and xdotool can only destroy a window outright,
// so the message is sent here, over the X11 protocol on the display's socket.
import { createConnection } from 'node:net';

// Reads replies from the server in order; each request that has a reply waits here.
function x11Client(socket) {
  let buffer = Buffer.alloc(0);
  const waiting = [];
  const pump = () => {
    while (waiting.length > 0 && buffer.length >= waiting[0].size(buffer)) {
      const size = waiting[0].size(buffer);
      const chunk = buffer.subarray(0, size);
      buffer = buffer.subarray(size);
      waiting.shift().resolve(chunk);
    }
  };
  socket.on('data', (data) => { buffer = Buffer.concat([buffer, data]); pump(); });
  // size(buffer) gives the whole length once enough of the header is there.
  const read = (size) => new Promise((resolve) => { waiting.push({ size, resolve }); pump(); });
  return { read };
}

const pad4 = (n) => (n + 3) & ~3;

function internAtomRequest(name) {
  const bytes = Buffer.from(name, 'latin1');
  const request = Buffer.alloc(8 + pad4(bytes.length));
  request.writeUInt8(16, 0); // InternAtom
  request.writeUInt8(0, 1); // only-if-exists: no
  request.writeUInt16LE(request.length / 4, 2);
  request.writeUInt16LE(bytes.length, 4);
  bytes.copy(request, 8);
  return request;
}

// A reply is 32 bytes plus 4 × its length field; an error or event is 32 bytes.
const replySize = (buffer) => (buffer.length < 8 ? Infinity : buffer[0] === 1 ? 32 + 4 * buffer.readUInt32LE(4) : 32);

export async function sendCloseRequest(display, windowId) {
  const number = String(display).replace(/^:/, '').split('.')[0];
  const socket = createConnection(`/tmp/.X11-unix/X${number}`);
  await new Promise((ok, fail) => { socket.once('connect', ok); socket.once('error', fail); });
  try {
    const client = x11Client(socket);
    // Connection set-up: little-endian, protocol 11.0, no authorisation (Xvfb
    // accepts local clients without one).
    const setup = Buffer.alloc(12);
    setup.write('l', 0, 'latin1');
    setup.writeUInt16LE(11, 2);
    socket.write(setup);
    const accepted = await client.read((b) => (b.length < 8 ? Infinity : 8 + 4 * b.readUInt16LE(6)));
    if (accepted[0] !== 1) throw new Error('the X server refused the connection');

    const atoms = {};
    for (const name of ['WM_PROTOCOLS', 'WM_DELETE_WINDOW']) {
      socket.write(internAtomRequest(name));
      const reply = await client.read(replySize);
      if (reply[0] !== 1) throw new Error(`InternAtom ${name} failed`);
      atoms[name] = reply.readUInt32LE(8);
    }

    const window = Number.parseInt(windowId, windowId.startsWith('0x') ? 16 : 10);
    const request = Buffer.alloc(44);
    request.writeUInt8(25, 0); // SendEvent
    request.writeUInt8(0, 1); // propagate: no
    request.writeUInt16LE(11, 2);
    request.writeUInt32LE(window, 4); // destination
    request.writeUInt32LE(0, 8); // no event mask: to the window's own client
    const event = request.subarray(12);
    event.writeUInt8(33, 0); // ClientMessage
    event.writeUInt8(32, 1); // format: 32-bit data
    event.writeUInt32LE(window, 4);
    event.writeUInt32LE(atoms.WM_PROTOCOLS, 8);
    event.writeUInt32LE(atoms.WM_DELETE_WINDOW, 12);
    event.writeUInt32LE(0, 16); // CurrentTime
    socket.write(request);

    // A round trip (GetInputFocus) makes sure the server has handled the event.
    const sync = Buffer.alloc(4);
    sync.writeUInt8(43, 0);
    sync.writeUInt16LE(1, 2);
    socket.write(sync);
    const reply = await client.read(replySize);
    if (reply[0] === 0) throw new Error(`the X server answered with error ${reply[1]}`);
  } finally {
    socket.destroy();
  }
}
