// Scan centring, from a settings panel that stays open: the footer page number of each scanned
// page is found and the content moved so that it sits in the middle (or, for a spread, so that
// the outer margins match); even pages also move to the odd pages' number height.
//
// The panel's run: check the host, finish an earlier run still open, fill the panel from the
// saved settings, show it as the settings panel and answer at once that it stays open. "계산"
// only reports the moves; the two apply buttons measure afresh and move the pages. Finishing
// ("×", "취소", Escape, or the next run) hides it and gives the panel back: {ok: true} when
// something was applied, else {cancelled: true}.
const TarvexPlugin = {
  id: 'scan-center-js',
  name: '스캔문서 가운데 맞춤',
  run(host) {
    if (
      !host ||
      typeof host.applyFooterCenter !== 'function' ||
      typeof host.measureFooterCenter !== 'function'
    ) {
      throw new Error('호스트 API가 올바르지 않습니다. (스캔문서 가운데 맞춤)');
    }
    if (host.pageCount() < 1) {
      host.showToast('맞출 페이지가 없습니다.');
      return { cancelled: true };
    }
    const root = document.getElementById('scanCenterOverlay');
    if (!root) throw new Error('스캔문서 가운데 맞춤 화면이 없습니다.');
    if (typeof root._scanCenterFinish === 'function') root._scanCenterFinish();

    const byId = (id) => document.getElementById(id);
    const radios = (name) => [...root.querySelectorAll(`input[name="${name}"]`)];
    const chosen = (name, fallback) => radios(name).find((r) => r.checked)?.value ?? fallback;
    const choose = (name, value) => radios(name).forEach((r) => (r.checked = r.value === value));
    const report = byId('scanCenterReport');
    const hint = byId('scanCenterHint');
    const V =
      '짝수 페이지는 홀수 페이지 쪽번호 높이에 맞춰 세로로도 옮깁니다. 쪽번호가 없는 페이지는 글과 그림 전체의 좌우 중심을 페이지 가운데에 맞춥니다.';
    const alignHint = () =>
      chosen('scanCenterAlign', 'center') === 'spread'
        ? `짝수 페이지의 쪽번호 왼쪽 여백과 홀수 페이지의 쪽번호 오른쪽 여백을 같게 옮깁니다. ${V}`
        : `쪽번호 중심이 페이지 가운데에 오도록 옮깁니다. ${V}`;
    const showReport = (text) => {
      if (report) {
        report.textContent = text;
        report.scrollTop = 0;
      }
    };
    const showHint = (text) => {
      if (hint) hint.textContent = text;
    };
    const signed = (v) => `${v >= 0 ? '+' : ''}${v.toFixed(2)}`;
    const way = (v, plus, minus) => (v > 0.05 ? plus : v < -0.05 ? minus : '그대로');
    const rowText = (row) => {
      if (!row.found) return `${row.pageNumber}쪽  쪽번호 없음`;
      const basis = row.byContent ? '내용 중심' : '쪽번호';
      const x = row.visualRightMM || 0;
      const y = row.visualUpMM || 0;
      return `${row.pageNumber}쪽  ${basis}  좌우 ${signed(x)} mm (${way(x, '오른쪽', '왼쪽')})  세로 ${signed(y)} mm (${way(y, '위', '아래')})`;
    };
    const reportText = (rows) =>
      !rows || rows.length === 0 ? '계산된 페이지가 없습니다.' : rows.map(rowText).join('\n');

    const saved = (typeof host.loadSettings === 'function' && host.loadSettings()) || {};
    const selected = typeof host.selectedCount === 'function' ? host.selectedCount() : 0;
    choose(
      'scanCenterScope',
      ['all', 'selected', 'current'].includes(saved.scope) ? saved.scope : selected > 0 ? 'selected' : 'current',
    );
    choose('scanCenterParity', ['odd', 'even'].includes(saved.parity) ? saved.parity : 'all');
    choose('scanCenterAlign', saved.align === 'spread' ? 'spread' : 'center');
    showReport(
      '계산은 이동량만 보여 줍니다. 문서는 바꾸지 않습니다.\n현재 탭에 적용과 새 탭에 만들기는 계산을 누르지 않아도 쪽번호를 계산한 뒤 바로 옮깁니다.',
    );
    showHint(alignHint());

    const settings = () => ({
      scope: chosen('scanCenterScope', 'current'),
      parity: chosen('scanCenterParity', 'all'),
      align: chosen('scanCenterAlign', 'center'),
    });
    const optionsFor = (resultDestination) => {
      const s = settings();
      const options = { parity: s.parity, align: s.align, resultDestination };
      if (s.scope === 'current') {
        const active = typeof host.getPageSelection === 'function' ? host.getPageSelection().activePage : 0;
        options.pageNumbers = [active || 1];
      } else {
        options.scope = s.scope;
      }
      return options;
    };
    const save = () => {
      if (typeof host.saveSettings === 'function') host.saveSettings(settings());
    };

    let settle;
    const finished = new Promise((resolve) => {
      settle = resolve;
    });
    let done = false;
    let applied = false;
    const running = () => root.getAttribute('aria-busy') === 'true';
    const setRunning = (on) => {
      root.setAttribute('aria-busy', on ? 'true' : 'false');
      for (const el of root.querySelectorAll('button, input')) {
        if (el.id !== 'btnScanCenterCloseTop') el.disabled = on;
      }
    };
    const fail = (err) => {
      const text = (err && err.message) || String(err);
      host.showToast(text, 'error');
      showReport(text);
    };

    async function measure() {
      if (running()) return;
      setRunning(true);
      showReport('하단 쪽번호 위치를 계산하는 중…');
      try {
        const rows = await host.measureFooterCenter(optionsFor('current'));
        save();
        showReport(reportText(rows));
        showHint('이동량이 0.12mm보다 작거나 쪽번호가 없으면 적용할 때 그 페이지는 그대로 둡니다.');
      } catch (err) {
        fail(err);
      } finally {
        setRunning(false);
      }
    }

    async function apply(resultDestination) {
      if (running()) return;
      setRunning(true);
      showReport('쪽번호를 찾아 페이지를 옮기는 중…');
      try {
        const result = (await host.applyFooterCenter(optionsFor(resultDestination))) || {};
        if (result.report) showReport(reportText(result.report));
        if (!result.ok) {
          if (result.error) showHint(result.error);
          return;
        }
        save();
        if (!result.unchanged) applied = true;
        if (result.unchanged) {
          showHint(result.message || '');
        } else {
          const where = result.allowActiveSessionChange ? '새 탭에 만들었습니다' : '현재 탭에 적용했습니다';
          const how = settings().align === 'spread' ? '펼침면 여백을 맞추고' : '가운데로 맞추고';
          showHint(
            `${result.count}페이지를 ${where}. 가로로 ${how} 짝수는 홀수 쪽번호 높이에 맞췄습니다. 설정을 바꿔 이어서 적용할 수 있습니다.`,
          );
        }
      } catch (err) {
        fail(err);
      } finally {
        setRunning(false);
      }
    }

    // `superseded`: the next run takes the panel over; this one ends as cancelled.
    function finish(superseded = false) {
      if (done || (running() && !superseded)) return;
      done = true;
      if (superseded) applied = false;
      root.hidden = true;
      if (typeof host.closeSettingsPanel === 'function') host.closeSettingsPanel();
      document.removeEventListener('keydown', onKey, true);
      if (root._scanCenterFinish === supersede) delete root._scanCenterFinish;
      settle(applied ? { ok: true } : { cancelled: true });
    }
    function onKey(event) {
      if (event.key !== 'Escape' || root.hidden || running()) return;
      event.preventDefault();
      event.stopPropagation();
      finish();
    }
    const bind = (id, fn) => {
      const el = byId(id);
      if (el) el.onclick = fn;
    };
    bind('btnScanCenterMeasure', measure);
    bind('btnScanCenterApplyCurrent', () => apply('current'));
    bind('btnScanCenterApplyNewTab', () => apply('newTab'));
    bind('btnScanCenterCancel', () => finish());
    bind('btnScanCenterCloseTop', () => finish());
    for (const r of radios('scanCenterAlign')) r.onchange = () => showHint(alignHint());

    const supersede = () => finish(true);
    root._scanCenterFinish = supersede;
    setRunning(false);
    root.hidden = false;
    document.addEventListener('keydown', onKey, true);
    if (typeof host.openSettingsPanel !== 'function') return finished;
    host.openSettingsPanel();
    return { settingsOpen: true };
  },
};
