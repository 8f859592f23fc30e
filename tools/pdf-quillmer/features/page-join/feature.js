// Joining pages: two into one when the caller asks for it (the toolbar), else through the join
// dialog.
const TarvexFeature = {
  id: 'page-join',
  name: '페이지 합치기',
  async run(host, options = {}) {
    const direction = options.direction === 'vertical' ? 'vertical' : 'horizontal';
    if (options.direct === true) return host.joinSelected(direction, 2);
    return host.openJoinDialog(direction);
  },
};
