import { beforeEach, describe, expect, it } from 'vitest';

import { loadWorkspaceMarkup } from '../boot-page-fixture.js';
import {
  clearMessageLog,
  closeMessageLog,
  createMessageLog,
  isMessageLogOpen,
  logMessage,
  MESSAGE_LOG_LIMIT,
  messageLog,
  showMessageLog,
  wireMessageLog,
} from './message-log.js';

const text = (id) => document.getElementById(id).textContent;

describe('the log', () => {
  it('keeps the newest 200 entries with ids that are never reused', () => {
    const log = createMessageLog({ now: () => 1 });
    for (let i = 1; i <= MESSAGE_LOG_LIMIT + 1; i += 1) log.add(i % 2 ? 'error' : 'success', `m${i}`);
    const entries = log.entries();
    expect(entries).toHaveLength(200);
    expect(entries[0]).toEqual({ id: 201, at: 1, kind: 'error', message: 'm201' });
    expect(entries.at(-1).message).toBe('m2');
    log.clear();
    expect(log.add('info', 'next').id).toBe(202);
  });

  it('filters and clears by mode; clearing errors keeps the other kinds', () => {
    const log = createMessageLog();
    log.add('error', 'e1');
    log.add('success', 's1');
    log.add(undefined, 'i1');
    log.add('warning', 'i2');
    expect(log.entries('error').map((e) => e.message)).toEqual(['e1']);
    expect(log.entries('all').map((e) => e.kind)).toEqual(['info', 'info', 'success', 'error']);
    log.clear('error');
    expect(log.entries().map((e) => e.message)).toEqual(['i2', 'i1', 's1']);
  });
});

describe('the view', () => {
  beforeEach(() => {
    loadWorkspaceMarkup();
    messageLog.clear();
    wireMessageLog();
  });

  it('shows all kinds or only errors, with its titles, count and entries', () => {
    logMessage('error', '저장 실패: 디스크 가득 참');
    logMessage('success', '저장했습니다.');
    showMessageLog('all');
    expect(isMessageLogOpen()).toBe(true);
    expect([text('errorLogTitle'), text('errorLogSubtitle'), text('errorLogCount')]).toEqual([
      '모든 알림',
      '오류·안내·완료 알림을 모두 모아 확인합니다.',
      '2건',
    ]);
    const items = [...document.querySelectorAll('#errorLogList .error-log-item')];
    expect(items.map((i) => i.className)).toEqual(['error-log-item is-success', 'error-log-item is-error']);
    expect(items[1].querySelector('.error-log-kind').textContent).toBe('오류');
    expect(document.activeElement.id).toBe('btnErrorLogClose');

    showMessageLog('error');
    expect([text('errorLogTitle'), text('errorLogSubtitle'), text('errorLogCount')]).toEqual(['모든 오류', '오류 알림만 모아 확인합니다.', '1건']);
    expect(document.getElementById('btnErrorLogCloseTop').getAttribute('aria-label')).toBe('오류 목록 닫기');

    // A message arriving while the log is open appears at once.
    logMessage('error', '두 번째 오류');
    expect(text('errorLogCount')).toBe('2건');
  });

  it('empties in the current mode only and shows the empty note', () => {
    logMessage('error', '오류');
    logMessage('info', '안내');
    showMessageLog('error');
    document.getElementById('btnErrorLogClear').click();
    expect(text('errorLogCount')).toBe('0건');
    expect(text('errorLogEmpty')).toBe('아직 기록된 오류가 없습니다.');
    expect(document.getElementById('errorLogEmpty').hidden).toBe(false);
    expect(document.getElementById('btnErrorLogClear').disabled).toBe(true);

    showMessageLog('all');
    expect(text('errorLogCount')).toBe('1건');
    clearMessageLog();
    expect(text('errorLogEmpty')).toBe('아직 기록된 알림이 없습니다.');
    closeMessageLog();
    expect(isMessageLogOpen()).toBe(false);
  });

  it('does not open while the file-order dialog is open', () => {
    document.getElementById('fileOrderOverlay').hidden = false;
    showMessageLog('all');
    expect(isMessageLogOpen()).toBe(false);
  });
});
