// The straightening button of the measure tool (`btnStraightenMeasure`, in the preview heading):
// once a measurement is complete it offers to turn the measured page so that the measured line
// becomes level, or upright when it is steeper than 45°. One TransformPage call on that page,
// its size kept, committed in the current tab as one undo step.
//
// The measured line comes through the `measureTool` hook ({isOn(), measured() → {entryId,
// entry, angle} or null, reset()}); without it the button stays hidden.
//
// The click runs under the page's operation guard (one run at a time, the tab held while it
// waits). `env`: App (TransformPage), pageCore (store, documentOperation, prepareObjectEdits,
// latestEntries, commitResultItems), hooks, ui {showToast, setBusy, errorText}, progress {show,
// hide}.

import { toSavePayload } from '../pages/save-payload.js';
import { resultPageItem } from '../pages/page-entry.js';
import { straightenAngle } from './transform-rules.js';

export const STRAIGHTEN_TEXT = Object.freeze({
  upright: '수직으로 맞추기',
  level: '0°로 맞추기',
  uprightTip: '측정한 세로 선이 수직이 되도록 이 페이지만 조금 돌립니다. 페이지 크기는 그대로입니다.',
  levelTip: '측정한 각도가 0°가 되도록 이 페이지만 돌립니다. 페이지 크기는 유지되고 모서리는 잘립니다.',
  otherTab: '현재 탭에서 측정한 페이지만 맞출 수 있습니다.',
  alreadyUpright: '이미 수직입니다.',
  alreadyLevel: '이미 0°입니다.',
  title: '측정 기울기 보정',
  uprightWork: '측정한 세로 선을 수직으로 맞추는 중…',
  levelWork: '측정한 각도를 0°로 맞추는 중…',
  busy: '기울기 보정 중…',
  noPage: '맞출 페이지가 없습니다.',
  noFile: '기울기를 맞춘 페이지를 만들지 못했습니다.',
  notCommitted: '기울기 보정을 적용하지 못했습니다.',
  uprightDone: '측정한 세로 선을 수직으로 맞췄습니다. ',
  levelDone: '측정한 각도를 0°로 맞췄습니다. ',
  turned: (degrees) => `${Math.abs(degrees).toFixed(2)}° 돌렸습니다.`,
  undoNote: ' Ctrl+Z로 되돌릴 수 있습니다.',
  failed: (text) => `측정 기울기 보정 실패: ${text}`,
  titleSuffix: '_[기울기보정]',
});

const signed = (degrees) => `${degrees > 0 ? '+' : ''}${degrees.toFixed(2)}°`;

export function straightenButtonState(line) {
  if (!line || !Number.isFinite(line.angle)) return null;
  const correction = straightenAngle(line.angle);
  if (correction == null) return null;
  const upright = Math.abs(line.angle) > 45;
  return {
    text: `${upright ? STRAIGHTEN_TEXT.upright : STRAIGHTEN_TEXT.level} ${signed(correction)}`,
    title: upright ? STRAIGHTEN_TEXT.uprightTip : STRAIGHTEN_TEXT.levelTip,
  };
}

export function createStraightenButton({ App, pageCore, hooks, ui, progress, doc = document }) {
  const button = () => doc.getElementById('btnStraightenMeasure');
  const measure = () => hooks.get('measureTool');
  let running = false;

  function refreshStraightenButton() {
    const el = button();
    if (!el) return;
    const tool = measure();
    const state = tool?.isOn?.() ? straightenButtonState(tool.measured?.()) : null;
    el.hidden = !state;
    el.textContent = state?.text ?? '';
    el.title = state?.title ?? '';
  }

  async function straightenMeasuredPage(context) {
    const line = measure()?.measured?.();
    if (running || !line) return;
    const session = context?.session ?? pageCore.store.activeSession();
    const entry = session?.items.find((e) => String(e.id) === String(line.entryId)) ?? null;
    if (!entry) {
      ui.showToast(STRAIGHTEN_TEXT.otherTab, 'info');
      return;
    }
    const upright = Math.abs(line.angle) > 45;
    const correction = straightenAngle(line.angle);
    if (correction == null) {
      ui.showToast(upright ? STRAIGHTEN_TEXT.alreadyUpright : STRAIGHTEN_TEXT.alreadyLevel, 'info');
      return;
    }
    running = true;
    const el = button();
    if (el) el.disabled = true;
    progress.show(STRAIGHTEN_TEXT.title, upright ? STRAIGHTEN_TEXT.uprightWork : STRAIGHTEN_TEXT.levelWork);
    ui.setBusy(true, STRAIGHTEN_TEXT.busy);
    try {
      await pageCore.prepareObjectEdits();
      const [current] = pageCore.latestEntries([entry]);
      if (!current || current.isBlank) throw new Error(STRAIGHTEN_TEXT.noPage);
      const [item] = toSavePayload([current]);
      const answer = await App.TransformPage(item, {
        angleDegrees: correction,
        scaleX: 1,
        scaleY: 1,
        offsetXMM: 0,
        offsetYMM: 0,
        canvasMode: 'keep',
      });
      if (!answer?.filePath) throw new Error(STRAIGHTEN_TEXT.noFile);
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: { resultDestination: 'current' },
        titleSuffix: STRAIGHTEN_TEXT.titleSuffix,
        targets: [current],
        results: [resultPageItem(current, answer, STRAIGHTEN_TEXT.title)],
        undoLabel: STRAIGHTEN_TEXT.title,
      });
      if (!done?.ok) {
        ui.setBusy(false, STRAIGHTEN_TEXT.notCommitted);
        return;
      }
      measure()?.reset?.();
      const text = `${upright ? STRAIGHTEN_TEXT.uprightDone : STRAIGHTEN_TEXT.levelDone}${STRAIGHTEN_TEXT.turned(correction)}`;
      ui.setBusy(false, text);
      ui.showToast(`${text}${STRAIGHTEN_TEXT.undoNote}`, 'success');
    } catch (err) {
      const text = STRAIGHTEN_TEXT.failed(ui.errorText(err));
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
    } finally {
      progress.hide();
      running = false;
      const after = button();
      if (after) after.disabled = false;
      refreshStraightenButton();
    }
  }

  const guarded = pageCore.documentOperation
    ? pageCore.documentOperation((context) => straightenMeasuredPage(context), STRAIGHTEN_TEXT.title, { requiresPages: true })
    : straightenMeasuredPage;
  button()?.addEventListener('click', () => {
    if (measure()?.measured?.()) guarded();
  });

  return {
    refreshStraightenButton,
    straightenMeasuredPage,
    hooks: { refreshStraightenButton, straightenAngle },
  };
}
