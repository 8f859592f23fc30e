// Page entry: the bridge first, then the page reports that its document has loaded.
//
// The workspace is not built yet, so a close request gets the answer for "workspace not
// started": nothing can be unsaved, the close is confirmed and the shell asked to quit.

import { App, EventsOff, EventsOn, Quit, initBridge, reportDomReady } from './bridge/index.js';

document.body.dataset.boot = 'loading';

// One close check at a time: the back end refuses every close attempt until ConfirmClose, so
// a second request may arrive while the first answer is still on its way.
let closing = false;

async function handleCloseRequest() {
  if (closing) return;
  closing = true;
  try {
    await App.ConfirmClose();
    await Quit();
  } catch (err) {
    closing = false;
    console.error('종료하지 못했습니다:', err);
  }
}

function documentLoaded() {
  if (document.readyState !== 'loading') return Promise.resolve();
  return new Promise((resolve) => {
    document.addEventListener('DOMContentLoaded', () => resolve(), { once: true });
  });
}

function showBootFailure(err) {
  document.body.dataset.boot = 'failed';
  const root = document.getElementById('app');
  const message = document.createElement('p');
  message.className = 'boot-failure';
  message.textContent = `프로그램과 연결하지 못했습니다: ${err?.message ?? err}`;
  root?.replaceChildren(message);
}

async function boot() {
  try {
    await initBridge();
  } catch (err) {
    console.error(err);
    showBootFailure(err);
    return;
  }
  // Browser tests drive the bridge from inside the page through this handle.
  window.__tarvex = { App, EventsOn, EventsOff };

  EventsOn('app:close-request', handleCloseRequest);
  document.body.dataset.boot = 'ready';

  await documentLoaded();
  try {
    await reportDomReady();
  } catch (err) {
    console.error('페이지 준비 알림을 보내지 못했습니다:', err);
  }
}

boot();
