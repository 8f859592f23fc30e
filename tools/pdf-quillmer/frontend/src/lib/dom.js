// Small DOM helpers shared by every page module. Elements are looked up by id at call time, so a
// module keeps working when a later part of the page adds or replaces markup.

// The element with this id, or null.
export const $ = (id) => document.getElementById(id);

// True when the element exists and neither it nor an ancestor carries the hidden attribute.
// Dialogs and overlays are opened and closed through that attribute.
export function isShown(element) {
  for (let node = element; node; node = node.parentElement) {
    if (node.hidden) return false;
  }
  return Boolean(element);
}

// Runs `fn` in the next animation frame (a timer where frames are not delivered, e.g. a
// background tab, so that a focus request is not lost).
export function nextFrame(fn) {
  if (typeof requestAnimationFrame === 'function') {
    requestAnimationFrame(() => fn());
  } else {
    setTimeout(fn, 0);
  }
}

// Runs `fn` once the next frame has been painted: a read of the layout there finds it laid out
// already, where the same read in the middle of a change lays the page out once more before the
// frame does it anyway.
export function afterNextPaint(fn) {
  nextFrame(() => setTimeout(fn, 0));
}

// True when the element with this id exists and is shown (dialogs open and close through the
// hidden attribute).
export function isOpen(id) {
  return isShown(document.getElementById(id));
}

// Appends the elements of `html` (a dialog's markup, kept beside its module) to the workspace
// root `#app`. Mounting the same markup again adds nothing: the first element's id is already
// in the document.
export function mountMarkup(html, doc = document) {
  const template = doc.createElement('template');
  template.innerHTML = html.trim();
  const first = template.content.firstElementChild;
  if (!first || (first.id && doc.getElementById(first.id))) return;
  (doc.getElementById('app') ?? doc.body).append(template.content);
}
