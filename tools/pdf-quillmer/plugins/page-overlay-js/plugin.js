// Overlay: several PDFs laid over the chosen pages of the current tab, each file with its own
// margins, scale, anchor, offset, border and stacking.
const TarvexPlugin = {
  id: 'page-overlay-js',
  name: 'PDF 오버레이',
  async run(host) {
    if (!host || typeof host.promptOverlayOptions !== 'function' || typeof host.applyOverlay !== 'function') {
      throw new Error('호스트 API가 올바르지 않습니다. (오버레이)');
    }
    if (host.pageCount() < 1) {
      host.showToast('베이스로 사용할 현재 탭의 페이지가 없습니다.');
      return { cancelled: true };
    }
    const settings = await host.promptOverlayOptions({
      title: '페이지 오버레이',
      subtitle: '현재 탭을 베이스로 사용하고 여러 PDF를 파일별 설정에 따라 겹칩니다.',
    });
    if (!settings) return { cancelled: true };
    const result = await host.applyOverlay(settings);
    if (result && (result.ok || result.applied)) {
      host.showToast(`${result.count}개 베이스 페이지에 오버레이를 적용했습니다.`, 'success');
    }
    return result || { ok: false };
  },
};
