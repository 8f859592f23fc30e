// What the page hands to code outside it. The window's native layer delivers the files dropped on
// the window through `__tarvexWindow` (real drops use it, so it is always there). Browser tests
// and the window's test drop drive the page through `__tarvex`, which exists only when the
// program runs with its test hooks.

export function exposeWindowDrop({ handleFileDrop }, global = globalThis) {
  global.__tarvexWindow = Object.freeze({ handleFileDrop });
}

export function exposeTestHandle(parts, global = globalThis) {
  global.__tarvex = Object.freeze({ ...parts });
}
