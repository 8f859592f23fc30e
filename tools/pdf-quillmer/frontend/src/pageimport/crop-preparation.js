// The page's side of physical crop boxes: every PDF opened into a tab is handed to the back end
// once, which answers either the same file (nothing cropped) or a working copy whose cropped
// pages have become their visible size. The tab then works on that copy, so what the display
// library shows and what the operations cut agree.
//
// Opening a file never fails because of this step: any refusal or thrown error answers "not
// converted" for the path that was given. Collaborators are handed in: `App`
// (EnsurePhysicalCropBoxes), the display-library documents by path (`pdfDocuments`, whose
// entry for a rewritten file is dropped so nobody draws the old crop again) and a logger.

export const PREPARE_FAILED_LOG = 'EnsurePhysicalCropBoxes failed:';

export function createCropPreparation({ App, pdfDocuments = new Map(), logger = console }) {
  // {filePath, converted, message} for `path`.
  async function preparePhysicalCropBoxes(path) {
    const unchanged = { filePath: path, converted: false, message: '' };
    let answer;
    try {
      answer = await App.EnsurePhysicalCropBoxes(path);
    } catch (err) {
      logger.warn(PREPARE_FAILED_LOG, err);
      return unchanged;
    }
    const filePath = typeof answer?.filePath === 'string' ? answer.filePath : '';
    if (!answer?.success || filePath === '') return unchanged;
    const message = typeof answer.message === 'string' ? answer.message : '';
    if (filePath === path || message === '') return { filePath, converted: false, message: '' };
    pdfDocuments.delete(path);
    return { filePath, converted: true, message };
  }

  return { preparePhysicalCropBoxes };
}
