// Saddle stitch: two pages side by side, front and back, in the order a folded and stapled
// booklet needs. A sheet holds four pages, so the count must be a multiple of four.
const TarvexPlugin = {
  id: 'saddle-stitch-js',
  name: '중철 터잡기',
  async run(host) {
    if (!host || typeof host.promptSaddleStitchOptions !== 'function' || typeof host.applySaddleStitch !== 'function') {
      throw new Error('중철 터잡기 플러그인 호스트 API를 찾을 수 없습니다.');
    }
    const count = host.pageCount();
    if (count < 4) {
      host.showToast('중철 터잡기는 페이지가 4장 이상 필요합니다.');
      return { cancelled: true };
    }
    if (count % 4 !== 0) {
      host.showToast(
        `중철제본은 페이지 수가 4의 배수여야 합니다. (현재 ${host.pageCount()}페이지)\n한 장에 앞면 2쪽·뒷면 2쪽이 들어가므로 4쪽 단위로 맞춰 주세요.`,
        'info',
      );
      return { cancelled: true };
    }
    const settings = await host.promptSaddleStitchOptions({
      title: '중철 터잡기',
      subtitle: '중철제본용으로 좌·우 2쪽을 맞붙여 배치합니다. 도련은 접지쪽을 잘라 맞붙입니다.',
    });
    if (!settings) return { cancelled: true };
    return host.applySaddleStitch(settings);
  },
};
