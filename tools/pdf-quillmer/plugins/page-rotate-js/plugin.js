// Page rotation by a typed angle, from a settings panel that stays open: each apply turns the
// current, selected or all pages and leaves the panel for the next one.
//
// The panel's run: check the host, finish an earlier run still open, show the panel as the
// settings panel and answer at once that it stays open. Finishing (Escape, or the next run)
// hides it and gives the panel back. The page's panel takes the host while it is shown: it fills
// its form from `host.loadSettings()`, stores it with `host.saveSettings` after an apply and
// turns pages through `host.applyPageRotation`.
const TarvexPlugin = {
  id: 'page-rotate-js',
  name: '페이지 회전',
  run(host) {
    if (
      !host ||
      typeof host.applyPageRotation !== 'function' ||
      typeof host.getPageSelection !== 'function'
    ) {
      throw new Error('호스트 API가 올바르지 않습니다. (페이지 회전)');
    }
    if (host.pageCount() < 1) {
      host.showToast('회전할 페이지가 없습니다.');
      return { cancelled: true };
    }
    const root = document.getElementById('pageRotateOverlay');
    if (!root) throw new Error('페이지 회전 화면이 없습니다.');
    if (typeof root._pageRotateFinish === 'function') root._pageRotateFinish();

    let settle;
    const finished = new Promise((resolve) => {
      settle = resolve;
    });
    let done = false;
    let detach = null;
    const running = () => root.getAttribute('aria-busy') === 'true';
    function finish(result) {
      if (done) return;
      done = true;
      root.hidden = true;
      if (typeof detach === 'function') detach();
      if (typeof host.closeSettingsPanel === 'function') host.closeSettingsPanel();
      document.removeEventListener('keydown', onKey, true);
      if (root._pageRotateFinish === finish) delete root._pageRotateFinish;
      settle(result || { cancelled: true });
    }
    function onKey(event) {
      if (event.key !== 'Escape' || root.hidden || running()) return;
      event.preventDefault();
      event.stopPropagation();
      finish();
    }
    root._pageRotateFinish = finish;
    root.hidden = false;
    document.addEventListener('keydown', onKey, true);
    const attach = () => {
      // The page's panel fills its form from the host's settings and applies through it.
      if (typeof root._pageRotateAttach === 'function') detach = root._pageRotateAttach(host);
    };
    if (typeof host.openSettingsPanel !== 'function') {
      attach();
      return finished;
    }
    host.openSettingsPanel();
    attach();
    return { settingsOpen: true };
  },
};
