// Numbering: up to eight areas drawn on the preview, each stamped with running numbers.
const TarvexPlugin = {
  id: 'numbering-js',
  name: '넘버링',
  async run(host) {
    if (!host || typeof host.promptNumberingOptions !== 'function' || typeof host.applyNumbering !== 'function') {
      throw new Error('호스트 API가 올바르지 않습니다. (넘버링)');
    }
    if (host.pageCount() < 1) {
      host.showToast('번호를 매길 페이지가 없습니다.');
      return { cancelled: true };
    }
    const settings = await host.promptNumberingOptions({
      title: '넘버링',
      subtitle: '가운데 미리보기에서 드래그해 영역을 그립니다.',
    });
    if (!settings) return { cancelled: true };
    const result = await host.applyNumbering(settings);
    if (result && (result.ok || result.applied)) {
      host.showToast(`${result.count}페이지에 번호를 적용했습니다. (${result.fromNumber}~${result.toNumber})`, 'success');
    }
    return result || { ok: false };
  },
};
