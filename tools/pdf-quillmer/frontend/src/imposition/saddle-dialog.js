// The two booklet dialogs, saddle stitch (`saddleStitchOverlay`) and partial saddle stitch
// (`partialSaddleOverlay`): one markup and one module, the ids differing only in their prefix.
// Each gathers the spread settings, shows a live summary and hint and refuses to apply while a
// setting is invalid; it is the prompt of its plug-in ("saddle-stitch-js",
// "partial-saddle-stitch-js") and docks as a settings panel that stays open after an apply.

import { $, isOpen, mountMarkup } from '../lib/dom.js';
import { effectiveSize } from '../pages/page-entry.js';
import { normalizeParity, openingScope, scopeEntries, showRefreshVerdict } from './imposition-common.js';
import { checkedValue, createDockedDialog, enableGroup, fieldText, isChecked, setChecked, setValue } from './docked-dialog.js';
import { SADDLE_KIND, defaultFinishSize, saddleRefresh } from './saddle-rules.js';
import { fieldNumber } from './tile-rules.js';
import saddleMarkup from './saddle-dialog.html?raw';

const SECTION_FIELDS = `
    <fieldset class="imposition-group">
      <legend>구간</legend>
      <label>구간 페이지 수 <input type="number" id="inpPartialSaddleSectionPages" min="4" max="2000" step="4" /></label>
      <span id="partialSaddleSectionCount" class="imposition-summary">—</span>
    </fieldset>`;

const SUBTITLE = '최종 재단 크기·도련에 맞춰 원고를 먼저 오려낸 뒤, 결과를 중철 순서와 접지 간격에 맞춰 배치합니다.';

export const BOOKLET_DIALOGS = Object.freeze({
  saddle: { prefix: 'saddleStitch', Prefix: 'SaddleStitch', title: '중철 터잡기', focus: 'inpSaddleStitchGapX' },
  partial: { prefix: 'partialSaddle', Prefix: 'PartialSaddle', title: '부분중철(접지제본)', focus: 'inpPartialSaddleSectionPages' },
});

const OPEN_TEXT = Object.freeze({
  saddle: { noPages: '중철 터잡기할 페이지가 없습니다.', noView: '중철 터잡기 화면을 불러오지 못했습니다.' },
  partial: { noPages: '부분중철(접지제본)할 페이지가 없습니다.', noView: '부분중철(접지제본) 화면을 불러오지 못했습니다.' },
});

export function bookletMarkup(kind) {
  const { prefix, Prefix } = BOOKLET_DIALOGS[kind];
  const html = saddleMarkup.replaceAll('__p__', prefix).replaceAll('__P__', Prefix);
  return html.replace('<!--section-->', kind === SADDLE_KIND.partial ? SECTION_FIELDS : '');
}

export function mountBookletDialogs(doc = document) {
  mountMarkup(bookletMarkup(SADDLE_KIND.saddle), doc);
  mountMarkup(bookletMarkup(SADDLE_KIND.partial), doc);
}

const finiteOr = (value, fallback) => (Number.isFinite(Number(value)) && value !== '' && value !== null ? Number(value) : fallback);

// `runBooklet(kind, context, settings)`: saddle-run.js; `runGuarded`: the same under the
// page's operation guard, for an apply without a waiting prompt.
export function createBookletDialog(kind, { pageCore, ui, hooks, runGuarded, registerEscapeCloser }) {
  const { prefix, Prefix, title, focus } = BOOKLET_DIALOGS[kind];
  const id = (name) => name.replace('@', Prefix);
  const rootId = `${prefix}Overlay`;
  const frame = createDockedDialog({
    id: rootId,
    hooks,
    onClose: () => {
      $(`${prefix}Title`).textContent = title;
      $(`${prefix}Subtitle`).textContent = SUBTITLE;
    },
  });
  const session = () => pageCore.store.activeSession();

  function readSettings() {
    const settings = {
      scope: checkedValue(`${prefix}Scope`) === 'selected' ? 'selected' : 'all',
      parity: normalizeParity(checkedValue(`${prefix}Parity`)),
      cols: 2,
      rows: 1,
      count: 2,
      gapY: 0,
      gapX: fieldNumber(fieldText(id('inp@GapX'))),
      marginTop: fieldNumber(fieldText(id('inp@MarginTop'))),
      marginBottom: fieldNumber(fieldText(id('inp@MarginBottom'))),
      marginLeft: fieldNumber(fieldText(id('inp@MarginLeft'))),
      marginRight: fieldNumber(fieldText(id('inp@MarginRight'))),
      drawBorder: isChecked(id('chk@Border')),
      keepAspect: isChecked(id('chk@KeepAspect')),
      fitToPage: isChecked(`${prefix}ScaleFit`),
      paperMode: isChecked(`${prefix}PaperCustom`) ? 'custom' : 'auto',
      paperWidth: fieldNumber(fieldText(id('inp@PaperWidth'))),
      paperHeight: fieldNumber(fieldText(id('inp@PaperHeight'))),
      cropMarks: isChecked(id('chk@CropMarks')),
      markGap: fieldNumber(fieldText(id('inp@MarkGap'))),
      markLen: fieldNumber(fieldText(id('inp@MarkLen'))),
      bleed: fieldNumber(fieldText(id('inp@Bleed'))),
      finishSizeEnabled: isChecked(id('chk@FinishSize')),
      finishWidth: fieldNumber(fieldText(id('inp@FinishWidth'))),
      finishHeight: fieldNumber(fieldText(id('inp@FinishHeight'))),
      contentOffsetEnabled: isChecked(id('chk@ContentOffset')),
      contentOffsetX: fieldNumber(fieldText(id('inp@ContentOffsetX'))),
      contentOffsetY: fieldNumber(fieldText(id('inp@ContentOffsetY'))),
      resultDestination: isChecked(`${prefix}ResultDestCurrent`) ? 'current' : 'newTab',
    };
    if (kind === SADDLE_KIND.partial) settings.sectionPages = fieldNumber(fieldText('inpPartialSaddleSectionPages'));
    return settings;
  }

  function refresh() {
    if (!isOpen(rootId)) return null;
    const s = readSettings();
    enableGroup(`${prefix}CropFields`, s.cropMarks);
    enableGroup(`${prefix}ContentOffsetInputs`, s.contentOffsetEnabled);
    enableGroup(`${prefix}FinishSizeInputs`, s.finishSizeEnabled);
    enableGroup(`${prefix}CustomPaperFields`, s.paperMode === 'custom');
    const keep = $(id('chk@KeepAspect'));
    if (keep) keep.disabled = !s.fitToPage;
    const sizes = scopeEntries(session(), s).map((entry) => effectiveSize(entry));
    const view = saddleRefresh(kind, s, sizes);
    $(`${prefix}LayoutSummary`).textContent = view.summary;
    if (kind === SADDLE_KIND.partial) $('partialSaddleSectionCount').textContent = view.sectionCount;
    showRefreshVerdict({
      hint: $(`${prefix}Hint`),
      valueElement: $(`${prefix}HintValue`),
      buttons: [$(id('btn@ApplyCurrent')), $(id('btn@ApplyNewTab'))],
      message: view.message,
      text: view.text,
      value: view.detail,
    });
    return view;
  }

  function setControls(options, tab) {
    const scope = openingScope(tab, options.scope);
    setChecked(scope === 'selected' ? `${prefix}ScopeSelected` : `${prefix}ScopeAll`, true);
    const parity = normalizeParity(options.parity);
    setChecked(`${prefix}Parity${parity[0].toUpperCase()}${parity.slice(1)}`, true);
    const bleed = finiteOr(options.bleed, 3);
    const firstTarget = scopeEntries(tab, { scope, parity })[0] ?? tab.items[0];
    const finish = defaultFinishSize(options, effectiveSize(firstTarget), bleed);
    setChecked(id('chk@FinishSize'), options.finishSizeEnabled !== false);
    setValue(id('inp@FinishWidth'), finish.width);
    setValue(id('inp@FinishHeight'), finish.height);
    setChecked(options.paperMode === 'custom' ? `${prefix}PaperCustom` : `${prefix}PaperAuto`, true);
    setValue(id('inp@PaperWidth'), finiteOr(options.paperWidth, 420));
    setValue(id('inp@PaperHeight'), finiteOr(options.paperHeight, 297));
    for (const side of ['Top', 'Bottom', 'Left', 'Right']) setValue(id(`inp@Margin${side}`), finiteOr(options[`margin${side}`], 0));
    setValue(id('inp@GapX'), finiteOr(options.gapX, 0));
    setChecked(options.fitToPage ? `${prefix}ScaleFit` : `${prefix}ScaleFull`, true);
    setChecked(id('chk@KeepAspect'), options.keepAspect !== false);
    setChecked(id('chk@Border'), Boolean(options.drawBorder));
    setChecked(id('chk@CropMarks'), Boolean(options.cropMarks));
    setValue(id('inp@Bleed'), bleed);
    setValue(id('inp@MarkGap'), finiteOr(options.markGap, 0));
    setValue(id('inp@MarkLen'), finiteOr(options.markLen, 3));
    setChecked(id('chk@ContentOffset'), Boolean(options.contentOffsetEnabled));
    setValue(id('inp@ContentOffsetX'), finiteOr(options.contentOffsetX, 0));
    setValue(id('inp@ContentOffsetY'), finiteOr(options.contentOffsetY, 0));
    setChecked(options.resultDestination === 'current' ? `${prefix}ResultDestCurrent` : `${prefix}ResultDestNewTab`, true);
    if (kind === SADDLE_KIND.partial) setValue('inpPartialSaddleSectionPages', finiteOr(options.sectionPages, 4));
    $(`${prefix}Title`).textContent = options.title || title;
    $(`${prefix}Subtitle`).textContent = options.subtitle || SUBTITLE;
  }

  function open(options = {}) {
    const tab = session();
    const texts = OPEN_TEXT[kind];
    if (!tab || tab.items.length === 0) {
      ui.showToast(texts.noPages, 'info');
      return options.asPrompt ? Promise.resolve(null) : undefined;
    }
    if (!frame.element()) {
      ui.showToast(texts.noView, 'error');
      return options.asPrompt ? Promise.resolve(null) : undefined;
    }
    frame.prepare();
    setControls(options, tab);
    return frame.show({ asPrompt: Boolean(options.asPrompt), refresh, focusId: focus });
  }

  function apply(destination) {
    setChecked(destination === 'current' ? `${prefix}ResultDestCurrent` : `${prefix}ResultDestNewTab`, true);
    const view = refresh();
    if (view?.message) return undefined;
    const settings = readSettings();
    if (frame.answerPrompt(settings)) return settings;
    return runGuarded(settings);
  }

  function wire() {
    frame.wire({
      registerEscapeCloser,
      refresh,
      closeIds: [id('btn@CloseTop'), id('btn@Cancel')],
      clicks: { [id('btn@ApplyCurrent')]: () => apply('current'), [id('btn@ApplyNewTab')]: () => apply('newTab') },
    });
  }

  wire();
  return { open, close: frame.close, refresh, readSettings, apply, frame, wire };
}
