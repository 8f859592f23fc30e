// A fake of the AI image services on the loopback interface, for browser tests: the program's
// requests are pointed at it through the test route "ai-service" and never leave the machine.
//
// The test queues one reply per request, in order: `picture(usage)` answers an OpenAI image edit
// with a PNG of the canvas size the request asked for, `error(status, body)` an error reply. A
// reply can be held (`held: true`) until the test releases it, so the page's waiting state can
// be seen. Every request is kept with its path, its headers and its form fields (files by size).

import { createServer } from 'node:http';
import { once } from 'node:events';
import { deflateSync, crc32 } from 'node:zlib';

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

// An opaque RGBA PNG of one colour.
export function solidPng(width, height, [r, g, b] = [40, 120, 200]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const row = Buffer.alloc(1 + width * 4);
  for (let x = 0; x < width; x += 1) row.set([r, g, b, 255], 1 + x * 4);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The fields of a multipart/form-data body: text fields by value, files by their byte count.
function formFields(body, contentType) {
  const boundary = /boundary=("?)([^";]+)\1/.exec(contentType ?? '')?.[2];
  if (!boundary) return {};
  const fields = {};
  const text = body.toString('latin1');
  for (const part of text.split(`--${boundary}`).slice(1, -1)) {
    const split = part.indexOf('\r\n\r\n');
    if (split < 0) continue;
    const head = part.slice(0, split);
    const value = part.slice(split + 4, part.endsWith('\r\n') ? -2 : undefined);
    const name = /name="([^"]*)"/.exec(head)?.[1];
    if (!name) continue;
    fields[name] = /filename="/.test(head) ? { bytes: value.length } : Buffer.from(value, 'latin1').toString('utf8');
  }
  return fields;
}

export const picture = (usage, extra = {}) => ({ kind: 'picture', usage, ...extra });
export const error = (status, body, extra = {}) => ({ kind: 'error', status, body, ...extra });

export async function startAIFake() {
  const requests = [];
  const replies = [];
  const holds = [];
  const arrivals = [];

  const server = createServer(async (req, res) => {
    const parts = [];
    for await (const part of req) parts.push(part);
    const body = Buffer.concat(parts);
    const request = { method: req.method, path: req.url, headers: req.headers, fields: formFields(body, req.headers['content-type']) };
    requests.push(request);
    for (const waiter of arrivals.splice(0)) waiter();
    const reply = replies.shift() ?? error(500, { error: { message: 'no reply queued in the fake' } });
    if (reply.held) await new Promise((resolve) => holds.push(resolve));
    if (reply.kind === 'picture') {
      const [width, height] = String(request.fields.size ?? '1024x1024')
        .split('x')
        .map(Number);
      const data = [{ b64_json: solidPng(width, height).toString('base64') }];
      res.writeHead(200, { 'Content-Type': 'application/json', 'x-request-id': `req_${requests.length}` });
      res.end(JSON.stringify({ data, ...(reply.usage ? { usage: reply.usage } : {}) }));
      return;
    }
    res.writeHead(reply.status, { 'Content-Type': 'application/json', 'x-request-id': `req_${requests.length}` });
    res.end(JSON.stringify(reply.body ?? {}));
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');

  return {
    address: `http://127.0.0.1:${server.address().port}`,
    requests,
    queue: (...next) => replies.push(...next),
    // Resolves once `count` requests have arrived.
    arrived: (count) =>
      new Promise((resolve) => {
        const check = () => (requests.length >= count ? resolve() : arrivals.push(check));
        check();
      }),
    release: () => holds.shift()?.(),
    stop: async () => {
      for (const resolve of holds.splice(0)) resolve();
      server.closeAllConnections();
      server.close();
      await once(server, 'close');
    },
  };
}

// Points the program's AI requests at `address` (null: back at the services).
export async function pointAIAt(page, address) {
  return page.evaluate(async (a) => {
    const response = await fetch('/__bridge/test/ai-service', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify([a]),
    });
    return response.json();
  }, address);
}
