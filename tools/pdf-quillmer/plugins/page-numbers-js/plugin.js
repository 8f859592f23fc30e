// Page numbers, set in the page-number panel and stamped on the chosen pages.
const TarvexPlugin = {
  id: 'page-numbers-js',
  name: '쪽번호 매기기',
  async run(host) {
    if (!host || typeof host.promptPageNumberOptions !== 'function' || typeof host.applyPageNumbers !== 'function') {
      throw new Error('호스트 API가 올바르지 않습니다. (쪽번호)');
    }
    if (host.pageCount() < 1) {
      host.showToast('쪽번호를 매길 페이지가 없습니다.');
      return { cancelled: true };
    }
    const settings = await host.promptPageNumberOptions({ title: '쪽번호 매기기' });
    if (!settings) return { cancelled: true };
    const result = await host.applyPageNumbers(settings);
    if (result && (result.ok || result.applied)) {
      host.showToast(`${result.count}페이지에 쪽번호를 적용했습니다. (${result.fromNumber}~${result.toNumber})`, 'success');
    }
    return result || { ok: false };
  },
};
