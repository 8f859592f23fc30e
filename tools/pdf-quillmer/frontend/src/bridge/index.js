// The page's bridge to the back end, and the only module that knows the transport. Page
// modules import from here; their tests hand them a fake `App` of the same shape.
//
//   await initBridge();                 // App is filled from the back end's operation list
//   const v = await App.GetAppVersion(); // rejects with an Error {message: the text, kind}
//   const off = EventsOn('save:progress', (payload) => ...);

import { createBridge } from './bridge.js';

const bridge = createBridge();

export const { App, initBridge, EventsOn, EventsOff, Quit, BrowserOpenURL, WindowSetMinSize, WindowCenter, WindowShow, reportDomReady, testHooksEnabled } =
  bridge;

export { createBridge };
