import { describe, expect, it, vi } from 'vitest';

import { createPageHooks } from '../shell/boot-hooks.js';
import { createHooks, list, optional, required } from './page-hooks.js';

const TABLE = {
  renderPreview: required(),
  objectEditState: optional('no object tool'),
  previewTools: list('no tool'),
};

describe('the hook registry', () => {
  it('refuses a name nobody declared, to provide and to read', () => {
    const hooks = createHooks(TABLE);
    expect(() => hooks.provide('renderPreveiw', () => {})).toThrow('undeclared hook: renderPreveiw');
    expect(() => hooks.provideAll({ refreshButons: () => {} })).toThrow('undeclared hook: refreshButons');
    for (const read of [(h) => h.call('x'), (h) => h.get('x'), (h) => h.has('x'), (h) => h.each('x')]) {
      expect(() => read(hooks)).toThrow('undeclared hook: x');
    }
  });

  it('refuses a second declaration and a second provider of a single hook', () => {
    expect(() => createHooks(TABLE, { renderPreview: optional('later') })).toThrow('hook declared twice: renderPreview');
    const hooks = createHooks(TABLE);
    hooks.provide('renderPreview', () => 1);
    expect(() => hooks.provide('renderPreview', () => 2)).toThrow('hook provided twice: renderPreview');
    expect(hooks.call('renderPreview')).toBe(1);
  });

  it('answers undefined for a declared hook nobody provides, and names the required ones missing', () => {
    const hooks = createHooks(TABLE);
    expect(hooks.call('objectEditState')).toBeUndefined();
    expect(hooks.has('objectEditState')).toBe(false);
    expect(hooks.missingRequired()).toEqual(['renderPreview']);
    hooks.provide('renderPreview', vi.fn());
    expect(hooks.missingRequired()).toEqual([]);
  });

  it('keeps a list hook in the order of providing and hands out copies', () => {
    const hooks = createHooks(TABLE);
    const seen = [];
    hooks.provide('previewTools', () => seen.push('crop'));
    hooks.provideAll({ previewTools: () => seen.push('guides') });
    hooks.get('previewTools').pop();
    hooks.each('previewTools');
    expect(seen).toEqual(['crop', 'guides']);
    expect(() => hooks.call('previewTools')).toThrow('list hook called as one: previewTools');
    expect(() => hooks.each('renderPreview')).toThrow('single hook called as a list: renderPreview');
  });

  it("builds from the page's tables, each name declared once", () => {
    const hooks = createPageHooks();
    expect(hooks.missingRequired()).toContain('renderPreview');
    expect(hooks.has('objectEditState')).toBe(false);
  });
});
