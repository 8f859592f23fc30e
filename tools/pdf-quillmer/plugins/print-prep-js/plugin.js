// Print preparation, from a settings panel that stays open: the user picks the pages, "검사"
// lists what would go wrong in print, and the ticked fixes are applied to the current tab or a
// new one.
//
// The panel's run: check the host, finish an earlier run still open, fill the form from the
// stored settings, show the panel as the settings panel and answer at once that it stays open.
// Every button works on the tab that is current when it is pressed (the host's rule). Findings
// are labelled by their level, never judged by their text. Finishing (the host replacing the
// view or closing the inspector, or the next run) hides the panel and gives it back; Escape
// only collapses it, and neither happens while an inspection or an apply runs.
const TarvexPlugin = {
  id: 'print-prep-js',
  name: '인쇄 준비',
  run(host) {
    if (!host || typeof host.inspectPrintPrep !== 'function' || typeof host.applyPrintPrep !== 'function') {
      throw new Error('인쇄 준비 호스트 API가 없습니다.');
    }
    const root = document.getElementById('printPrepOverlay');
    if (!root) throw new Error('인쇄 준비 설정 화면이 없습니다.');
    if (typeof root._printPrepFinish === 'function') root._printPrepFinish();

    const SCOPES = ['current', 'selected', 'all'];
    const LEVELS = { danger: '위험', warning: '주의', info: '참고', ok: '정상' };
    const FIX_LABELS = [
      ['clearWhiteOverprint', '흰색 오버프린트'],
      ['outlineFonts', '글꼴 윤곽선'],
      ['spotToCMYK', '별색 CMYK'],
    ];
    const BOXES = {
      clearWhiteOverprint: 'chkPrintPrepOverprint',
      outlineFonts: 'chkPrintPrepOutline',
      spotToCMYK: 'chkPrintPrepSpot',
    };
    const OVERLAYS_OVER_PANEL = ['aiConnectionOverlay', 'aiErrorOverlay', 'confirmCardOverlay', 'saveProgressOverlay'];

    const byId = (id) => document.getElementById(id);
    const radios = (name) => [...root.querySelectorAll(`input[name="${name}"]`)];
    const chosen = (name, fallback) => radios(name).find((r) => r.checked)?.value ?? fallback;
    const choose = (name, value) => radios(name).forEach((r) => (r.checked = r.value === value));
    const box = (key) => byId(BOXES[key]);
    // A box that cannot be ticked (a fix this program does not offer yet) counts as unticked;
    // the others keep their state while the panel's controls are disabled during a run.
    const unavailable = (el) => el?.dataset.unavailable === 'true';
    const ticked = (key) => Boolean(box(key)?.checked) && !unavailable(box(key));
    const findings = byId('printPrepFindings');
    const summary = byId('printPrepSummary');
    const result = byId('printPrepResult');

    function fillForm(stored) {
      const s = stored && typeof stored === 'object' ? stored : {};
      choose('printPrepScope', SCOPES.includes(s.scope) ? s.scope : 'selected');
      choose('printPrepParity', s.parity === 'odd' || s.parity === 'even' ? s.parity : 'all');
      const read = (key, fallback) => (s[key] === undefined ? fallback : Boolean(s[key]));
      for (const [key, fallback] of [
        ['clearWhiteOverprint', true],
        ['outlineFonts', false],
        ['spotToCMYK', false],
      ]) {
        const el = box(key);
        if (el) el.checked = read(key, fallback) && !unavailable(el);
      }
    }

    function readForm() {
      return {
        scope: chosen('printPrepScope', 'selected'),
        parity: chosen('printPrepParity', 'all'),
        clearWhiteOverprint: ticked('clearWhiteOverprint'),
        outlineFonts: ticked('outlineFonts'),
        spotToCMYK: ticked('spotToCMYK'),
      };
    }
    const store = () => {
      if (typeof host.saveSettings === 'function') host.saveSettings(readForm());
    };

    let busy = false;
    const selection = () => (typeof host.getPageSelection === 'function' ? host.getPageSelection() : null) || {};

    // The page numbers in scope, by the form.
    function pagesInScope(form, snap) {
      const pages = Array.isArray(snap.pages) ? snap.pages : [];
      if (pages.length === 0) return [];
      const reference = snap.activePage || pages[0].pageNumber;
      let numbers;
      if (form.scope === 'all') {
        numbers = pages.map((p) => p.pageNumber);
      } else if (form.scope === 'current') {
        numbers = [reference];
      } else {
        const listed = new Set(Array.isArray(snap.selectedPages) ? snap.selectedPages : []);
        numbers = pages.filter((p) => p.selected || listed.has(p.pageNumber)).map((p) => p.pageNumber);
      }
      if (form.parity === 'odd') return numbers.filter((n) => n % 2 === 1);
      if (form.parity === 'even') return numbers.filter((n) => n % 2 === 0);
      return numbers;
    }

    function refresh() {
      const form = readForm();
      const snap = selection();
      const hasPage = Array.isArray(snap.pages) && snap.pages.length > 0;
      const labels = FIX_LABELS.filter(([key]) => form[key]).map(([, label]) => label);
      if (summary) {
        summary.hidden = false;
        summary.textContent = hasPage
          ? `적용 범위 ${pagesInScope(form, snap).length}페이지\n고칠 항목: ${labels.length > 0 ? labels.join(' · ') : '선택 안 함'}`
          : '인쇄 준비를 할 문서를 선택하세요.';
      }
      const applyOff = busy || !hasPage || labels.length === 0;
      for (const id of ['btnPrintPrepApply', 'btnPrintPrepNewTab']) {
        const el = byId(id);
        if (el) el.disabled = applyOff;
      }
      const inspect = byId('btnPrintPrepInspect');
      if (inspect) inspect.disabled = busy || !hasPage;
    }

    function setBusy(on) {
      busy = on;
      root.setAttribute('aria-busy', on ? 'true' : 'false');
      for (const el of root.querySelectorAll('button, input')) {
        if (!unavailable(el)) el.disabled = on;
      }
      if (!on) refresh();
    }

    function optionsFor(resultDestination) {
      const form = readForm();
      const options = { ...form, resultDestination };
      if (form.scope === 'current') {
        const snap = selection();
        const active = snap.activePage || (Array.isArray(snap.pages) && snap.pages[0]?.pageNumber) || 1;
        options.pageNumbers = [active];
      }
      return options;
    }

    function findingText(finding) {
      const level = LEVELS[finding?.level] ?? LEVELS.info;
      const pages = Array.isArray(finding?.pages) && finding.pages.length > 0 ? ` (${finding.pages.join(', ')}쪽)` : '';
      const detail = finding?.detail ? `\n${finding.detail}` : '';
      return `${level} · ${finding?.title ?? ''}${pages}${detail}`;
    }

    const showError = (err, where) => {
      const text = (err && err.message) || String(err);
      if (where) {
        where.hidden = false;
        where.textContent = text;
      }
      if (typeof host.showToast === 'function') host.showToast(text, 'error');
    };

    async function inspect() {
      if (busy) return;
      if (result) result.hidden = true;
      const options = optionsFor('current');
      setBusy(true);
      try {
        const report = (await host.inspectPrintPrep(options)) || {};
        const list = Array.isArray(report.findings) ? report.findings : [];
        if (!report.ok && list.length === 0) return;
        if (findings) {
          findings.textContent =
            list.length > 0 ? list.map(findingText).join('\n\n') : report.message || '검사 결과가 없습니다.';
        }
        store();
      } catch (err) {
        showError(err, findings);
      } finally {
        setBusy(false);
      }
    }

    async function apply(resultDestination) {
      if (busy) return;
      if (result) result.hidden = true;
      const options = optionsFor(resultDestination);
      setBusy(true);
      try {
        const answer = await host.applyPrintPrep(options);
        if (!answer || !answer.ok) return;
        store();
        const lines = [answer.message, ...(Array.isArray(answer.notes) ? answer.notes : [])].filter(
          (line) => line && String(line).trim() !== '',
        );
        if (result) {
          result.hidden = false;
          result.textContent = lines.length > 0 ? lines.join('\n') : '인쇄 준비를 마쳤습니다.';
        }
      } catch (err) {
        showError(err, result);
      } finally {
        setBusy(false);
      }
    }

    const collapse = () => root.querySelector('.inspector-collapse-toggle')?.click();

    function overlayShown() {
      return OVERLAYS_OVER_PANEL.some((id) => {
        const el = byId(id);
        return Boolean(el) && !el.hidden;
      });
    }
    function onKey(event) {
      if (event.key !== 'Escape' || root.hidden || overlayShown()) return;
      event.preventDefault();
      event.stopPropagation();
      if (!busy) collapse();
    }

    function finish() {
      if (busy) return;
      if (root._printPrepFinish === finish) delete root._printPrepFinish;
      if (root._printPrepRefresh === refresh) delete root._printPrepRefresh;
      root.removeEventListener('input', onFormChange);
      root.removeEventListener('change', onFormChange);
      root.hidden = true;
      if (typeof host.closeSettingsPanel === 'function') host.closeSettingsPanel();
      document.removeEventListener('keydown', onKey, true);
    }
    function onFormChange() {
      if (busy) return;
      store();
      refresh();
    }

    fillForm(typeof host.loadSettings === 'function' ? host.loadSettings() : null);
    root._printPrepFinish = finish;
    root._printPrepRefresh = refresh;
    root.addEventListener('input', onFormChange);
    root.addEventListener('change', onFormChange);
    const bind = (id, fn) => {
      const el = byId(id);
      if (el) el.onclick = fn;
    };
    bind('btnPrintPrepInspect', inspect);
    bind('btnPrintPrepApply', () => apply('current'));
    bind('btnPrintPrepNewTab', () => apply('newTab'));
    bind('btnPrintPrepHide', collapse);

    root.hidden = false;
    if (typeof host.openSettingsPanel === 'function') host.openSettingsPanel();
    setBusy(false);
    document.addEventListener('keydown', onKey, true);
    return { settingsOpen: true };
  },
};
