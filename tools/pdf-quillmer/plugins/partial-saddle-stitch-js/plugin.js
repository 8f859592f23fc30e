// Partial saddle stitch (folded sections): the pages cut into runs of a multiple of four, each
// run laid out in saddle-stitch order.
const TarvexPlugin = {
  id: 'partial-saddle-stitch-js',
  name: '부분중철(접지제본)',
  async run(host) {
    if (
      !host ||
      typeof host.promptPartialSaddleStitchOptions !== 'function' ||
      typeof host.applyPartialSaddleStitch !== 'function'
    ) {
      throw new Error('부분중철(접지제본) 플러그인 호스트 API를 찾을 수 없습니다.');
    }
    if (host.pageCount() < 4) {
      host.showToast('부분중철(접지제본)은 페이지가 4장 이상 필요합니다.');
      return { cancelled: true };
    }
    const settings = await host.promptPartialSaddleStitchOptions({
      title: '부분중철(접지제본)',
      subtitle:
        '페이지를 4의 배수 구간으로 나누고, 구간마다 중철 순서로 배치합니다. 4페이지 구간은 앞 [4|1] · 뒤 [2|3]입니다.',
    });
    if (!settings) return { cancelled: true };
    return host.applyPartialSaddleStitch(settings);
  },
};
