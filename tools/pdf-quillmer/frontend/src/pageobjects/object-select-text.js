// The object tool's texts and its four edits: the bound operation each calls, its undo label and
// what the chip, the status bar and the toasts say about it.

export const OBJECT_TEXT = Object.freeze({
  hint: '선택/편집 · 클릭 · 드래그 이동 · Delete',
  off: '객체 선택 모드를 종료했습니다.',
  cleared: '객체 선택을 해제했습니다.',
  checking: '객체 확인 중…',
  checkFailed: '객체 확인 실패',
  nothingHere: '이 위치에 선택 가능한 객체가 없습니다',
  nothingInMarquee: '선택 영역에 객체가 없습니다',
  nothingInMarqueeStatus: '선택 영역에 편집 가능한 글자·도형·그림·주석이 없습니다.',
  marqueeShift: 'Shift 선택 영역 지정 중…',
  marquee: '선택 영역 지정 중…',
  count: (n) => `${n}개 선택됨`,
  selected: (n) => `${n}개 객체를 선택했습니다.`,
  rotating: (deg, shift) => `회전 미리보기 ${deg.toFixed(1)}°${shift ? ' · 15도 간격' : ''}`,
  resizing: (w, h, shift) => `크기 미리보기 ${w.toFixed(1)} × ${h.toFixed(1)} mm${shift ? ' · Shift 비율 유지' : ''}`,
  deleted: '삭제 완료 · 다시 선택하세요',
  pickAgain: '다시 선택하세요',
  rotated: (deg) => `선택한 개체를 ${Number(deg.toFixed(1))}도 회전했습니다.`,
});

export const EDITS = Object.freeze({
  move: {
    method: 'MovePageObjects',
    label: '객체 이동',
    busy: '적용 중…',
    missing: '이동 결과를 받지 못했습니다',
    failed: '객체 이동 실패: ',
    done: '선택한 객체를 이동했습니다.',
  },
  resize: {
    method: 'TransformPageObjects',
    label: '객체 크기',
    busy: '적용 중…',
    missing: '크기 변경 결과를 받지 못했습니다',
    failed: '객체 크기 변경 실패: ',
    done: '선택한 객체의 크기를 바꿨습니다.',
  },
  rotate: { method: 'RotatePageObjects', label: '객체 회전', busy: '회전 적용 중…', missing: '회전 결과를 받지 못했습니다', failed: '객체 회전 실패: ' },
  delete: {
    method: 'DeletePageObjects',
    label: '객체 삭제',
    busy: '삭제 중…',
    missing: '삭제 결과를 받지 못했습니다',
    failed: '객체 삭제 실패: ',
    done: '선택한 객체를 삭제했습니다.',
  },
});

export const OBJECT_EDIT_LABELS = Object.freeze(Object.values(EDITS).map((e) => e.label));
export const isObjectEditUndoLabel = (label) => OBJECT_EDIT_LABELS.includes(label);
