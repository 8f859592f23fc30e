// Step and repeat: one page several times across and down a printed sheet.
const TarvexFeature = {
  id: 'page-repeat',
  name: '동일면 반복 배치',
  async run(host) {
    if (!host || typeof host.promptTileOptions !== 'function' || typeof host.applyTile !== 'function') {
      throw new Error('동일면 반복 배치 기본 기능의 호스트 API가 올바르지 않습니다.');
    }
    if (host.pageCount() < 1) {
      host.showToast('반복 배치할 페이지가 없습니다.');
      return { cancelled: true };
    }
    const settings = await host.promptTileOptions({
      title: '동일면 반복 배치',
      subtitle: '같은 페이지를 한 인쇄면에 가로·세로 여러 칸으로 배치합니다. (Step & Repeat)',
      sourceLabel: '기본 편집 기능',
      undoLabel: '동일면 반복 배치',
    });
    if (!settings) return { cancelled: true };
    return (await host.applyTile(settings)) || { ok: false };
  },
};
