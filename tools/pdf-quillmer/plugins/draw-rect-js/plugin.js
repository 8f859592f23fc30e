// Rectangles drawn on the preview, with stroke, fill, corners and text, applied to the current,
// odd, even or all pages. Like the masking tape, the panel may have applied them itself.
const TarvexPlugin = {
  id: 'draw-rect-js',
  name: '사각형 그리기',
  async run(host) {
    if (!host || typeof host.promptDrawRectOptions !== 'function' || typeof host.applyDrawRect !== 'function') {
      throw new Error('호스트 API가 올바르지 않습니다. (사각형 그리기)');
    }
    if (host.pageCount() < 1) {
      host.showToast('그릴 페이지가 없습니다.');
      return { cancelled: true };
    }
    const settings = await host.promptDrawRectOptions({
      title: '사각형 그리기',
      subtitle: '가운데 미리보기에서 드래그해 사각형을 그리고 속성을 정합니다.',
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
    const result = await host.applyDrawRect(settings);
    if (result && (result.ok || result.applied)) {
      host.showToast(`${result.count}페이지에 사각형을 그렸습니다.`, 'success');
    }
    return result || { ok: false };
  },
};
