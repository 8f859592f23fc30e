// The page side of the two scan corrections: footer centring (the page number at the foot of
// each scanned page moved to the middle, or the outer margins of a spread made equal, even pages
// raised or lowered to the odd pages' number height) and scan straightening (each page turned by
// its measured skew, or by a typed angle, optionally with its borders erased). A measure only
// reports; an apply measures afresh, changes the pages through the back end's page operations
// and commits the new entries to the current tab or a new tab with one undo step.
//
// Pages are measured as the list shows them: each request carries the entry's rotation and crop
// window as a save would send them, so a turned or cropped scan moves by what was measured on
// the page as shown.
//
// `env`: App (the bridge), pageCore (latestEntries, commitResultItems, canOpenTab,
// prepareObjectEdits), hooks (pageTargets), ui {showToast, setBusy, errorText},
// progress {show, set, hide, isOpen}.

import { toSavePayload } from '../pages/save-payload.js';
import { copyPageItem, effectiveSize, resultPageItem } from '../pages/page-entry.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import { checkEraseBorderWidth } from './erase-borders.js';

export const footerMinShiftMM = 0.12;
const MIN_AUTO_ANGLE = 0.05;
const MIN_MANUAL_ANGLE = 0.001;

export const SCAN_TEXT = Object.freeze({
  noFooterPages: '맞출 페이지가 없습니다.',
  noDeskewPages: '보정할 페이지가 없습니다.',
  noTargets: '페이지를 고를 수 없습니다.',
  footerFailed: (text) => `스캔문서 가운데 맞춤 실패: ${text}`,
  deskewFailed: (text) => `스캔문서 기울기 자동 보정 실패: ${text}`,
  manualAngle: '보정 각도는 0°를 제외한 -180°~180°로 입력하세요. +는 시계 방향, −는 반시계 방향입니다.',
  shiftMissing: '이동된 페이지를 만들지 못했습니다.',
  turnMissing: '기울기를 보정한 페이지를 만들지 못했습니다.',
  eraseMissing: '테두리를 지운 페이지를 만들지 못했습니다.',
  updating: '목록을 갱신하는 중…',
});

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const num = (v) => (finite(v) ? v : 0);

export function footerReportRow(pageNumber, shift) {
  return {
    pageNumber,
    found: Boolean(shift?.found),
    visualRightMM: num(shift?.visualRightMM),
    visualUpMM: num(shift?.visualUpMM),
    offsetXMM: num(shift?.offsetXMM),
    offsetYMM: num(shift?.offsetYMM),
    leftGapMM: num(shift?.leftGapMM),
    rightGapMM: num(shift?.rightGapMM),
    bottomGapMM: num(shift?.bottomGapMM),
    spreadTargetMM: num(shift?.spreadTargetMM),
    verticalTargetMM: num(shift?.verticalTargetMM),
    verticalMatched: Boolean(shift?.verticalMatched),
    byContent: Boolean(shift?.byContent),
  };
}

export const deskewReportRow = (pageNumber, r) => ({
  pageNumber,
  found: Boolean(r?.found),
  angleDegrees: num(r?.angleDegrees),
  confidence: num(r?.confidence),
});

export const footerMoves = (row) => row.found && (Math.abs(row.offsetXMM) >= footerMinShiftMM || Math.abs(row.offsetYMM) >= footerMinShiftMM);

// The typed angle of a manual straightening; null in automatic mode.
export function manualAngleOf(options) {
  if (options?.mode !== 'manual') return null;
  const raw = options.angleDegrees;
  const angle = typeof raw === 'string' ? (raw.trim() === '' ? Number.NaN : Number(raw)) : raw;
  if (!finite(angle) || angle < -180 || angle > 180 || Math.abs(angle) < MIN_MANUAL_ANGLE) {
    throw new Error(SCAN_TEXT.manualAngle);
  }
  return angle;
}

// The progress listener of a measurement event, shown only while the progress overlay is open.
export function measureProgressShown(payload, fallbackWord) {
  const current = Math.max(0, num(payload?.current));
  const total = Math.max(0, num(payload?.total));
  const percent = finite(payload?.percent) ? payload.percent : total > 0 ? (current / total) * 100 : 0;
  const given = typeof payload?.message === 'string' ? payload.message.trim() : '';
  const message = given || (total > 0 ? `${fallbackWord} (${current}/${total})` : fallbackWord);
  return { percent, message, subtitle: total > 0 ? `${current} / ${total} 페이지` : '' };
}

export function createScanCorrection({ App, pageCore, hooks, ui, progress }) {
  const sessionOf = (context) => context?.session ?? pageCore.activeSession?.() ?? null;

  // pageTargets: {item, index, pageNumber} of the tab's list.
  function pageTargets(context, options) {
    if (!hooks.has('pageTargets')) throw new Error(SCAN_TEXT.noTargets);
    const session = sessionOf(context);
    const items = session?.items ?? [];
    const numbers = hooks.call('pageTargets', context, options) ?? [];
    return numbers.map((pageNumber) => ({ item: items[pageNumber - 1], index: pageNumber - 1, pageNumber })).filter((t) => t.item);
  }

  const fresh = (entries) => (pageCore.latestEntries ? pageCore.latestEntries(entries) : entries);

  function footerMeasureEntries(context, options) {
    const targets = pageTargets(context, options);
    const items = sessionOf(context)?.items ?? [];
    let reference = [];
    try {
      reference = pageTargets(context, { ...options, parity: 'all' }).filter((t) => t.pageNumber % 2 === 1);
    } catch {
      reference = [];
    }
    if (reference.length === 0) {
      const seen = new Set();
      for (const t of targets) {
        if (t.pageNumber % 2 !== 0) continue;
        const partner = t.pageNumber + 1 <= items.length ? t.pageNumber + 1 : t.pageNumber - 1;
        if (partner < 1 || seen.has(partner)) continue;
        seen.add(partner);
        reference.push({ item: items[partner - 1], index: partner - 1, pageNumber: partner });
      }
    }
    const moving = new Set(targets.map((t) => t.pageNumber));
    const entries = [...targets.map((t) => ({ ...t, move: true })), ...reference.filter((t) => !moving.has(t.pageNumber)).map((t) => ({ ...t, move: false }))];
    return { entries, move: targets };
  }

  function footerRequests(entries, align) {
    const payload = toSavePayload(fresh(entries.map((e) => e.item)));
    return entries.map((e, i) => ({
      filePath: payload[i].filePath,
      pageNo: payload[i].pageNo,
      align,
      even: e.pageNumber % 2 === 0,
      rotation: payload[i].rotation,
      cropLeft: payload[i].cropLeft,
      cropBottom: payload[i].cropBottom,
      cropRight: payload[i].cropRight,
      cropTop: payload[i].cropTop,
    }));
  }

  async function measureFooterRows(entries, align) {
    const shifts = await App.MeasureFooterNumberShifts(footerRequests(entries, align));
    return entries.map((e, i) => ({ entry: e, row: footerReportRow(e.pageNumber, shifts?.[i]) }));
  }

  async function measureFooterShifts(context, options = {}) {
    const { entries, move } = footerMeasureEntries(context, options);
    if (move.length === 0) throw new Error(SCAN_TEXT.noFooterPages);
    const n = entries.length;
    try {
      progress.show('하단 쪽번호 계산', `${n}페이지의 쪽번호 위치를 계산합니다…`);
      ui.setBusy(true, `쪽번호 계산 중… (0/${n})`);
      const measured = await measureFooterRows(entries, options.align === 'spread' ? 'spread' : 'center');
      progress.set({ percent: 100, message: `${move.length}페이지 계산을 마쳤습니다.`, subtitle: `${n} / ${n} 페이지` });
      return measured.filter((m) => m.entry.move).map((m) => m.row);
    } finally {
      progress.hide();
      ui.setBusy(false);
    }
  }

  // The commit of a run's new entries with one undo step; the guard's answer, or null when it
  // refused (the overlay is hidden either way).
  function commit(context, options, { titleSuffix, sourceItem, targets, results, title }) {
    progress.set({ percent: 100, message: SCAN_TEXT.updating });
    const done = pageCore.commitResultItems({
      holder: context?.holder ?? null,
      inputs: options,
      fallback: 'current',
      titleSuffix,
      sourceItem,
      targets,
      results,
      undoLabel: title,
    });
    progress.hide();
    if (done?.ok) return done;
    ui.setBusy(false);
    return null;
  }

  const told = (message, kind) => {
    ui.setBusy(false, message, kind === 'error' ? { kind: 'error' } : undefined);
    ui.showToast(message, kind);
  };

  function failRun(err, failedText) {
    progress.hide();
    told(failedText(ui.errorText(err)), 'error');
    return { ok: false, error: ui.errorText(err) };
  }

  function refuse(error) {
    const text = ui.errorText(error);
    ui.showToast(text, 'error');
    return { ok: false, error: text };
  }

  async function runFooterCenter(context, options = {}) {
    let chosen;
    try {
      chosen = footerMeasureEntries(context, options);
    } catch (err) {
      return refuse(err);
    }
    const { entries, move } = chosen;
    if (move.length === 0) return refuse(SCAN_TEXT.noFooterPages);
    const newTab = wantsNewTab(options, 'current');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };
    const spread = options.align === 'spread';
    const title = spread ? '스캔문서 펼침면 맞춤' : '스캔문서 가운데 맞춤';
    try {
      progress.show(title, `${move.length}페이지의 하단 쪽번호를 찾고 있습니다…`);
      ui.setBusy(true, '쪽번호 위치 계산 중…');
      await pageCore.prepareObjectEdits?.();
      const current = fresh(entries.map((e) => e.item));
      const refreshed = entries.map((e, i) => ({ ...e, item: current[i] }));
      progress.set({ percent: 8, message: '하단 쪽번호 위치를 계산하는 중…' });
      const measured = await measureFooterRows(refreshed, spread ? 'spread' : 'center');
      const moving = measured.filter((m) => m.entry.move);
      const m = moving.filter((x) => footerMoves(x.row)).length;
      const report = [];
      const results = [];
      let g = 0;
      for (const { entry, row } of moving) {
        report.push(row.found ? row : { pageNumber: row.pageNumber, found: false, visualRightMM: 0, visualUpMM: 0 });
        if (!footerMoves(row)) {
          results.push(copyPageItem(entry.item));
          continue;
        }
        g += 1;
        progress.set({ percent: 15 + (g / m) * 80, message: `이동 중… (${g}/${m})` });
        const [item] = toSavePayload([entry.item]);
        const shifted = await App.ShiftPage(item, { offsetXMM: row.offsetXMM, offsetYMM: row.offsetYMM });
        if (!shifted?.filePath) throw new Error(SCAN_TEXT.shiftMissing);
        results.push(resultPageItem(entry.item, shifted, title, { bakedContentOffset: true }));
      }
      if (g === 0) {
        progress.hide();
        const message = spread ? '하단 쪽번호를 찾지 못했거나 여백과 높이가 이미 같습니다.' : '하단 쪽번호를 찾지 못했거나 이미 가운데와 홀수 높이에 있습니다.';
        told(message, 'info');
        return { ok: true, unchanged: true, count: 0, message, report };
      }
      const done = commit(context, options, {
        titleSuffix: spread ? '_[펼침면맞춤]' : '_[가운데맞춤]',
        sourceItem: moving[0].entry.item,
        targets: moving.map((x) => x.entry.item),
        results,
        title,
      });
      if (!done) return { ok: false, report };
      const message = spread
        ? `${g}페이지의 펼침면 여백을 맞췄습니다. 짝수는 홀수 쪽번호 높이에 맞췄습니다.`
        : `${g}페이지를 좌우 가운데로 맞췄습니다. 짝수는 홀수 쪽번호 높이에 맞췄습니다.`;
      told(message, 'success');
      return { ok: true, count: g, message, report, allowActiveSessionChange: Boolean(done.newTab) };
    } catch (err) {
      return failRun(err, SCAN_TEXT.footerFailed);
    }
  }

  function deskewRequests(targets, options) {
    const payload = toSavePayload(fresh(targets.map((t) => t.item)));
    return payload.map((item) => ({
      filePath: item.filePath,
      pageNo: item.pageNo,
      rotation: item.rotation || 0,
      axis: options.axis === 'vertical' ? 'vertical' : 'horizontal',
    }));
  }

  const lineWord = (options) => (options.axis === 'vertical' ? '세로 선' : '가로 선');

  async function measureDeskewAngles(context, options = {}) {
    const targets = pageTargets(context, options);
    if (targets.length === 0) throw new Error(SCAN_TEXT.noDeskewPages);
    const manual = manualAngleOf(options);
    if (manual !== null) return targets.map((t) => ({ pageNumber: t.pageNumber, found: true, angleDegrees: manual, confidence: 1 }));
    const n = targets.length;
    try {
      progress.show('스캔 기울기 계산', `${n}페이지의 ${lineWord(options)} 기울기를 계산합니다…`);
      ui.setBusy(true, `기울기 계산 중… (0/${n})`);
      const results = await App.MeasureScanDeskew(deskewRequests(targets, options));
      progress.set({ percent: 100, message: `${n}페이지 계산을 마쳤습니다.`, subtitle: `${n} / ${n} 페이지` });
      return targets.map((t, i) => deskewReportRow(t.pageNumber, results?.[i]));
    } finally {
      progress.hide();
      ui.setBusy(false);
    }
  }

  async function runDeskew(context, options = {}) {
    let targets;
    let manual;
    let width;
    try {
      targets = pageTargets(context, options);
      manual = manualAngleOf(options);
      width = checkEraseBorderWidth(
        options,
        targets.map((t) => t.item),
      );
    } catch (err) {
      return refuse(err);
    }
    if (targets.length === 0) return refuse(SCAN_TEXT.noDeskewPages);
    if (wantsNewTab(options, 'current') && !pageCore.canOpenTab()) return { ok: false };
    const title = manual !== null ? '스캔문서 기울기 사용자 보정' : '스캔문서 기울기 자동 보정';
    const n = targets.length;
    try {
      progress.show(title, manual !== null ? `${n}페이지를 입력한 ${manual}°만큼 돌립니다…` : `${n}페이지의 ${lineWord(options)} 기울기를 찾고 있습니다…`);
      ui.setBusy(true, manual !== null ? '입력 각도 적용 중…' : '기울기 계산 중…');
      await pageCore.prepareObjectEdits?.();
      const current = fresh(targets.map((t) => t.item));
      const measured =
        manual !== null
          ? current.map(() => ({ found: true, angleDegrees: manual, confidence: 1 }))
          : await App.MeasureScanDeskew(deskewRequests(targets, options));
      const least = manual !== null ? MIN_MANUAL_ANGLE : MIN_AUTO_ANGLE;
      const report = [];
      const results = [];
      let turned = 0;
      let erased = 0;
      for (let b = 0; b < n; b += 1) {
        const row = deskewReportRow(targets[b].pageNumber, measured?.[b]);
        report.push(row);
        progress.set({ percent: ((b + 1) / n) * 100, message: `기울기 보정 중… (${b + 1}/${n})` });
        let entry = current[b];
        let changed = false;
        if (row.found && Math.abs(row.angleDegrees) >= least) {
          const [item] = toSavePayload([entry]);
          const result = await App.TransformPage(item, {
            angleDegrees: row.angleDegrees,
            scaleX: 1,
            scaleY: 1,
            offsetXMM: 0,
            offsetYMM: 0,
            canvasMode: 'keep',
          });
          if (!result?.filePath) throw new Error(SCAN_TEXT.turnMissing);
          entry = resultPageItem(entry, result, title);
          changed = true;
          turned += 1;
        }
        if (width > 0) {
          const [item] = toSavePayload([entry]);
          const result = await App.ErasePageBorders(item, width);
          if (!result?.filePath) throw new Error(SCAN_TEXT.eraseMissing);
          entry = resultPageItem(entry, result, title);
          changed = true;
          erased += 1;
        }
        results.push(changed ? entry : copyPageItem(entry));
      }
      if (turned === 0 && erased === 0) {
        progress.hide();
        const message = `${options.axis === 'vertical' ? '세로 선을 찾지 못했거나 이미 수직입니다.' : '가로 선을 찾지 못했거나 이미 수평입니다.'} 원본을 유지했습니다. 설정을 바꿔 다시 적용할 수 있습니다.`;
        told(message, 'info');
        return { ok: true, unchanged: true, count: 0, rotatedCount: 0, erasedCount: 0, message, report };
      }
      const done = commit(context, options, {
        titleSuffix: '_[기울기보정]',
        sourceItem: targets[0].item,
        targets: targets.map((t) => t.item),
        results,
        title,
      });
      if (!done) return { ok: false, report };
      const message = erased > 0 ? `기울기 ${turned}페이지 보정 · 테두리 ${erased}페이지 사방 ${width} mm 지움` : `${turned}페이지의 기울기를 보정했습니다.`;
      told(message, 'success');
      return {
        ok: true,
        count: erased || turned,
        rotatedCount: turned,
        erasedCount: erased,
        message,
        report,
        allowActiveSessionChange: Boolean(done.newTab),
      };
    } catch (err) {
      return failRun(err, SCAN_TEXT.deskewFailed);
    }
  }

  // The listeners of the measurements' progress events, registered once at start-up.
  function listenToProgress(eventsOn) {
    const show = (word) => (payload) => {
      if (!progress.isOpen()) return;
      progress.set(measureProgressShown(payload, word));
    };
    eventsOn('footer-center:progress', show('쪽번호 계산 중…'));
    eventsOn('scan-deskew:progress', show('기울기 계산 중…'));
  }

  return {
    footerMeasureEntries,
    measureFooterShifts,
    runFooterCenter,
    measureDeskewAngles,
    runDeskew,
    listenToProgress,
    hooks: { measureFooterShifts, runFooterCenter, measureDeskewAngles, runDeskew },
  };
}
