// Display-library renders of a file whose crop preparation still runs. Such a file may yet be
// replaced by its crop copy, and the display library must never open it in its original form:
// a render waits (outside the library's slots) for the preparation, and is given up when its
// entry moved to the copy meanwhile or nobody wants it any more (the tab is drawn again for the
// copy). The page's one thread runs all of it.

// A render given up before it started, reported as the cancellations of renders are.
export function givenUp() {
  const err = new Error('render given up');
  err.name = 'AbortError';
  return err;
}

// `cropSettled(path)`: the promise of the file's crop preparation when one still runs, else
// null; `wanted()` (optional): whether the render is still waited for.
export async function waitForCropPreparation(cropSettled, entry, wanted = null) {
  const path = entry.filePath;
  const preparing = cropSettled(path);
  if (!preparing) return;
  await preparing;
  if (entry.filePath !== path || (wanted && !wanted())) throw givenUp();
}
