// Compatibility shims for older web views, installed before the display library loads (it uses
// these newer built-ins freely). Each is installed only where the web view lacks it; the
// implementations are exported so that they can be checked against the built-ins.

export function withResolvers() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function replaceAll(pattern, replacement) {
  if (pattern instanceof RegExp) {
    if (!pattern.global) throw new TypeError('replaceAll regex requires the global flag');
    return this.replace(pattern, replacement);
  }
  return String(this).split(String(pattern)).join(replacement);
}

export function at(index) {
  const n = Number(index) || 0;
  const position = n < 0 ? this.length + Math.ceil(n) : Math.floor(n);
  return this[position];
}

export function structuredCloneCompat(value) {
  if (value instanceof ArrayBuffer) return value.slice(0);
  if (value instanceof DataView) {
    return new DataView(value.buffer.slice(value.byteOffset, value.byteOffset + value.byteLength));
  }
  if (ArrayBuffer.isView(value)) return new value.constructor(value);
  if (value instanceof Map) return new Map(value);
  if (value instanceof Set) return new Set(value);
  if (value === undefined) return undefined;
  return JSON.parse(JSON.stringify(value));
}

function randomBytes(count) {
  const bytes = new Uint8Array(count);
  if (globalThis.crypto?.getRandomValues) {
    globalThis.crypto.getRandomValues(bytes);
  } else {
    for (let i = 0; i < count; i += 1) bytes[i] = Math.floor(Math.random() * 256);
  }
  return bytes;
}

export function randomUUID() {
  const bytes = randomBytes(16);
  bytes[6] = (bytes[6] & 0x0f) | 0x40; // version 4
  bytes[8] = (bytes[8] & 0x3f) | 0x80; // variant 10
  const hex = toHex.call(bytes);
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function toHex() {
  let text = '';
  for (const byte of this) text += byte.toString(16).padStart(2, '0');
  return text;
}

export function toBase64() {
  let binary = '';
  for (const byte of this) binary += String.fromCharCode(byte);
  return btoa(binary);
}

export function fromBase64(text) {
  const binary = atob(String(text).replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function define(target, name, value) {
  if (!target || typeof target[name] === 'function') return;
  Object.defineProperty(target, name, { value, writable: true, configurable: true, enumerable: false });
}

export function installCompatShims(global = globalThis) {
  define(global.Promise, 'withResolvers', withResolvers);
  define(global.String?.prototype, 'replaceAll', replaceAll);
  define(global.Array?.prototype, 'at', at);
  define(global, 'structuredClone', structuredCloneCompat);
  if (global.crypto) define(global.crypto, 'randomUUID', randomUUID);
  define(global.Uint8Array?.prototype, 'toHex', toHex);
  define(global.Uint8Array?.prototype, 'toBase64', toBase64);
  define(global.Uint8Array, 'fromBase64', fromBase64);
}

installCompatShims();
