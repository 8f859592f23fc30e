// Print preparation, from a settings panel that stays open: the pages are checked before printing
// and the chosen fixes applied to the current tab or a new one.
//
// The panel's run: check the host, finish an earlier run still open, show the panel as the
// settings panel and answer at once that it stays open. Finishing (Escape, or the next run)
// hides it and gives the panel back. The panel's form (filled from `host.loadSettings()`, stored
// with `host.saveSettings` after an apply) and its buttons arrive together with the panel's view.
const TarvexPlugin = {
  id: 'print-prep-js',
  name: '인쇄 준비',
  run(host) {
    if (
      !host ||
      typeof host.inspectPrintPrep !== 'function' ||
      typeof host.applyPrintPrep !== 'function'
    ) {
      throw new Error('인쇄 준비 호스트 API가 없습니다.');
    }
    const root = document.getElementById('printPrepOverlay');
    if (!root) throw new Error('인쇄 준비 설정 화면이 없습니다.');
    if (typeof root._printPrepFinish === 'function') root._printPrepFinish();

    let settle;
    const finished = new Promise((resolve) => {
      settle = resolve;
    });
    let done = false;
    const running = () => root.getAttribute('aria-busy') === 'true';
    function finish(result) {
      if (done) return;
      done = true;
      root.hidden = true;
      if (typeof host.closeSettingsPanel === 'function') host.closeSettingsPanel();
      document.removeEventListener('keydown', onKey, true);
      if (root._printPrepFinish === finish) delete root._printPrepFinish;
      settle(result || { cancelled: true });
    }
    function onKey(event) {
      if (event.key !== 'Escape' || root.hidden || running()) return;
      event.preventDefault();
      event.stopPropagation();
      finish();
    }
    root._printPrepFinish = finish;
    root.hidden = false;
    document.addEventListener('keydown', onKey, true);
    if (typeof host.openSettingsPanel !== 'function') return finished;
    host.openSettingsPanel();
    return { settingsOpen: true };
  },
};
