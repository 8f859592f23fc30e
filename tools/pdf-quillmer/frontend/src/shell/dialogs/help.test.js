import { beforeEach, describe, expect, it, vi } from 'vitest';

import { closeAbout, configureAbout, isAboutOpen, showAbout, wireAbout } from './about.js';
import { loadWorkspaceMarkup } from '../boot-page-fixture.js';
import { closeHelp, isHelpOpen, selectHelpTopic, showHelp, wireHelp } from './help.js';

const $ = (id) => document.getElementById(id);
const shownPanels = () => [...document.querySelectorAll('[data-help-panel]')].filter((p) => !p.hidden).map((p) => p.dataset.helpPanel);

beforeEach(() => {
  loadWorkspaceMarkup();
  wireHelp();
  wireAbout();
});

describe('help', () => {
  it('opens on the toolbar topic and shows exactly the chosen panel', () => {
    showHelp();
    expect(isHelpOpen()).toBe(true);
    expect(shownPanels()).toEqual(['toolbar']);
    expect(document.activeElement.id).toBe('btnHelpCloseTop');

    document.querySelector('[data-help-topic="apply2"]').click();
    expect(shownPanels()).toEqual(['apply2']);
    const selected = [...document.querySelectorAll('[data-help-topic]')].filter((b) => b.classList.contains('selected'));
    expect(selected.map((b) => [b.dataset.helpTopic, b.getAttribute('aria-selected')])).toEqual([['apply2', 'true']]);

    $('btnHelpCloseTop').click();
    expect(isHelpOpen()).toBe(false);
    expect(document.activeElement.id).toBe('btnHelp');
  });

  it('has a panel for every topic of the list', () => {
    const topics = [...document.querySelectorAll('[data-help-topic]')].map((b) => b.dataset.helpTopic);
    expect(topics).toHaveLength(16);
    for (const topic of topics) {
      selectHelpTopic(topic);
      expect(shownPanels()).toEqual([topic]);
    }
  });

  it('does not open while the file-order dialog is open', () => {
    document.getElementById('fileOrderOverlay').hidden = false;
    showHelp();
    expect(isHelpOpen()).toBe(false);
    closeHelp();
  });
});

describe('about', () => {
  it('shows the version the back end reports, else the page’s own', async () => {
    configureAbout({ getAppVersion: async () => '1.0.8' });
    await showAbout();
    expect(isAboutOpen()).toBe(true);
    expect($('aboutVersion').textContent).toBe('버전 1.0.8');
    expect($('aboutYear').textContent).toBe(String(new Date().getFullYear()));
    closeAbout();

    configureAbout({ getAppVersion: vi.fn().mockRejectedValue(new Error('unknown operation')) });
    await showAbout();
    expect($('aboutVersion').textContent).toBe('버전 1.0.7');
    $('btnAboutClose').click();
    expect(isAboutOpen()).toBe(false);
  });
});
