// Book covers from the pages of the current tab, with the spine width worked out from the paper,
// the printing sides and the page count.
const TarvexPlugin = {
  id: 'book-cover-js',
  name: '표지 만들기',
  async run(host) {
    if (!host || typeof host.promptBookCoverOptions !== 'function' || typeof host.applyBookCover !== 'function') {
      throw new Error('호스트 API가 올바르지 않습니다. (표지 만들기)');
    }
    if (host.pageCount() < 1) {
      host.showToast('표지로 쓸 페이지가 없습니다.');
      return { cancelled: true };
    }
    const settings = await host.promptBookCoverOptions({
      title: '표지 만들기',
      subtitle: '현재 탭 페이지로 1p·2p·3p 표지를 만듭니다. 1p·2p는 빈 뒷표지와 책등을 붙입니다.',
    });
    if (!settings) return { cancelled: true };
    const result = await host.applyBookCover(settings);
    if (result && (result.ok || result.applied)) {
      host.showToast(
        result.count === 1
          ? `표지 1권을 새 탭에 만들었습니다. (책두께 ${result.thickness || ''})`
          : `표지 ${result.count}권을 새 탭에 만들었습니다.`,
        'success',
      );
    }
    return result || { ok: false };
  },
};
