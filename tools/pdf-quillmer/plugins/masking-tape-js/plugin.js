// Masking tape: white boxes drawn on the preview cover what should not print. The panel can apply
// on its own while it is open; its prompt then settles with the panel's summary instead of
// settings, and nothing is applied a second time.
const TarvexPlugin = {
  id: 'masking-tape-js',
  name: '마스킹 테이프',
  async run(host) {
    if (!host || typeof host.promptMaskTapeOptions !== 'function' || typeof host.applyMaskTape !== 'function') {
      throw new Error('호스트 API가 올바르지 않습니다. (마스킹 테이프)');
    }
    if (host.pageCount() < 1) {
      host.showToast('마스킹할 페이지가 없습니다.');
      return { cancelled: true };
    }
    const settings = await host.promptMaskTapeOptions({
      title: '마스킹 테이프',
      subtitle: '가운데 미리보기에서 여러 영역을 그리고 선택해 옮깁니다.',
    });
    if (!settings) return { cancelled: true };
    if (Object.prototype.hasOwnProperty.call(settings, 'applied')) {
      const applied = Boolean(settings.applied);
      return {
        ok: applied,
        cancelled: !applied,
        count: settings.appliedCount || settings.count || 0,
        allowActiveSessionChange: settings.allowActiveSessionChange,
      };
    }
    const result = await host.applyMaskTape(settings);
    if (result && (result.ok || result.applied)) {
      host.showToast(`${result.count}페이지에 마스킹 테이프를 적용했습니다.`, 'success');
    }
    return result || { ok: false };
  },
};
