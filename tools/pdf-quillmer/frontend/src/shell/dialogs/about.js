// The about box: the program's version as the back end reports it, the maker and its homepage.

import { $, isOpen, mountMarkup, nextFrame } from '../../lib/dom.js';
import { MAKER, PAGE_VERSION } from './about-maker.js';
import { errorText } from '../../pages/status.js';
import { showToast } from '../toasts.js';
import aboutMarkup from './about.html?raw';

// The about box, mounted once at boot before anything looks its elements up.
export function mountAbout(doc = document) {
  mountMarkup(aboutMarkup, doc);
}

// Collaborators wired at boot: the version query and the system browser.
const parts = { getAppVersion: null, openURL: null };

export function configureAbout({ getAppVersion = null, openURL = null } = {}) {
  parts.getAppVersion = getAppVersion;
  parts.openURL = openURL;
}

export const isAboutOpen = () => isOpen('aboutOverlay');

// Opens `url` in the system browser; a failure is reported as the toast every homepage link shows.
export async function openMakerPage(url = MAKER.homepage) {
  try {
    if (!parts.openURL) throw new Error('시스템 브라우저를 사용할 수 없습니다');
    await parts.openURL(url);
  } catch (err) {
    showToast(`홈페이지를 열 수 없습니다: ${errorText(err)}`, 'error');
  }
}

async function appVersion() {
  try {
    const version = await parts.getAppVersion();
    return typeof version === 'string' && version.trim() !== '' ? version : PAGE_VERSION;
  } catch {
    return PAGE_VERSION;
  }
}

export async function showAbout() {
  const version = await appVersion();
  $('aboutVersion').textContent = `버전 ${version}`;
  $('aboutYear').textContent = String(new Date().getFullYear());
  $('aboutMakerName').textContent = MAKER.name;
  $('aboutHomepageAddress').textContent = MAKER.homepage;
  $('aboutOverlay').hidden = false;
  nextFrame(() => $('btnAboutClose')?.focus());
}

export function closeAbout() {
  const overlay = $('aboutOverlay');
  if (overlay) overlay.hidden = true;
}

export function wireAbout() {
  $('btnAboutClose')?.addEventListener('click', closeAbout);
  $('btnAboutHomepage')?.addEventListener('click', () => openMakerPage());
}
