// Custom imposition: the n-up dialog in its custom-layout form, where the user types the page
// numbers and turns of one sheet and the layout repeats to the end of the document.
const TarvexPlugin = {
  id: 'custom-nup-js',
  name: '사용자정의 터잡기',
  async run(host) {
    if (!host || typeof host.promptNUpOptions !== 'function' || typeof host.applyNUp !== 'function') {
      throw new Error('사용자정의 터잡기 플러그인 호스트 API를 찾을 수 없습니다.');
    }
    if (typeof host.pageCount !== 'function' || host.pageCount() < 1) {
      host.showToast('터잡기할 PDF 페이지를 먼저 추가하세요.');
      return { ok: false };
    }
    const pending = host.promptNUpOptions({
      title: '사용자정의 터잡기',
      subtitle: '쪽번호와 회전을 직접 지정하고, 마지막 번호 단위로 문서 끝까지 반복 배치합니다.',
      sourceLabel: '사용자정의 터잡기',
      customLayout: true,
      customOnly: true,
      cols: 2,
      rows: 5,
    });
    // The dialog opens in its plain form; once it shows in the custom-only form, its custom
    // layout is switched on as the user would do it.
    requestAnimationFrame(() => {
      const dialog = document.getElementById('nupOverlay');
      const toggle = document.getElementById('chkNUpCustomLayout');
      if (!dialog || dialog.hidden || dialog.dataset.customNupOnly !== 'true' || !toggle) return;
      toggle.checked = true;
      toggle.dispatchEvent(new Event('change', { bubbles: true }));
    });
    const settings = await pending;
    if (!settings) return { ok: false, cancelled: true };
    settings.customLayout = true;
    return host.applyNUp(settings);
  },
};
