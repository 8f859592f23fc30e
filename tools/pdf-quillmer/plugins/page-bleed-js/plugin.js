// Bleed, from a settings panel that stays open: pages grow by an amount on chosen sides or to a
// finished size, filled from their own edges.
//
// The panel's run: check the host, finish an earlier run still open, show the panel as the
// settings panel and answer at once that it stays open. Finishing (Escape, or the next run)
// hides it and gives the panel back. The page's panel takes the host while it is shown: it fills
// its form from `host.loadSettings()`, stores it with `host.saveSettings` and applies through
// `host.applyPageBleed`.
const TarvexPlugin = {
  id: 'page-bleed-js',
  name: '도련 확장',
  run(host) {
    if (
      !host ||
      typeof host.applyPageBleed !== 'function'
    ) {
      throw new Error('도련 확장 호스트 API가 없습니다.');
    }
    const root = document.getElementById('pageBleedOverlay');
    if (!root) throw new Error('도련 확장 설정 화면이 없습니다.');
    if (typeof root._pageBleedFinish === 'function') root._pageBleedFinish();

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
      if (root._pageBleedFinish === finish) delete root._pageBleedFinish;
      settle(result || { cancelled: true });
    }
    // Escape belongs to a dialog shown over the panel (the AI connection dialog opened from it,
    // the AI failure report, a question, the progress of a run) while one is open.
    function overlayShown() {
      return ['aiConnectionOverlay', 'aiErrorOverlay', 'confirmCardOverlay', 'saveProgressOverlay'].some((id) => {
        const element = document.getElementById(id);
        return Boolean(element) && !element.hidden;
      });
    }
    function onKey(event) {
      if (event.key !== 'Escape' || root.hidden || running() || overlayShown()) return;
      event.preventDefault();
      event.stopPropagation();
      finish();
    }
    root._pageBleedFinish = finish;
    root.hidden = false;
    document.addEventListener('keydown', onKey, true);
    if (typeof host.openSettingsPanel !== 'function') return finished;
    host.openSettingsPanel();
    // The page's panel fills its form from the host's settings and applies through it.
    if (typeof root._pageBleedAttach === 'function') detach = root._pageBleedAttach(host);
    return { settingsOpen: true };
  },
};
