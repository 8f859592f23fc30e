// Scan straightening, from a settings panel that stays open: each page is turned a little so that
// its horizontal or vertical lines come out level.
//
// The panel's run: check the host, finish an earlier run still open, show the panel as the
// settings panel and answer at once that it stays open. Finishing (Escape, or the next run)
// hides it and gives the panel back. The panel's form (filled from `host.loadSettings()`, stored
// with `host.saveSettings` after an apply) and its buttons arrive together with the panel's view.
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
      if (root._scanDeskewFinish === finish) delete root._scanDeskewFinish;
      settle(result || { cancelled: true });
    }
    function onKey(event) {
      if (event.key !== 'Escape' || root.hidden || running()) return;
      event.preventDefault();
      event.stopPropagation();
      finish();
    }
    root._scanDeskewFinish = finish;
    root.hidden = false;
    document.addEventListener('keydown', onKey, true);
    if (typeof host.openSettingsPanel !== 'function') return finished;
    host.openSettingsPanel();
    return { settingsOpen: true };
  },
};
