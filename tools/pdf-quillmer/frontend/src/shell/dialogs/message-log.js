// The message log: every toast of the page's life, newest first, capped so that redrawing the
// open log stays cheap. The view (`errorLogOverlay`) shows all of them or only the errors.

import { $, isOpen, mountMarkup } from '../../lib/dom.js';
import messageLogMarkup from './message-log.html?raw';

// The log, mounted once at boot before anything looks its elements up.
export function mountMessageLog(doc = document) {
  mountMarkup(messageLogMarkup, doc);
}

export const MESSAGE_LOG_LIMIT = 200;

const KIND_LABELS = { error: '오류', success: '완료', info: '안내' };

export function logKind(type) {
  return type === 'error' || type === 'success' ? type : 'info';
}

export function createMessageLog({ limit = MESSAGE_LOG_LIMIT, now = () => Date.now() } = {}) {
  let entries = [];
  let nextId = 1;
  return {
    add(type, message) {
      const entry = { id: nextId++, at: now(), kind: logKind(type), message };
      entries.unshift(entry);
      if (entries.length > limit) entries.length = limit;
      return entry;
    },
    // Newest first; in "error" mode only the errors.
    entries(mode = 'all') {
      return mode === 'error' ? entries.filter((e) => e.kind === 'error') : [...entries];
    },
    // In "error" mode only the errors go; the other kinds stay.
    clear(mode = 'all') {
      entries = mode === 'error' ? entries.filter((e) => e.kind !== 'error') : [];
    },
  };
}

export const messageLog = createMessageLog();

let viewMode = 'all';

const TIME_FORMAT = {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hour12: false,
};

export function formatLogTime(at) {
  return new Date(at).toLocaleString('ko-KR', TIME_FORMAT);
}

export const isMessageLogOpen = () => isOpen('errorLogOverlay');

function renderEntry(entry) {
  const item = document.createElement('div');
  item.className = `error-log-item is-${entry.kind}`;
  const kind = document.createElement('span');
  kind.className = 'error-log-kind';
  kind.textContent = KIND_LABELS[entry.kind];
  const time = document.createElement('time');
  time.className = 'error-log-time';
  time.dateTime = new Date(entry.at).toISOString();
  time.textContent = formatLogTime(entry.at);
  const message = document.createElement('div');
  message.className = 'error-log-message';
  message.textContent = entry.message;
  item.append(kind, time, message);
  return item;
}

function renderMessageLog() {
  const list = $('errorLogList');
  const entries = messageLog.entries(viewMode);
  list?.replaceChildren(...entries.map(renderEntry));
  const count = $('errorLogCount');
  if (count) count.textContent = `${entries.length}건`;
  const empty = $('errorLogEmpty');
  if (empty) {
    empty.hidden = entries.length > 0;
    empty.textContent = viewMode === 'error' ? '아직 기록된 오류가 없습니다.' : '아직 기록된 알림이 없습니다.';
  }
  const clear = $('btnErrorLogClear');
  if (clear) clear.disabled = entries.length === 0;
}

// Records one message (a toast) and redraws the log when it is open.
export function logMessage(type, message) {
  const entry = messageLog.add(type, message);
  if (isMessageLogOpen()) renderMessageLog();
  return entry;
}

export function showMessageLog(mode = 'all') {
  if (isOpen('fileOrderOverlay')) return;
  viewMode = mode === 'error' ? 'error' : 'all';
  const errorsOnly = viewMode === 'error';
  const title = $('errorLogTitle');
  if (title) title.textContent = errorsOnly ? '모든 오류' : '모든 알림';
  const subtitle = $('errorLogSubtitle');
  if (subtitle) {
    subtitle.textContent = errorsOnly ? '오류 알림만 모아 확인합니다.' : '오류·안내·완료 알림을 모두 모아 확인합니다.';
  }
  const closeTop = $('btnErrorLogCloseTop');
  if (closeTop) {
    const label = errorsOnly ? '오류 목록 닫기' : '알림 목록 닫기';
    closeTop.setAttribute('aria-label', label);
    closeTop.title = label;
  }
  renderMessageLog();
  const overlay = $('errorLogOverlay');
  if (overlay) overlay.hidden = false;
  $('btnErrorLogClose')?.focus();
}

export function closeMessageLog() {
  const overlay = $('errorLogOverlay');
  if (overlay) overlay.hidden = true;
}

export function clearMessageLog() {
  messageLog.clear(viewMode);
  renderMessageLog();
}

export function wireMessageLog() {
  $('btnErrorLogClose')?.addEventListener('click', closeMessageLog);
  $('btnErrorLogCloseTop')?.addEventListener('click', closeMessageLog);
  $('btnErrorLogClear')?.addEventListener('click', clearMessageLog);
}
