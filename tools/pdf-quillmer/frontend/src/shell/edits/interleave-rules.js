// Interleaving two page sources, the pure part: what a side is, how the two lists alternate, the
// name of the result, the dialog's texts, and the check that a tab chosen as a side still holds
// the pages it held when it was chosen.
//
// A side is {kind: "tab" | "external", tabId (tabs only), label, items, signature (tabs only)}.
// Its items are snapshots taken when it was chosen; the result entries are copies with new ids,
// so the result points at the same pages without sharing an entry with any tab.

import { baseName } from '../../lib/format.js';
import { copyPageItem, firstOriginalPath, originalPath, snapshotPageItem, withoutExtension } from '../../pages/page-entry.js';

export const INTERLEAVE_LABEL = '두 문서 교차 합치기';
export const INTERLEAVE_OVERLAY = 'interleaveDocumentsOverlay';
export const SIDES = Object.freeze(['first', 'second']);

export const INTERLEAVE_TEXT = Object.freeze({
  tabPlaceholder: '열린 탭 선택',
  tabOption: (title, count) => `${title} (${count}페이지)`,
  description: (label, n) => `${label || '외부 PDF'} · ${n}페이지`,
  descriptionEmpty: '문서를 선택하거나 PDF를 드래그하세요.',
  summary: (total) => `결과: ${total}페이지 (1번 1쪽 → 2번 1쪽 순서)`,
  // Sides of different lengths: the pages left without a partner follow at the end.
  surplus: (sideNo, n) => ` · 짝이 없는 ${sideNo}번 문서 ${n}페이지는 끝에 이어 붙습니다`,
  // The status line after an apply names where the pages went.
  statusNewTab: (title, n) => `새 탭 "${title}"에 ${n}페이지를 교차 합쳐 만들었습니다.`,
  statusCurrent: (n) => `현재 탭에 ${n}페이지를 교차 합쳐 적용했습니다.`,
  summaryEmpty: '두 문서를 모두 지정하세요.',
  noPdfPages: 'PDF 페이지를 찾지 못했습니다.',
  externalFailed: (error) => `외부 PDF를 읽지 못했습니다: ${error}`,
  noCurrentTab: '현재 탭에 적용할 문서가 없습니다. 새 탭에 만들기를 사용하세요.',
  doneNewTab: (n) => `두 문서를 ${n}페이지로 교차 합쳐 새 탭에 만들었습니다.`,
  doneCurrent: (n) => `두 문서를 ${n}페이지로 교차 합쳐 현재 탭에 적용했습니다.`,
  // A tab chosen as a side was closed, or its pages changed, after it was chosen.
  sourceTabGone: (sideNo) => `${sideNo}번 문서로 고른 탭이 닫혔습니다. 문서를 다시 선택한 뒤 적용하세요.`,
  sourceTabChanged: (sideNo) => `${sideNo}번 문서로 고른 탭의 페이지 구성이 바뀌었습니다. 문서를 다시 선택한 뒤 적용하세요.`,
});

export const sideNumber = (side) => (side === 'second' ? 2 : 1);

const hasPages = (source) => Array.isArray(source?.items) && source.items.length > 0;

// A fingerprint of a page list: every field of every entry, in order. A rotation, a crop, a
// rewritten file or a new order all change it.
export function listSignature(items) {
  return JSON.stringify((items ?? []).map((entry) => snapshotPageItem(entry)));
}

export function tabSource(tab) {
  const items = (tab?.items ?? []).map((entry) => snapshotPageItem(entry));
  return {
    kind: 'tab',
    tabId: tab.id,
    label: String(tab.title ?? '').trim() || '문서',
    items,
    signature: listSignature(items),
  };
}

export function externalSource(paths, items) {
  return { kind: 'external', label: paths.map((p) => baseName(p)).join(', '), items };
}

// The ".pdf" paths (any letter case) of a list, trimmed, each once.
export function pdfPathsOf(paths) {
  const seen = new Set();
  const out = [];
  for (const given of paths ?? []) {
    const path = typeof given === 'string' ? given.trim() : '';
    if (!path.toLowerCase().endsWith('.pdf') || seen.has(path)) continue;
    seen.add(path);
    out.push(path);
  }
  return out;
}

// The sides a freshly opened dialog starts with: the active tab when it has pages, and the first
// other tab with pages, else the first tab with pages (one filled tab shows on both sides).
export function initialSides(tabs, activeId) {
  const filled = (tabs ?? []).filter((tab) => tab.items.length > 0);
  const active = filled.find((tab) => tab.id === activeId) ?? null;
  const other = filled.find((tab) => tab.id !== active?.id) ?? filled[0] ?? null;
  return { first: active ? tabSource(active) : null, second: other ? tabSource(other) : null };
}

export function sideDescription(source) {
  return hasPages(source) ? INTERLEAVE_TEXT.description(source.label, source.items.length) : INTERLEAVE_TEXT.descriptionEmpty;
}

export const canInterleave = (first, second) => hasPages(first) && hasPages(second);

export function summaryText(first, second) {
  if (!canInterleave(first, second)) return INTERLEAVE_TEXT.summaryEmpty;
  const a = first.items.length;
  const b = second.items.length;
  const summary = INTERLEAVE_TEXT.summary(a + b);
  if (a === b) return summary;
  return summary + INTERLEAVE_TEXT.surplus(a > b ? 1 : 2, Math.abs(a - b));
}

// Alternates the two lists (each reversed first when asked): first[0], second[0], first[1] …;
// the surplus of the longer list follows in its order. Every entry is a copy with a new id.
export function interleaveEntries(first, second, { reverseFirst = false, reverseSecond = false } = {}) {
  const a = reverseFirst ? [...first].reverse() : [...first];
  const b = reverseSecond ? [...second].reverse() : [...second];
  const out = [];
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    if (i < a.length) out.push(copyPageItem(a[i]));
    if (i < b.length) out.push(copyPageItem(b[i]));
  }
  return out;
}

// "{first}_{second}_[교차합치기]", each label without its last extension.
export function interleaveName(firstLabel, secondLabel) {
  const part = (label, fallback) => withoutExtension(String(label ?? '').trim()) || fallback;
  return `${part(firstLabel, '문서1')}_${part(secondLabel, '문서2')}_[교차합치기]`;
}

// The result list of an options record {first, second} (sides with `reverse` flags): the
// interleaved copies, each suggesting "{name}.pdf" and naming its user file.
export function interleaveResult(options) {
  const { first, second } = options;
  const entries = interleaveEntries(first.items, second.items, {
    reverseFirst: Boolean(first.reverse),
    reverseSecond: Boolean(second.reverse),
  });
  const name = interleaveName(first.label, second.label);
  const fallback = firstOriginalPath(entries);
  for (const entry of entries) {
    entry.saveSuggestName = `${name}.pdf`;
    entry.originalFilePath = originalPath(entry, fallback);
  }
  return { name, entries };
}

// Sides taken from tabs are read again at apply: a tab that was closed (its working files may be
// gone with it) or whose list changed since it was chosen is refused, naming the side. Answers
// {ok: true} or {ok: false, side, reason: "gone" | "changed", message}.
export function checkTabSources(options, sessionById) {
  for (const side of SIDES) {
    const source = options?.[side];
    if (source?.kind !== 'tab') continue;
    const tab = sessionById(source.tabId);
    if (!tab) return { ok: false, side, reason: 'gone', message: INTERLEAVE_TEXT.sourceTabGone(sideNumber(side)) };
    if (listSignature(tab.items) !== source.signature) {
      return { ok: false, side, reason: 'changed', message: INTERLEAVE_TEXT.sourceTabChanged(sideNumber(side)) };
    }
  }
  return { ok: true };
}
