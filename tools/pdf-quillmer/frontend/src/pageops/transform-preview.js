// The picture of a page after one or more transform steps, drawn in the page (no back-end
// call) with the same geometry as TransformPage: the host's renderPagePreview.

import { effectiveSize } from '../pages/page-entry.js';
import { normalizeTransformInput } from './transform-rules.js';

const MAX_SIDE_PX = 1800;
const STEP_TYPES = new Set(['transform', 'rotate', 'scale', 'shift']);
const clamp = (v, lo, hi, fallback) => (Number.isFinite(Number(v)) ? Math.min(hi, Math.max(lo, Number(v))) : fallback);

// The board in mm after the step, and the canvas size its picture gets from a source of
// sourceW × sourceH pixels showing a W × H mm page.
export function transformStepGeometry(sourceW, sourceH, size, input) {
  const t = normalizeTransformInput(input);
  const W = Math.max(0.01, Number(size?.widthMM) || 210);
  const H = Math.max(0.01, Number(size?.heightMM) || 297);
  const theta = (t.angleDegrees * Math.PI) / 180;
  const bw = Math.abs(W * t.scaleX * Math.cos(theta)) + Math.abs(H * t.scaleY * Math.sin(theta));
  const bh = Math.abs(W * t.scaleX * Math.sin(theta)) + Math.abs(H * t.scaleY * Math.cos(theta));
  let board = { widthMM: W, heightMM: H };
  let fit = 1;
  if (t.canvasMode === 'expand') board = { widthMM: bw, heightMM: bh };
  else if (t.canvasMode === 'fit' && bw > 0 && bh > 0) fit = Math.min(1, W / bw, H / bh);
  const f = Math.min(sourceW / W, sourceH / H);
  const p = Math.max(1, board.widthMM * f);
  const q = Math.max(1, board.heightMM * f);
  const m = Math.min(1, MAX_SIDE_PX / p, MAX_SIDE_PX / q);
  return { t, theta, fit, f, m, board, widthPx: Math.max(1, Math.round(p * m)), heightPx: Math.max(1, Math.round(q * m)) };
}

export function drawTransformStep(source, size, input, doc = document) {
  const g = transformStepGeometry(source.width, source.height, size, input);
  const canvas = doc.createElement('canvas');
  canvas.width = g.widthPx;
  canvas.height = g.heightPx;
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.translate(canvas.width / 2 + g.t.offsetXMM * g.f * g.m, canvas.height / 2 - g.t.offsetYMM * g.f * g.m);
  ctx.rotate(g.theta);
  ctx.scale(g.t.scaleX * g.fit * g.m, g.t.scaleY * g.fit * g.m);
  ctx.drawImage(source, -source.width / 2, -source.height / 2);
  return { canvas, dimensions: g.board };
}

// `previews.showPagePreview` renders the page; `session` is the tab the host stands on.
export function createTransformPreview({ pageCore, previews, doc = document }) {
  return async function renderTransformPreview(context, request = {}) {
    const session = context?.session ?? pageCore.store.activeSession();
    const items = session?.items ?? [];
    if (items.length === 0) throw new Error('미리볼 페이지가 없습니다.');
    const anchor = items.findIndex((e) => e.id === session.anchorId);
    const pageNumber = request.pageNumber ?? (anchor >= 0 ? anchor + 1 : 1);
    if (!Number.isInteger(Number(pageNumber)) || pageNumber < 1 || pageNumber > items.length) {
      throw new Error(`미리보기 페이지는 1~${items.length} 범위로 입력하세요.`);
    }
    const entry = items[pageNumber - 1];
    const box = { width: clamp(request.maxWidth, 100, 1600, 900), height: clamp(request.maxHeight, 100, 1600, 900) };
    const zoom = clamp(request.pixelRatio, 1, 3, 1.5);
    let canvas = doc.createElement('canvas');
    await previews.showPagePreview(canvas, entry, { session, position: pageNumber - 1, box, zoom, group: 'dialog' });
    const hasStep = ['angleDegrees', 'angle', 'scaleX', 'scalePercent', 'offsetXMM', 'offsetYMM'].some((k) => request[k] !== undefined);
    const steps = Array.isArray(request.operations) ? request.operations : hasStep ? [request] : [];
    let size = effectiveSize(entry);
    for (const step of steps) {
      const type = step?.type ?? 'transform';
      if (!STEP_TYPES.has(type)) throw new Error(`지원하지 않는 미리보기 작업입니다: ${type}`);
      const drawn = drawTransformStep(canvas, size, step, doc);
      canvas = drawn.canvas;
      size = drawn.dimensions;
    }
    return {
      pageNumber,
      pageCount: items.length,
      widthMM: size.widthMM,
      heightMM: size.heightMM,
      mimeType: 'image/png',
      dataUrl: canvas.toDataURL('image/png'),
    };
  };
}
