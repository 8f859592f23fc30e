import { describe, expect, test } from 'vitest';

import { RGBA_PIXELS_TYPE, isRgbaPixels, rgbaPicture } from './raw-pixels.js';

// Canvases that record what is put into and drawn onto them.
function fakeDocument() {
  const made = [];
  return {
    made,
    createElement() {
      const canvas = { width: 0, height: 0, calls: [] };
      canvas.getContext = () => ({
        putImageData: (data, x, y) => canvas.calls.push(['put', data, x, y]),
        drawImage: (...args) => canvas.calls.push(['draw', ...args]),
      });
      made.push(canvas);
      return canvas;
    },
  };
}

class FakeImageData {
  constructor(data, width, height) {
    Object.assign(this, { data, width, height });
  }
}

const pixels = (width, height) => Uint8Array.from({ length: width * height * 4 }, (_, i) => (i * 37) % 256);
const rawImage = (width, height, bytes = pixels(width, height)) => ({
  mimeType: RGBA_PIXELS_TYPE,
  width,
  height,
  dataBase64: Buffer.from(bytes).toString('base64'),
});

describe('raw pixels from the back end', () => {
  test('are put into a canvas of their own size as they came, and scaled only when asked at another', () => {
    const doc = fakeDocument();
    const image = rawImage(3, 2);
    const own = rgbaPicture(image, 3, 2, { doc, ImageDataClass: FakeImageData });
    expect([own.width, own.height]).toEqual([3, 2]);
    const [[kind, data, x, y]] = own.calls;
    expect([kind, data.width, data.height, x, y]).toEqual(['put', 3, 2, 0, 0]);
    expect([...data.data]).toEqual([...pixels(3, 2)]);

    const scaled = rgbaPicture(image, 6, 4, { doc, ImageDataClass: FakeImageData });
    expect([scaled.width, scaled.height]).toEqual([6, 4]);
    const source = doc.made.at(-2);
    expect(scaled.calls).toEqual([['draw', source, 0, 0, 6, 4]]);
    expect([source.width, source.height]).toEqual([0, 0]); // let go once drawn
  });

  test.each([
    ['a text one byte short', () => rawImage(3, 2, pixels(3, 2).slice(1))],
    ['a text that is no base64', () => ({ ...rawImage(3, 2), dataBase64: '%%%%' })],
    ['no size', () => ({ ...rawImage(3, 2), width: 0 })],
  ])('%s gives no picture', (_what, make) => {
    expect(rgbaPicture(make(), 3, 2, { doc: fakeDocument(), ImageDataClass: FakeImageData })).toBeNull();
  });

  test('are told by their type', () => {
    expect(isRgbaPixels(rawImage(1, 1))).toBe(true);
    expect(isRgbaPixels({ mimeType: 'image/jpeg' })).toBe(false);
    expect(isRgbaPixels(null)).toBe(false);
  });
});
