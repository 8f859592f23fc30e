// The two scan plug-ins' panels against fake hosts: the options they send, the report lines and
// hints they show, and how they finish.

import { readFileSync } from 'node:fs';
import path from 'node:path';

import { beforeEach, describe, expect, it, vi } from 'vitest';

import { officialScript } from './extension-scripts-fixture.js';
import { pluginRunOf } from './script-contract.js';

const view = (id) => readFileSync(path.resolve(process.cwd(), '..', 'plugins', id, 'view.html'), 'utf8');
const text = (id) => document.getElementById(id).textContent;
const settle = () => new Promise((r) => setTimeout(r, 0));

function host(members) {
  return {
    pageCount: () => 4,
    selectedCount: () => 0,
    getPageSelection: () => ({ activePage: 3 }),
    showToast: vi.fn(),
    loadSettings: () => ({}),
    saveSettings: vi.fn(),
    ...members,
  };
}

describe('scan centring panel', () => {
  beforeEach(() => {
    document.body.innerHTML = view('scan-center-js');
  });

  it('reports the moves of the current page and applies with the chosen alignment', async () => {
    const measureFooterCenter = vi.fn(async () => [
      { pageNumber: 3, found: true, visualRightMM: -1.234, visualUpMM: 0.02 },
      { pageNumber: 4, found: true, byContent: true, visualRightMM: 0.4, visualUpMM: -0.5 },
      { pageNumber: 5, found: false },
    ]);
    const applyFooterCenter = vi.fn(async () => ({ ok: true, count: 2, report: [], allowActiveSessionChange: true }));
    const h = host({ measureFooterCenter, applyFooterCenter });
    const plugin = pluginRunOf(officialScript('plugin', 'scan-center-js'));
    plugin.run(h);

    document.getElementById('btnScanCenterMeasure').click();
    await settle();
    expect(measureFooterCenter).toHaveBeenCalledWith({ parity: 'all', align: 'center', resultDestination: 'current', pageNumbers: [3] });
    expect(text('scanCenterReport')).toBe(
      ['3쪽  쪽번호  좌우 -1.23 mm (왼쪽)  세로 +0.02 mm (그대로)', '4쪽  내용 중심  좌우 +0.40 mm (오른쪽)  세로 -0.50 mm (아래)', '5쪽  쪽번호 없음'].join(
        '\n',
      ),
    );

    document.querySelector('input[name="scanCenterAlign"][value="spread"]').click();
    document.getElementById('btnScanCenterApplyNewTab').click();
    await settle();
    expect(applyFooterCenter.mock.calls[0][0]).toMatchObject({ align: 'spread', resultDestination: 'newTab' });
    expect(text('scanCenterHint')).toBe(
      '2페이지를 새 탭에 만들었습니다. 가로로 펼침면 여백을 맞추고 짝수는 홀수 쪽번호 높이에 맞췄습니다. 설정을 바꿔 이어서 적용할 수 있습니다.',
    );
    expect(h.saveSettings).toHaveBeenLastCalledWith({ scope: 'current', parity: 'all', align: 'spread' });
  });

  it('finishes with ok after an apply and as cancelled when the next run takes over', async () => {
    const h = host({ measureFooterCenter: vi.fn(), applyFooterCenter: vi.fn(async () => ({ ok: true, count: 1 })) });
    const plugin = pluginRunOf(officialScript('plugin', 'scan-center-js'));
    const first = plugin.run(h);
    document.getElementById('btnScanCenterApplyCurrent').click();
    await settle();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(await first).toEqual({ ok: true });

    const second = plugin.run(h);
    const third = plugin.run(h);
    expect(await second).toEqual({ cancelled: true });
    expect(document.getElementById('scanCenterOverlay').hidden).toBe(false);
    document.getElementById('btnScanCenterCancel').click();
    expect(await third).toEqual({ cancelled: true });
  });
});

describe('scan straightening panel', () => {
  beforeEach(() => {
    document.body.innerHTML = view('scan-deskew-js');
  });

  it('checks a typed angle, reports angles and tells the applied turn', async () => {
    const measureScanDeskew = vi.fn(async () => [
      { pageNumber: 3, found: true, angleDegrees: -0.456 },
      { pageNumber: 4, found: false },
    ]);
    const applyScanDeskew = vi.fn(async () => ({ ok: true, count: 1, rotatedCount: 1, report: [] }));
    const h = host({ measureScanDeskew, applyScanDeskew, loadSettings: () => ({ mode: 'manual', angleDegrees: 0 }) });
    pluginRunOf(officialScript('plugin', 'scan-deskew-js')).run(h);
    expect(text('btnScanDeskewMeasure')).toBe('입력 확인');
    expect(document.getElementById('scanDeskewAxisRow').hidden).toBe(true);

    document.getElementById('btnScanDeskewApplyCurrent').click();
    await settle();
    expect(applyScanDeskew).not.toHaveBeenCalled();
    expect(text('scanDeskewHint')).toBe('보정 각도는 0°를 제외한 −180°~180°로 입력하세요.');

    const auto = document.querySelector('input[name="scanDeskewMode"][value="auto"]');
    auto.checked = true;
    auto.dispatchEvent(new Event('change'));
    document.getElementById('btnScanDeskewMeasure').click();
    await settle();
    expect(text('scanDeskewReport')).toBe('3쪽  -0.46° (반시계)\n4쪽  기울기 없음');

    document.getElementById('btnScanDeskewApplyCurrent').click();
    await settle();
    expect(applyScanDeskew.mock.calls[0][0]).toMatchObject({ mode: 'auto', axis: 'horizontal', pageNumbers: [3] });
    expect(text('scanDeskewHint')).toBe('1페이지를 현재 탭에 적용했습니다. 가로 선이 수평이 되도록 돌렸습니다.');
  });
});
