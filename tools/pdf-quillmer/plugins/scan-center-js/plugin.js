// Scan centring, from a settings panel that stays open: the footer page number of each scanned
// page is found and the content moved so that it sits in the middle.
//
// The panel's run: check the host, finish an earlier run still open, show the panel as the
// settings panel and answer at once that it stays open. Finishing (Escape, or the next run)
// hides it and gives the panel back. The panel's form (filled from `host.loadSettings()`, stored
// with `host.saveSettings` after an apply) and its buttons arrive together with the panel's view.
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
      if (root._scanCenterFinish === finish) delete root._scanCenterFinish;
      settle(result || { cancelled: true });
    }
    function onKey(event) {
      if (event.key !== 'Escape' || root.hidden || running()) return;
      event.preventDefault();
      event.stopPropagation();
      finish();
    }
    root._scanCenterFinish = finish;
    root.hidden = false;
    document.addEventListener('keydown', onKey, true);
    if (typeof host.openSettingsPanel !== 'function') return finished;
    host.openSettingsPanel();
    return { settingsOpen: true };
  },
};
