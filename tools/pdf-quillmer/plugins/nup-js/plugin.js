// N-up: the pages in order, several to a sheet. The dialog and its job belong to the page; this
// script asks for the settings through the host and applies them.
const TarvexPlugin = {
  id: 'nup-js',
  name: 'N-up 배치',
  async run(host) {
    if (!host || typeof host.promptNUpOptions !== 'function' || typeof host.applyNUp !== 'function') {
      throw new Error('N-up 플러그인 호스트 API를 찾을 수 없습니다.');
    }
    if (host.pageCount() < 2) {
      host.showToast('N-up할 페이지를 두 장 이상 준비하세요.');
      return { cancelled: true };
    }
    const settings = await host.promptNUpOptions({
      title: 'N-up 배치',
      subtitle: '여러 페이지를 순서대로 한 장에 배치합니다.',
      sourceLabel: 'N-up 페이지',
      customLayout: false,
      customOnly: false,
    });
    if (!settings) return { cancelled: true };
    return host.applyNUp(settings);
  },
};
