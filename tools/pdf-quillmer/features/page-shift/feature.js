// Moving page content by millimetres across and down, the page size kept.
const TarvexFeature = {
  id: 'page-shift',
  name: '페이지 내용 이동',
  async run(host) {
    if (!host || typeof host.promptShiftOptions !== 'function' || typeof host.applyShift !== 'function') {
      throw new Error('페이지 내용 이동 기본 기능의 호스트 API가 올바르지 않습니다.');
    }
    if (host.pageCount() < 1) {
      host.showToast('이동할 페이지가 없습니다.');
      return { cancelled: true };
    }
    const settings = await host.promptShiftOptions({
      title: '페이지 내용 이동',
      subtitle: '페이지 크기는 유지하고 내용만 mm 단위로 이동합니다.',
    });
    if (!settings) return { cancelled: true };
    return (await host.applyShift(settings)) || { ok: false };
  },
};
