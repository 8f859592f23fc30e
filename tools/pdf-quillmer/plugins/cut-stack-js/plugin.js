// Cut and stack: the pages skip through the cells of the grid, so that the cut sheets stacked
// on each other read as one continuous document.
const TarvexPlugin = {
  id: 'cut-stack-js',
  name: '나누고 쌓기 (Cut & Stack)',
  async run(host) {
    if (!host || typeof host.promptCutStackOptions !== 'function' || typeof host.applyCutStack !== 'function') {
      throw new Error('나누고 쌓기 플러그인 호스트 API를 찾을 수 없습니다.');
    }
    if (host.pageCount() < 2) {
      host.showToast('나누고 쌓기할 페이지를 두 장 이상 준비하세요.');
      return { cancelled: true };
    }
    const settings = await host.promptCutStackOptions({
      title: '나누고 쌓기 (Cut & Stack)',
      subtitle:
        '기본적으로 모든 페이지를 나눠 쌓습니다. 재단 후 포개면 한 문서가 됩니다. 대지 미리보기에서 우클릭하면 칸을 돌릴 수 있습니다.',
    });
    if (!settings) return { cancelled: true };
    return host.applyCutStack(settings);
  },
};
