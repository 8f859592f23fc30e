// The page's commands as data: which control runs which command, under which guard label, and
// when it is enabled. The markup in index.html carries the same ids, labels and shortcuts (a test
// holds the two together); the wiring, `refreshButtons` and the keyboard read only these tables.
//
// A control names a command by key. A command is run only when some part of the page has
// provided it (`controls.provide`); until then every control naming it is disabled whatever its
// rule says, so a part that comes later is wired by one `provide` line and nothing here changes.
//
// Enabled rules (evaluated for the tab that receives operations):
//   always     – always
//   notBusy    – not busy
//   tab        – not busy and a tab exists
//   pages      – not busy and at least one page
//   selection  – not busy and at least one selected page
//   twoPages   – not busy and at least two pages
//   clear      – not busy, and not a tab without pages
//   organizer / preview – unless that pane is the only open pane

// Guard labels and options of `documentOperation`: a provided command whose key is listed here
// runs inside the guard under that label; other commands run as they are.
const PAGES = Object.freeze({ requiresPages: true });
export const COMMAND_GUARDS = Object.freeze({
  addFiles: ['PDF 추가', { allowMissingSession: true }],
  save: ['PDF 저장', PAGES],
  saveAs: ['다른 이름으로 저장', PAGES],
  saveSelected: ['선택 페이지 저장', PAGES],
  print: ['인쇄 준비', PAGES],
  copyPages: ['Copy pages', PAGES],
  cutPages: ['Cut pages', PAGES],
  pastePages: ['Paste pages', { allowMissingSession: true }],
  blank: ['Blank page', {}],
  createSamplePages: ['샘플 페이지 생성', { ensureSession: true }],
  rotate: ['Rotate page', PAGES],
  resetRotation: ['Reset rotation', PAGES],
  orientFitDialog: ['Orient fit', PAGES],
  applyOrientFit: ['Orient fit', PAGES],
  pageCrop: ['페이지 오려내기 준비', PAGES],
  pageResize: ['페이지 크기 변경 준비', PAGES],
  cropMarks: ['재단선 표시 추가 준비', PAGES],
  eraseBorders: ['테두리 지우기 준비', PAGES],
  pageDuplicateDialog: ['페이지 사본 추가', PAGES],
  applyPageDuplicate: ['페이지 사본 추가', PAGES],
  duplicateSelected: ['Duplicate page', PAGES],
  pageTile: ['동일면 반복 배치 준비', PAGES],
  markGray: ['회색 변환', PAGES],
  swapPairs: ['Swap odd even pages', PAGES],
  applySwapPairs: ['Swap odd even pages', PAGES],
  deletePages: ['Delete page', PAGES],
  runPlugin: ['플러그인 실행', PAGES],
});

const item = (id, label, command, enabled = 'always', extra = {}) => ({ id, label, command, enabled, ...extra });

export const MENUS = Object.freeze([
  {
    id: 'menuFile',
    title: '파일',
    items: [
      item('menuNewDocumentTab', '새 탭', 'newTab', 'always', { shortcut: 'Ctrl+T' }),
      item('menuCloseDocumentTab', '현재 탭 닫기', 'closeTab', 'always', { shortcut: 'Ctrl+W' }),
      item('menuAddFiles', 'PDF 추가', 'addFiles', 'always', { shortcut: 'Ctrl+O' }),
      // A submenu host: its list (`menuRecentFilesList`) belongs to the opening part.
      item('menuRecentFiles', '최근 파일…', 'recentFiles', 'always', { submenuHost: true }),
      item('menuSave', 'PDF 저장', 'save', 'pages', { shortcut: 'Ctrl+S' }),
      item('menuSaveAs', '다른 이름으로 저장', 'saveAs', 'pages', { shortcut: 'Ctrl+Shift+S' }),
      item('menuSaveSelected', '선택 페이지 다른 이름으로 저장…', 'saveSelected', 'selection'),
      item('menuExportImages', '그림으로 내보내기…', 'exportImages', 'pages'),
      item('menuSavePageThumbnails', '썸네일 저장하기', 'savePageThumbnails', 'pages'),
      item('menuPrint', '인쇄…', 'print', 'pages', { shortcut: 'Ctrl+P' }),
      item('menuExit', '종료', 'exit', 'always', { shortcut: 'Alt+F4' }),
    ],
  },
  {
    id: 'menuEdit',
    title: '편집',
    items: [
      item('menuUndo', '실행 취소', 'undo', 'always', { shortcut: 'Ctrl+Z' }),
      item('menuCopyPages', '복사', 'copyPages', 'always', { shortcut: 'Ctrl+C' }),
      item('menuCutPages', '오려내기', 'cutPages', 'always', { shortcut: 'Ctrl+X' }),
      item('menuPastePages', '붙여넣기', 'pastePages', 'always', { shortcut: 'Ctrl+V' }),
      item('menuBlank', '빈 페이지 추가', 'blank', 'always', { shortcut: 'Ctrl+I', args: ['after'] }),
      item('menuCreateSamplePages', '샘플 페이지 생성…', 'createSamplePages'),
      item('menuRotateLeft', '왼쪽 90°', 'rotate', 'always', { shortcut: 'Ctrl+←', args: [-90] }),
      item('menuRotateRight', '오른쪽 90°', 'rotate', 'always', { shortcut: 'Ctrl+→', args: [90] }),
      item('menuOrientFit', '방향 맞춤…', 'orientFitDialog', 'pages'),
      item('menuSplitVertical', '왼쪽/오른쪽', 'pageSplit', 'always', { submenu: '페이지 나누기', args: ['vertical'] }),
      item('menuSplitHorizontal', '위/아래', 'pageSplit', 'always', { submenu: '페이지 나누기', args: ['horizontal'] }),
      item('menuJoinHorizontal', '좌/우', 'pageJoin', 'selection', { submenu: '페이지 합치기', args: ['horizontal'] }),
      item('menuJoinVertical', '상/하', 'pageJoin', 'selection', { submenu: '페이지 합치기', args: ['vertical'] }),
      item('menuCropMode', '오려내기', 'cropMode'),
      item('menuPageCrop', '페이지 오려내기…', 'pageCrop'),
      item('menuPageShift', '페이지 이동…', 'pageShift', 'pages'),
      item('menuPageResize', '페이지 크기 변경…', 'pageResize'),
      item('menuPageCropMarks', '재단선 표시 추가…', 'cropMarks', 'pages'),
      item('menuPageEraseBorders', '테두리 지우기…', 'eraseBorders', 'pages'),
      item('menuPageDuplicate', '페이지 사본 추가…', 'pageDuplicateDialog'),
      item('menuPageTile', '동일면 반복 배치…', 'pageTile'),
      item('menuGraySelected', '현재 페이지', 'markGray', 'selection', { submenu: '회색 변환', args: ['selected'] }),
      item('menuGrayPages', '특정 페이지…', 'grayPagesDialog', 'pages', { submenu: '회색 변환' }),
      item('menuGrayAll', '전체 페이지', 'markGray', 'pages', { submenu: '회색 변환', args: ['all'] }),
      item('menuSwapPairs', '홀짝 교환', 'swapPairs'),
      item('menuReverseOrder', '전체 역순', 'reverseOrder'),
      item('menuSelectAll', '전체 선택', 'selectAll', 'always', { shortcut: 'Ctrl+A' }),
      item('menuSelectOddPages', '홀수 페이지 선택', 'selectParity', 'always', { args: ['odd'] }),
      item('menuSelectEvenPages', '짝수 페이지 선택', 'selectParity', 'always', { args: ['even'] }),
      item('menuDelete', '선택 삭제', 'deletePages', 'always', { shortcut: 'Delete' }),
      item('menuGuideInset', '설정…', 'guideInset'),
    ],
  },
  {
    id: 'menuView',
    title: '보기',
    items: [
      item('menuViewSingle', '한쪽 보기', 'viewMode', 'always', { args: ['single'] }),
      item('menuViewSpread', '두쪽 보기', 'viewMode', 'always', { args: ['spread'] }),
      item('menuViewFacing', '맞쪽 보기', 'viewMode', 'always', { args: ['facing'] }),
      item('menuViewContinuous', '이어 보기', 'toggleContinuous'),
      item('menuLayers', '레이어…', 'layers', 'always', { args: ['open'] }),
      item('menuToggleSelectionHighlight', '선택 페이지 강조', 'toggleSelectionHighlight'),
      item('menuToggleEditedThumbnails', '편집 결과 썸네일 표시', 'toggleEditedThumbnails'),
      item('menuRefreshEditedThumbnails', '변경 페이지 썸네일 다시 만들기', 'refreshEditedThumbnails'),
      item('menuToggleOrganizer', '썸네일 목록', 'toggleOrganizer', 'organizer', { shortcut: 'F4' }),
      item('menuTogglePreview', '크게 보기 표시', 'togglePreview', 'preview'),
      item('menuToggleToolbar', '툴바 보이기', 'toggleToolbar'),
      item('menuToggleDocumentSplit', '두 문서 나란히 보기', 'toggleDocumentSplit'),
      item('menuZoomOut', '미리보기 축소', 'zoomOut', 'always', { shortcut: 'Ctrl+-' }),
      item('menuZoomIn', '미리보기 확대', 'zoomIn', 'always', { shortcut: 'Ctrl++' }),
      item('menuZoomReset', '미리보기 100%', 'zoomReset', 'always', { shortcut: 'Ctrl+0' }),
      item('menuRulers', '눈금자', 'toggleRulers', 'always', { shortcut: 'Ctrl+R' }),
      item('menuCenterGuides', '가운데 가이드선', 'toggleCenterGuides'),
      item('menuMeasure', '거리/각도 측정', 'measureTool'),
      item('menuAnnotate', '주석', 'annotateTool', 'pages'),
      item('menuEyedropper', '스포이드', 'eyedropperTool'),
      item('menuDocumentFonts', '문서에 사용된 글꼴…', 'documentFonts', 'pages', { shortcut: 'Ctrl+D' }),
    ],
  },
  // The plug-in menu's list is filled by the extension host; until then it holds only the
  // disabled `menuPluginEmpty` of the markup.
  { id: 'menuPluginGroup', title: '플러그인', items: [] },
  {
    id: 'menuHelpGroup',
    title: '도움말',
    items: [
      item('menuHelp', '사용 도움말', 'help', 'always', { shortcut: 'F1' }),
      item('menuPromotionGuide', '안내보기', 'promotionGuide'),
      item('menuCheckUpdate', '업데이트 확인', 'checkUpdate'),
      item('menuAllNotifications', '모든 알림 보기…', 'messageLog', 'always', { args: ['all'] }),
      item('menuAllErrors', '모든 오류 보기…', 'messageLog', 'always', { args: ['error'] }),
      item('menuAbout', '정보…', 'about'),
    ],
  },
]);

const button = (id, label, command, enabled = 'always', extra = {}) => ({ id, label, command, enabled, ...extra });

// The first toolbar row. `chkDuplexAlign` is a check box of the adding preferences; the toggle
// buttons' labels change with their state (toolbar-visibility.js).
export const TOOLBAR_ROW = Object.freeze([
  button('btnClear', '새로 시작', 'startOver', 'clear', {
    title: '새로 시작: 탭이 없으면 새 탭을 열고, 현재 페이지가 있으면 구성을 모두 비웁니다',
  }),
  button('btnAddFiles', 'PDF 추가', 'addFiles', 'notBusy', { title: 'PDF 파일 추가 (Ctrl+O)' }),
  button('btnSave', 'PDF 저장', 'save', 'pages', { title: '결합 PDF 저장 (Ctrl+S)' }),
  button('btnPrint', '인쇄', 'print', 'pages', { title: '현재 PDF 인쇄 (Ctrl+P)' }),
  button('btnZoomOut', '축소', 'zoomOut', 'pages'),
  button('btnZoomIn', '확대', 'zoomIn', 'pages'),
  button('btnZoomReset', '100%', 'zoomReset', 'pages'),
  button('btnViewSingle', '한쪽 보기', 'viewMode', 'pages', { args: ['single'] }),
  button('btnViewSpread', '두쪽 보기', 'viewMode', 'pages', { args: ['spread'] }),
  button('btnViewContinuous', '이어 보기', 'toggleContinuous'),
  button('btnLayers', '레이어', 'layers', 'always', { title: '레이어: 현재 페이지 PDF의 레이어를 켜거나 끕니다', args: ['toggle'] }),
  button('btnOrientFit', '방향 맞춤', 'orientFitDialog', 'pages'),
  button('btnDelete', '선택 삭제', 'deletePages', 'selection', { title: '선택 페이지 삭제 (Delete)' }),
  button('btnObjectSelect', '선택/편집', 'objectSelectTool'),
  button('btnPageShift', '이동', 'pageShiftTool', 'pages'),
  button('btnCropMode', '오려내기', 'cropMode', 'pages'),
  button('btnToggleAdditionalTools', '추가 보기', 'toggleAdditionalTools'),
  button('btnAIChat', 'AI 대화', 'aiChat', 'always', { title: 'AI 도우미와 대화' }),
  button('btnHelp', '도움말', 'help', 'always', { title: '기본 사용법 (F1)' }),
]);

// The additional row, group "편집". `btnBlank` also answers a right-click (a blank page before).
export const ADDITIONAL_EDIT_ROW = Object.freeze([
  button('btnBlank', '빈 페이지', 'blank', 'tab', { args: ['after'], contextArgs: ['before'] }),
  button('btnRotateLeft', '왼쪽 90°', 'rotate', 'selection', { args: [-90] }),
  button('btnRotateRight', '오른쪽 90°', 'rotate', 'selection', { args: [90] }),
  button('btnSwapPairs', '홀짝 교환', 'swapPairs', 'twoPages'),
  button('btnReverseOrder', '전체 역순', 'reverseOrder', 'twoPages'),
  button('btnGrayscale', '회색', 'markGray', 'selection', { args: ['selected'] }),
  button('btnSplitVertical', '왼쪽/오른쪽', 'pageSplit', 'selection', { args: ['vertical', { direct: true }] }),
  button('btnSplitHorizontal', '위/아래', 'pageSplit', 'selection', { args: ['horizontal', { direct: true }] }),
  button('btnJoinHorizontal', '좌우 합치기', 'pageJoin', 'selection', { args: ['horizontal', { direct: true }] }),
  button('btnPageTile', '동일면 반복 배치', 'pageTile', 'selection'),
  button('btnAnnotate', '주석', 'annotateTool', 'pages'),
  button('btnMeasure', '거리', 'measureTool', 'pages'),
  button('btnEyedropper', '스포이드', 'eyedropperTool', 'pages'),
]);

// The additional row, group "플러그인": each button runs its plug-in through the extension host,
// which also says when a plug-in cannot run yet (its button is then disabled with the reason).
export const PLUGIN_BUTTONS = Object.freeze(
  [
    ['btnNUp', 'N-up', 'nup-js'],
    ['btnPluginCustomNup', '사용자정의', 'custom-nup-js'],
    ['btnPluginCutStack', '나누고 쌓기', 'cut-stack-js'],
    ['btnPluginSaddleStitch', '중철', 'saddle-stitch-js'],
    ['btnPluginPartialSaddle', '부분중철(접지제본)', 'partial-saddle-stitch-js'],
    ['btnPluginInterleave', '교차', 'interleave-documents-js'],
    ['btnPluginPageNumbers', '쪽번호', 'page-numbers-js'],
    ['btnPluginNumbering', '넘버링', 'numbering-js'],
    ['btnPluginBookCover', '표지', 'book-cover-js'],
    ['btnPluginPageOverlay', '오버레이', 'page-overlay-js'],
    ['btnPluginMaskingTape', '마스킹', 'masking-tape-js'],
    ['btnPluginDrawRect', '사각형', 'draw-rect-js'],
    ['btnPluginPageRotate', '회전', 'page-rotate-js'],
    ['btnPluginPrintPrep', '인쇄 준비', 'print-prep-js'],
  ].map(([id, label, pluginId]) => button(id, label, 'runPlugin', 'pages', { args: [pluginId], pluginId })),
);

export const ALL_CONTROLS = Object.freeze([...MENUS.flatMap((menu) => menu.items), ...TOOLBAR_ROW, ...ADDITIONAL_EDIT_ROW, ...PLUGIN_BUTTONS]);

// The state `refreshButtons` reads for the target tab.
//   {busy, hasTab, pageCount, selectedCount, onlyOpenPane: 'organizer' | 'preview' | null}
export function ruleAllows(rule, state) {
  const idle = !state.busy;
  switch (rule) {
    case 'always':
      return true;
    case 'notBusy':
      return idle;
    case 'tab':
      return idle && state.hasTab;
    case 'pages':
      return idle && state.pageCount > 0;
    case 'selection':
      return idle && state.selectedCount > 0;
    case 'twoPages':
      return idle && state.pageCount >= 2;
    case 'clear':
      return idle && !(state.hasTab && state.pageCount === 0);
    case 'organizer':
    case 'preview':
      return state.onlyOpenPane !== rule;
    default:
      throw new Error(`unknown enabled rule: ${rule}`);
  }
}
