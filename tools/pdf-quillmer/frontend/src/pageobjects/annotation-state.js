// The annotation tool's one state, which the controller and the parts beside it (drawing,
// gestures, requests, dialogs) all read and change, and the selected annotation found in it.
// Everything runs on the page's one thread.

import { DEFAULT_COLORS } from './annotation-geometry.js';

export function createAnnotationState() {
  return {
    on: false,
    tool: 'note',
    toolColors: Object.fromEntries(Object.entries(DEFAULT_COLORS).map(([k, c]) => [k, { ...c }])),
    list: [],
    cache: null, // {entryId, filePath, list}
    selectedId: '',
    busy: false,
    gesture: null, // the preview tools' gesture with the press's type and what it drags
    polyline: null, // {kind, points, hover}
    dialog: null, // {type: 'note'|'callout'|'edit', ...}
    shownEntry: null, // {id, filePath} the list belongs to
  };
}

// The annotation of the page's list that is selected, or null.
export const selectedAnnotation = (s) => s.list.find((a) => a.id === s.selectedId) ?? null;
