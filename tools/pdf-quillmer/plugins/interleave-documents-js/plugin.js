// Two page sources (open tabs or outside PDFs) merged by alternating their pages: the fronts
// and backs of a double-sided scan become one document again.
const TarvexPlugin = {
  id: 'interleave-documents-js',
  name: '두 문서 교차 합치기',
  async run(host) {
    if (
      !host ||
      typeof host.promptInterleaveOptions !== 'function' ||
      typeof host.applyInterleaveDocuments !== 'function'
    ) {
      throw new Error('두 문서 교차 합치기 플러그인 호스트 API를 찾을 수 없습니다.');
    }
    const settings = await host.promptInterleaveOptions();
    if (!settings) return { cancelled: true };
    return host.applyInterleaveDocuments(settings);
  },
};
