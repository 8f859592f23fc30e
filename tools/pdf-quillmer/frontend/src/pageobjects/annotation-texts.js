// The annotation tool's words: hints per tool, kind names, dialog texts and messages.

export const KIND_NAMES = Object.freeze({ note: '메모', highlight: '형광펜', arrow: '화살표', callout: '말풍선' });

export const TOOL_HINTS = Object.freeze({
  note: {
    status: '주석: 클릭하면 메모를 붙입니다 · 기존 주석은 드래그/우클릭',
    inspector: '미리보기를 클릭하면 메모를 붙입니다.',
    preview: '주석 · 메모 클릭',
  },
  highlight: {
    status: '주석: 형광펜 영역을 드래그하세요',
    inspector: '미리보기에서 드래그하면 형광펜을 칠합니다.',
    preview: '주석 · 형광펜 드래그',
  },
  arrow: {
    status: '주석: 화살표 — 클릭으로 꺾은선 연장 · 오른쪽 버튼으로 마침 · Esc 취소',
    inspector: '미리보기를 클릭해 꺾은선을 잇고, 마우스 오른쪽 버튼을 누르면 화살표를 마칩니다.',
    preview: '주석 · 클릭 연장 · 우클릭으로 마침',
  },
  callout: {
    status: '주석: 말풍선 — 클릭으로 지시선 연장 · 오른쪽 버튼으로 마침 · Esc 취소',
    inspector: '미리보기를 클릭해 지시선을 잇고, 마우스 오른쪽 버튼을 누르면 말풍선 상자 위치를 확정합니다.',
    preview: '주석 · 클릭 연장 · 우클릭으로 마침',
  },
});

export const ADDED = Object.freeze({
  note: '메모를 추가했습니다.',
  highlight: '형광펜을 추가했습니다.',
  arrow: '화살표를 추가했습니다.',
  callout: '말풍선을 추가했습니다.',
});

export const EDIT_TITLES = Object.freeze({
  note: '메모 주석 수정',
  highlight: '형광펜 주석 수정',
  arrow: '화살표 주석 수정',
  callout: '말풍선 주석 수정',
});

export const TEXT = Object.freeze({
  escEnd: ' · Esc 종료',
  blankPage: '빈 페이지에는 주석을 달 수 없습니다.',
  polylineStart: (name) => `${name}: 클릭으로 꺾은선 연장 · 오른쪽 버튼으로 마침 · Esc 취소`,
  polylineMore: (name, n) => `${name}: ${n}점 · 클릭 연장 · 오른쪽 버튼으로 마침`,
  arrowTooFew: '화살표는 두 점 이상이 필요합니다. 클릭으로 점을 추가하세요.',
  dragMove: '주석을 드래그해 옮기세요…',
  dragTip: '지시점(화살표)을 드래그하세요…',
  dragResize: '말풍선 크기를 드래그하세요…',
  dragVertex: '화살표 꼭짓점을 드래그하세요…',
  selected: '주석 선택: ',
  selectedCallout: ' · 상자 드래그 이동 · 모서리 크기 · 흰 점으로 지시점 · 더블클릭 수정 · Delete',
  selectedArrow: ' · 선 드래그 이동 · 흰 점으로 꼭짓점 · 더블클릭 수정 · Delete',
  selectedOther: ' · 드래그 이동 · 더블클릭/우클릭 수정 · Delete',
  noteTitle: '메모 주석',
  noteHint: '페이지에 붙일 내용을 입력하세요. Acrobat Text(Sticky Note)와 호환됩니다.',
  calloutTitle: '말풍선 주석',
  calloutHint: '페이지에 보이는 말풍선 내용을 입력하세요. Acrobat FreeText Callout과 호환됩니다.',
  attach: '붙이기',
  editTitle: '주석 수정',
  editHint: 'Acrobat에서도 같은 표준 주석으로 열립니다. 내용을 고친 뒤 저장하세요.',
  save: '저장',
  inputCancelled: '입력을 취소했습니다.',
  modeEnded: '주석 모드를 종료했습니다.',
  colorStatus: (c) => `주석 색상: rgb(${c.r}, ${c.g}, ${c.b})`,
  saving: '주석 저장 중…',
  updating: '주석 수정 중…',
  deleting: '주석 삭제 중…',
  noPageAdd: '주석을 추가할 페이지가 없습니다',
  noPageUpdate: '주석을 수정할 페이지가 없습니다',
  noPageDelete: '주석을 삭제할 페이지가 없습니다',
  noResult: '주석 결과를 받지 못했습니다',
  addLabel: '주석 추가',
  addedOther: '주석을 추가했습니다.',
  updateLabel: '주석 수정',
  deleteLabel: '주석 삭제',
  deleted: '주석을 삭제했습니다.',
  addFailed: '주석 추가 실패: ',
  updateFailed: '주석 수정 실패: ',
  deleteFailed: '주석 삭제 실패: ',
  listFailed: '주석을 읽지 못했습니다: ',
  calloutDefault: '말풍선',
  itemFallback: '주석',
  moveLabel: '주석 이동',
  tipLabel: '지시점 이동',
  resizeLabel: '말풍선 크기',
  vertexLabel: '화살표 꼭짓점',
  colorLabel: '주석 색상',
  vertexFirst: '화살표 시작점',
  vertexLast: '화살표 끝점',
  vertexNth: (n) => `화살표 꼭짓점 ${n}`,
});
