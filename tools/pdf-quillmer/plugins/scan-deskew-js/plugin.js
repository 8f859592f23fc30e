// Scan straightening, from a settings panel that stays open: each page is turned a little so that
// its horizontal or vertical lines come out level, or by an angle the user types, and its borders
// may be erased afterwards.
//
// The panel's run: check the host, finish an earlier run still open, fill the panel from the
// saved settings (every change is saved at once), show it as the settings panel and answer at
// once that it stays open. "계산" only reports the angles; the two apply buttons measure afresh
// and turn the pages. Finishing ("×", "취소", Escape, or the next run) hides it and gives the
// panel back: {ok: true} when something was applied, else {cancelled: true}.
const TarvexPlugin = {
  id: 'scan-deskew-js',
  name: '스캔문서 기울기 자동 보정',
  run(host) {
    if (
      !host ||
      typeof host.applyScanDeskew !== 'function' ||
      typeof host.measureScanDeskew !== 'function'
    ) {
      throw new Error('호스트 API가 올바르지 않습니다. (스캔문서 기울기 자동 보정)');
    }
    if (host.pageCount() < 1) {
      host.showToast('보정할 페이지가 없습니다.');
      return { cancelled: true };
    }
    const root = document.getElementById('scanDeskewOverlay');
    if (!root) throw new Error('스캔문서 기울기 자동 보정 화면이 없습니다.');
    if (typeof root._scanDeskewFinish === 'function') root._scanDeskewFinish();

    const byId = (id) => document.getElementById(id);
    const radios = (name) => [...root.querySelectorAll(`input[name="${name}"]`)];
    const chosen = (name, fallback) => radios(name).find((r) => r.checked)?.value ?? fallback;
    const choose = (name, value) => radios(name).forEach((r) => (r.checked = r.value === value));
    const report = byId('scanDeskewReport');
    const hint = byId('scanDeskewHint');
    const angleInput = byId('inpScanDeskewAngle');
    const eraseBox = byId('chkScanDeskewEraseBorders');
    const widthInput = byId('inpScanDeskewBorderMM');
    const showReport = (text) => {
      if (report) {
        report.textContent = text;
        report.scrollTop = 0;
      }
    };
    const showHint = (text) => {
      if (hint) hint.textContent = text;
    };

    const saved = (typeof host.loadSettings === 'function' && host.loadSettings()) || {};
    const selected = typeof host.selectedCount === 'function' ? host.selectedCount() : 0;
    choose(
      'scanDeskewScope',
      ['all', 'selected', 'current'].includes(saved.scope) ? saved.scope : selected > 0 ? 'selected' : 'current',
    );
    choose('scanDeskewParity', ['odd', 'even'].includes(saved.parity) ? saved.parity : 'all');
    choose('scanDeskewAxis', saved.axis === 'vertical' ? 'vertical' : 'horizontal');
    choose('scanDeskewMode', saved.mode === 'manual' ? 'manual' : 'auto');
    if (angleInput) angleInput.value = String(Number.isFinite(Number(saved.angleDegrees)) ? Number(saved.angleDegrees) : 0);
    if (eraseBox) eraseBox.checked = saved.eraseBorders === true;
    if (widthInput) widthInput.value = String(saved.borderMM ?? 3);

    const manual = () => chosen('scanDeskewMode', 'auto') === 'manual';
    const vertical = () => chosen('scanDeskewAxis', 'horizontal') === 'vertical';
    const axisText = (text) => (vertical() ? text.replaceAll('가로', '세로').replaceAll('수평', '수직') : text);
    const measureButton = byId('btnScanDeskewMeasure');
    const refreshForm = () => {
      const axisRow = byId('scanDeskewAxisRow');
      const fields = byId('scanDeskewManualFields');
      if (axisRow) axisRow.hidden = manual();
      if (fields) fields.hidden = !manual();
      if (widthInput) widthInput.disabled = running() || !eraseBox?.checked;
      if (measureButton) measureButton.textContent = manual() ? '입력 확인' : '계산';
      showHint(
        manual()
          ? '현재 보이는 페이지 기준 · +시계 방향 / −반시계 방향'
          : axisText('가로 선이 수평이 되도록 12도 안에서 돌립니다. 0.05도보다 작거나 가로 선이 없으면 그 페이지는 그대로 둡니다.'),
      );
    };
    showReport(
      '계산은 보정 각도만 보여 줍니다. 문서는 바꾸지 않습니다.\n현재 탭에 적용과 새 탭에 만들기는 계산을 누르지 않아도 기울기를 계산한 뒤 바로 돌립니다.',
    );

    const settings = () => ({
      scope: chosen('scanDeskewScope', 'current'),
      parity: chosen('scanDeskewParity', 'all'),
      axis: vertical() ? 'vertical' : 'horizontal',
      mode: manual() ? 'manual' : 'auto',
      angleDegrees: Number(angleInput?.value),
      eraseBorders: Boolean(eraseBox?.checked),
      borderMM: Number(widthInput?.value),
    });
    const save = () => {
      if (typeof host.saveSettings === 'function') host.saveSettings(settings());
    };
    // The dialog's own check of what the user typed, before anything is measured.
    const optionsFor = (resultDestination) => {
      const s = settings();
      if (s.mode === 'manual') {
        const text = String(angleInput?.value ?? '').trim();
        const angle = Number(text);
        if (text === '' || !Number.isFinite(angle) || angle < -180 || angle > 180 || Math.abs(angle) < 0.001) {
          throw new Error('보정 각도는 0°를 제외한 −180°~180°로 입력하세요.');
        }
      }
      if (s.eraseBorders) {
        const text = String(widthInput?.value ?? '').trim();
        const width = Number(text);
        if (text === '' || !Number.isFinite(width) || width < 0.1 || width > 100) {
          throw new Error('테두리 지우기 폭은 0.1~100 mm로 입력하세요.');
        }
      }
      const options = {
        parity: s.parity,
        axis: s.axis,
        mode: s.mode,
        angleDegrees: s.angleDegrees,
        eraseBorders: s.eraseBorders,
        borderMM: s.borderMM,
        resultDestination,
      };
      if (s.scope === 'current') {
        const active = typeof host.getPageSelection === 'function' ? host.getPageSelection().activePage : 0;
        options.pageNumbers = [active || 1];
      } else {
        options.scope = s.scope;
      }
      return options;
    };
    const rowText = (row) => {
      if (!row.found) return `${row.pageNumber}쪽  기울기 없음`;
      const a = row.angleDegrees || 0;
      return `${row.pageNumber}쪽  ${a >= 0 ? '+' : ''}${a.toFixed(2)}° (${a > 0 ? '시계' : '반시계'})`;
    };
    const reportText = (rows) =>
      !rows || rows.length === 0 ? '계산된 페이지가 없습니다.' : rows.map(rowText).join('\n');

    let settle;
    const finished = new Promise((resolve) => {
      settle = resolve;
    });
    let done = false;
    let applied = false;
    function running() {
      return root.getAttribute('aria-busy') === 'true';
    }
    const setRunning = (on) => {
      root.setAttribute('aria-busy', on ? 'true' : 'false');
      for (const el of root.querySelectorAll('button, input')) {
        if (el.id !== 'btnScanDeskewCloseTop') el.disabled = on;
      }
      if (!on && widthInput) widthInput.disabled = !eraseBox?.checked;
    };
    const fail = (err) => {
      const text = (err && err.message) || String(err);
      host.showToast(text, 'error');
      showReport(text);
    };

    async function measure() {
      if (running()) return;
      let options;
      try {
        options = optionsFor('current');
      } catch (err) {
        fail(err);
        return;
      }
      setRunning(true);
      showReport(manual() ? '입력 각도와 대상 페이지를 확인하는 중…' : axisText('가로 선 기울기를 계산하는 중…'));
      try {
        const rows = await host.measureScanDeskew(options);
        save();
        showReport(reportText(rows));
        const after = manual()
          ? '입력 확인은 각도와 대상 페이지만 보여 줍니다. 문서는 바꾸지 않습니다.'
          : axisText('0.05도보다 작거나 가로 선이 없으면 적용할 때 그 페이지는 그대로 둡니다.');
        showHint(eraseBox?.checked ? `${after} 테두리 지우기는 기울기 유무와 관계없이 적용합니다.` : after);
      } catch (err) {
        fail(err);
      } finally {
        setRunning(false);
      }
    }

    async function apply(resultDestination) {
      if (running()) return;
      let options;
      try {
        options = optionsFor(resultDestination);
      } catch (err) {
        showHint((err && err.message) || String(err));
        host.showToast((err && err.message) || String(err), 'error');
        return;
      }
      setRunning(true);
      showReport(manual() ? `입력한 ${options.angleDegrees}°를 적용하는 중…` : axisText('가로 선 기울기를 찾아 페이지를 돌리는 중…'));
      try {
        const result = (await host.applyScanDeskew(options)) || {};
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
          const turnedText =
            (result.rotatedCount || 0) === 0
              ? '기울기는 이미 맞아 유지했습니다.'
              : manual()
                ? `입력한 ${options.angleDegrees}°만큼 돌렸습니다.`
                : axisText('가로 선이 수평이 되도록 돌렸습니다.');
          const erasedText = options.eraseBorders ? ` 사방 ${options.borderMM} mm 테두리를 지웠습니다.` : '';
          showHint(`${result.count}페이지를 ${where}. ${turnedText}${erasedText}`);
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
      if (root._scanDeskewFinish === supersede) delete root._scanDeskewFinish;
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
    bind('btnScanDeskewMeasure', measure);
    bind('btnScanDeskewApplyCurrent', () => apply('current'));
    bind('btnScanDeskewApplyNewTab', () => apply('newTab'));
    bind('btnScanDeskewCancel', () => finish());
    bind('btnScanDeskewCloseTop', () => finish());
    const changed = () => {
      if (running()) return;
      refreshForm();
      save();
    };
    for (const el of root.querySelectorAll('input')) {
      el.oninput = changed;
      el.onchange = changed;
    }

    const supersede = () => finish(true);
    root._scanDeskewFinish = supersede;
    setRunning(false);
    refreshForm();
    root.hidden = false;
    document.addEventListener('keydown', onKey, true);
    if (typeof host.openSettingsPanel !== 'function') return finished;
    host.openSettingsPanel();
    return { settingsOpen: true };
  },
};
