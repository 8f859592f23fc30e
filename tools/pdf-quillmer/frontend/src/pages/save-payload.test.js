import { describe, expect, it } from 'vitest';

import { thumbnailKeyOf } from './render-keys.js';
import {
  adoptSavedPath,
  applyBoundSavePath,
  bindTabSavePath,
  SAVE_KIND,
  saveOverlayTexts,
  savePathQuestionOf,
  savedToastOf,
  toSavePayload,
} from './save-payload.js';

const page = (extra = {}) => ({
  id: 'p1',
  filePath: '/docs/a.pdf',
  pageNo: 2,
  rotation: 0,
  isBlank: false,
  widthMM: 210,
  heightMM: 297,
  sourceName: 'a.pdf',
  ...extra,
});

describe('toSavePayload', () => {
  it('sends every PageItem field with its zero value and nothing of the page only', () => {
    const [item] = toSavePayload([page({ forceCompositedPreview: true, warning: '경고' })]);
    expect(item).toEqual({
      filePath: '/docs/a.pdf',
      originalFilePath: '/docs/a.pdf',
      pageNo: 2,
      rotation: 0,
      isBlank: false,
      widthMM: 210,
      heightMM: 297,
      cropLeft: 0,
      cropBottom: 0,
      cropRight: 1,
      cropTop: 1,
      grayscale: false,
      scaleX: 1,
      scaleY: 1,
      saveSuggestName: '',
      objectEditLive: false,
      objectEditRev: 0,
      objectEditFromPage: 0,
      thumbnailJpeg: '',
    });
  });

  it('keeps the list edits as the save engine reads them', () => {
    const [item] = toSavePayload([
      page({
        originalFilePath: '/docs/original.pdf',
        rotation: 270,
        cropLeft: -0.1,
        cropBottom: 0.25,
        cropRight: 1.2,
        cropTop: 0.75,
        scaleX: 0.5,
        scaleY: 0,
        grayscale: 1,
        saveSuggestName: 'a_[재단].pdf',
        objectEditLive: 1,
        objectEditRev: 3,
        objectEditFromPage: 2,
      }),
    ]);
    expect(item).toMatchObject({
      originalFilePath: '/docs/original.pdf',
      rotation: 270,
      // Clamped into the page, as the thumbnails show it.
      cropLeft: 0,
      cropBottom: 0.25,
      cropRight: 1,
      cropTop: 0.75,
      scaleX: 0.5,
      scaleY: 1,
      grayscale: true,
      saveSuggestName: 'a_[재단].pdf',
      objectEditLive: true,
      objectEditRev: 3,
      objectEditFromPage: 2,
    });
  });

  // The file's /Thumb must show the page as saved, whichever pictures the grid drew.
  it.each([
    ['an edited entry drawn with its edits', { rotation: 90 }, ['edited'], 'EDITED'],
    ['an unedited entry drawn as the file shows it', {}, ['original'], 'ORIGINAL'],
    ['an edited entry drawn only without its edits', { rotation: 90 }, ['original'], ''],
    ['an entry never drawn', {}, [], ''],
  ])('thumbnail of %s', (_name, extra, drawn, expected) => {
    const entry = page(extra);
    const jpegs = new Map(drawn.map((kind) => [thumbnailKeyOf(entry, kind === 'edited'), kind.toUpperCase()]));
    const listThumbnailJpegOf = (key) => jpegs.get(key) ?? null;
    expect(toSavePayload([entry], { includeListThumbnails: true, listThumbnailJpegOf })[0].thumbnailJpeg).toBe(expected);
    // Not asked: never sent.
    expect(toSavePayload([entry], { listThumbnailJpegOf })[0].thumbnailJpeg).toBe('');
  });
});

describe('where a save goes: the page side of the output path', () => {
  it('an unbound tab sends each page its own origin and suggestion; a saved suggestion finds its file', () => {
    const session = {
      items: [
        page({ id: 'a', originalFilePath: '/docs/a.pdf' }),
        page({ id: 'b', filePath: '/tmp/pdf-merge-1/r.pdf', originalFilePath: '/docs/b.pdf', saveSuggestName: 'b_[분할].pdf' }),
      ],
    };
    expect(applyBoundSavePath(session)).toBe(false);
    expect(toSavePayload(session.items).map((i) => [i.originalFilePath, i.saveSuggestName])).toEqual([
      ['/docs/a.pdf', ''],
      ['/docs/b.pdf', 'b_[분할].pdf'],
    ]);
    adoptSavedPath(session.items, '/docs/b_[분할].pdf');
    expect(toSavePayload(session.items).map((i) => [i.originalFilePath, i.saveSuggestName])).toEqual([
      ['/docs/a.pdf', ''],
      ['/docs/b_[분할].pdf', ''],
    ]);
  });

  it('the Save As question holds each distinct source and suggestion once, in list order', () => {
    const records = toSavePayload([
      ...Array.from({ length: 3 }, (_, i) => page({ id: `a${i}`, pageNo: i + 1, originalFilePath: '/docs/a.pdf' })),
      page({ id: 'blank', filePath: '', isBlank: true }),
      page({ id: 'b', filePath: '/tmp/pdf-merge-1/r.pdf', originalFilePath: '/docs/b.pdf', saveSuggestName: 'b_[분할].pdf' }),
      page({ id: 'a9', pageNo: 9, originalFilePath: '/docs/a.pdf' }),
      page({ id: 'b2', filePath: '/tmp/pdf-merge-1/r.pdf', originalFilePath: '/docs/b.pdf' }),
    ]);
    expect(savePathQuestionOf(records).map((r) => [r.isBlank, r.originalFilePath, r.saveSuggestName, r.pageNo])).toEqual([
      [false, '/docs/a.pdf', '', 1],
      [true, '', '', 2],
      [false, '/docs/b.pdf', 'b_[분할].pdf', 2],
      [false, '/docs/b.pdf', '', 2],
    ]);
  });

  it('a tab bound by Save As names its file as every page’s origin, also for pages added later', () => {
    const session = { title: '결합문서 (2개 PDF)', items: [page({ id: 'a' }), page({ id: 'b', saveSuggestName: 'x.pdf' })] };
    expect(bindTabSavePath(session, '  /out/책자.pdf ')).toBe(true);
    expect(session).toMatchObject({ title: '책자.pdf', boundSavePath: '/out/책자.pdf' });
    session.items.push(page({ id: 'c', originalFilePath: '/docs/c.pdf', saveSuggestName: 'c_[재단].pdf' }));
    applyBoundSavePath(session);
    expect(toSavePayload(session.items).map((i) => [i.originalFilePath, i.saveSuggestName])).toEqual([
      ['/out/책자.pdf', ''],
      ['/out/책자.pdf', ''],
      ['/out/책자.pdf', ''],
    ]);
  });

  it.each([[''], ['   '], ['/out/'], ['C:\\out\\']])('the path %j binds nothing', (path) => {
    const session = { title: '문서 1', items: [page()] };
    expect(bindTabSavePath(session, path)).toBe(false);
    expect(session).toEqual({ title: '문서 1', items: [page()] });
  });
});

describe('the texts of a save', () => {
  it.each([
    [SAVE_KIND.save, 3, 'PDF 저장 중', '3페이지를 실제 PDF로 구성하고 있습니다…'],
    [SAVE_KIND.saveAs, 3, '다른 이름으로 저장 중', '다른 이름으로 저장 중…'],
    [SAVE_KIND.thumbnails, 1, '페이지 썸네일 저장 중', '페이지 썸네일 저장 중…'],
    ['unknown', 2, 'PDF 저장 중', '2페이지를 실제 PDF로 구성하고 있습니다…'],
  ])('kind %j', (kind, count, title, text) => {
    expect(saveOverlayTexts(kind, count)).toEqual({ title, text });
  });

  it('a save with pages saved blank is reported as an error that names the file, whatever its words', () => {
    expect(savedToastOf({ message: '2페이지 PDF를 저장했습니다. …', blankFallbackPages: [2] }, '/out/a.pdf')).toEqual({
      type: 'error',
      text: '일부 페이지 추출 오류\n2페이지 PDF를 저장했습니다. …\n저장됨: /out/a.pdf',
    });
    // A repaired page was saved whole: the words "추출 오류" alone make no error.
    const repaired = '1페이지 PDF를 저장했습니다. 추출 오류가 난 1번 페이지는 PDF 구조를 자동 수정해 저장했습니다.';
    expect(savedToastOf({ message: repaired }, '/out/a.pdf')).toEqual({ type: 'success', text: `${repaired}\n/out/a.pdf` });
  });
});
