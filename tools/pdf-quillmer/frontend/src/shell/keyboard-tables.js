// The keyboard's tables: the global shortcuts, the Escape order of the dialogs and tools, and
// the dialogs during which keys stop at the dialog. keyboard.js reads them in its fixed order of
// precedence.

// "ctrl: 'any'" is Ctrl or Meta; "'alone'" is the Ctrl key itself (Meta does not count) without
// Alt, so that AltGr, which arrives as Ctrl+Alt, never triggers it; "'none'" is neither Ctrl, Alt
// nor Meta. `shift` and `alt` are checked only when given.
// Rows from `objectToolYields` on are skipped while the object-select tool claims the key.
export const GLOBAL_SHORTCUTS = Object.freeze([
  { keys: 'Ctrl+T', letter: 't', ctrl: 'any', command: 'newTab' },
  { keys: 'Ctrl+W', letter: 'w', ctrl: 'any', command: 'closeTab' },
  { keys: 'Ctrl+Z', letter: 'z', ctrl: 'any', shift: false, command: 'undo' },
  { keys: 'Ctrl+A', letter: 'a', ctrl: 'any', command: 'selectAll' },
  { keys: 'Ctrl+C', letter: 'c', ctrl: 'any', alt: false, shift: false, command: 'copyPages' },
  { keys: 'Ctrl+X', letter: 'x', ctrl: 'any', alt: false, shift: false, command: 'cutPages' },
  { keys: 'Ctrl+V', letter: 'v', ctrl: 'any', alt: false, shift: false, command: 'pastePages' },
  { keys: 'Ctrl+R', letter: 'r', ctrl: 'any', shift: false, command: 'toggleRulers' },
  { keys: 'Ctrl+D', letter: 'd', ctrl: 'any', alt: false, shift: false, command: 'documentFonts' },
  { keys: 'F4', key: 'F4', ctrl: 'none', shift: false, command: 'toggleOrganizer' },
  { keys: 'Ctrl+←', key: 'ArrowLeft', ctrl: 'alone', command: 'rotate', args: [-90], objectToolYields: true },
  { keys: 'Ctrl+→', key: 'ArrowRight', ctrl: 'alone', command: 'rotate', args: [90], objectToolYields: true },
  { keys: 'Arrows', arrows: true, ctrl: 'none', command: 'moveSelection', objectToolYields: true },
  { keys: 'Ctrl+O', letter: 'o', ctrl: 'alone', command: 'addFiles', objectToolYields: true },
  { keys: 'Ctrl+Shift+S', letter: 's', ctrl: 'alone', shift: true, command: 'saveAs', objectToolYields: true },
  { keys: 'Ctrl+S', letter: 's', ctrl: 'alone', shift: false, command: 'save', objectToolYields: true },
  { keys: 'Ctrl+P', letter: 'p', ctrl: 'alone', command: 'print', objectToolYields: true },
  { keys: 'Ctrl+Shift+I', letter: 'i', ctrl: 'alone', shift: true, command: 'blank', args: ['before'], objectToolYields: true },
  { keys: 'Ctrl+I', letter: 'i', ctrl: 'alone', shift: false, command: 'blank', args: ['after'], objectToolYields: true },
  { keys: 'Delete', key: 'Delete', ctrl: 'none', command: 'deletePages', objectToolYields: true },
]);

// Shortcuts that work even from the text fields of a docked settings panel.
export const DOCKED_PANEL_COMMANDS = Object.freeze(new Set(['save', 'saveAs', 'addFiles', 'newTab', 'closeTab']));

const ARROWS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']);

// Letters by key or by physical key: with a Korean layout Ctrl+S arrives as "ㄴ".
function isLetter(event, letter) {
  return event.key?.toLowerCase() === letter || event.code === `Key${letter.toUpperCase()}`;
}

export function matchesShortcut(row, event) {
  const ctrlOrMeta = event.ctrlKey || event.metaKey;
  if (row.ctrl === 'any' && !ctrlOrMeta) return false;
  if (row.ctrl === 'alone' && (!event.ctrlKey || event.metaKey || event.altKey)) return false;
  if (row.ctrl === 'none' && (ctrlOrMeta || event.altKey)) return false;
  if (row.shift !== undefined && Boolean(event.shiftKey) !== row.shift) return false;
  if (row.alt !== undefined && Boolean(event.altKey) !== row.alt) return false;
  if (row.letter) return isLetter(event, row.letter);
  if (row.arrows) return ARROWS.has(event.key);
  return event.key === row.key;
}

// The Escape order after help: the first open one is closed. Entries are dialog ids, or tool
// names (camel case, no "Overlay") whose owner tells whether they are active. Each owner
// registers its closer under the entry's name; an entry without a registered closer is passed.
// `status` is said after the close.
export const ESCAPE_CHAIN = Object.freeze([
  { name: 'pageSplitOverlay' },
  { name: 'pageDuplicateOverlay' },
  { name: 'samplePageOverlay' },
  { name: 'aiConnectionOverlay' },
  { name: 'guideInsetOverlay' },
  { name: 'orientFitOverlay' },
  { name: 'printOverlay' },
  { name: 'printProgressOverlay' },
  { name: 'pageCropOverlay' },
  { name: 'pageResizeOverlay' },
  { name: 'grayPagesOverlay' },
  // The gray finder is a modal overlay too: left out, it outlived Escape and blocked every click.
  { name: 'grayFinderOverlay' },
  { name: 'pageTileOverlay' },
  { name: 'pageCropMarksOverlay' },
  { name: 'pageEraseBordersOverlay' },
  { name: 'pageBleedOverlay' },
  { name: 'printPrepOverlay' },
  { name: 'layerTogglePanel' },
  { name: 'layerPanel' },
  { name: 'imageExportOverlay' },
  { name: 'nupOverlay' },
  { name: 'cutStackOverlay' },
  { name: 'saddleStitchOverlay' },
  { name: 'interleaveDocumentsOverlay' },
  { name: 'pageNumOverlay' },
  { name: 'numberingOverlay' },
  { name: 'bookCoverOverlay' },
  { name: 'pageOverlayDialog' },
  { name: 'pageShiftOverlay' },
  { name: 'swapPairsOverlay' },
  { name: 'pageExtractOverlay' },
  { name: 'documentFontsOverlay' },
  { name: 'pageMaskTapeOverlay' },
  { name: 'pageDrawRectOverlay' },
  { name: 'rectPropertyPanel', tool: true, status: '사각형 속성창을 닫았습니다.' },
  { name: 'cropSelection', tool: true, status: '오려내기 영역 선택을 취소했습니다.' },
  { name: 'marqueeZoom', tool: true, status: '영역 확대를 취소했습니다.' },
  { name: 'eyedropper', tool: true, status: '스포이드를 종료했습니다.' },
  { name: 'cropTool', tool: true, status: 'Crop 모드를 종료했습니다.' },
]);

// Closed by Escape before help (the shell closes help itself).
export const ESCAPE_BEFORE_HELP = Object.freeze(['fileNameNoticeOverlay', 'fileOrderOverlay']);

// While one of these is open as a modal dialog (not docked as a settings panel) keys stop at
// it; `undocked` entries count only while they are not docked.
export const MODAL_KEY_DIALOGS = Object.freeze([
  'helpOverlay',
  'fileOrderOverlay',
  'pageSplitOverlay',
  'pageDuplicateOverlay',
  'samplePageOverlay',
  'guideInsetOverlay',
  'orientFitOverlay',
  'printOverlay',
  'printProgressOverlay',
  'pageCropOverlay',
  'pageResizeOverlay',
  'grayPagesOverlay',
  'pageExtractOverlay',
  'pageTileOverlay',
  'pageCropMarksOverlay',
  'imageExportOverlay',
  'pageNumOverlay',
  'pageOverlayDialog',
  'pageShiftOverlay',
  'documentFontsOverlay',
  'saveProgressOverlay',
  'pageMaskTapeOverlay',
  'pageDrawRectOverlay',
]);
