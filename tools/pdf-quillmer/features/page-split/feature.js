// Splitting pages: straight into two when the caller asks for it (the toolbar), else through the
// split dialog.
const TarvexFeature = {
  id: 'page-split',
  name: '페이지 나누기',
  async run(host, options = {}) {
    const direction = options.direction === 'horizontal' ? 'horizontal' : 'vertical';
    if (options.direct === true) return host.splitSelected(direction, 2);
    return host.openSplitDialog(direction);
  },
};
