// The contract of an extension script: its text is the body of a function whose last statement
// returns the object it declares, `TarvexPlugin` or `TarvexFeature` (null when it declares
// neither). Each start evaluates the text afresh, so nothing of one run survives into the next.
//
// The script runs with the page's own rights: it is trusted like the page (see the README).

export const SCRIPT_TEXT = Object.freeze({
  emptyPlugin: '플러그인 스크립트가 비어 있습니다.',
  noPluginRun: 'TarvexPlugin.run(host) 이 없습니다.',
  noFeatureRun: 'TarvexFeature.run(host, options)이 없습니다.',
});

// The object the script declares under `name`, or null. Throws what evaluating the text throws.
export function evaluateExtensionScript(text, name) {
  // The line break ends a last line comment of the script before the appended return.
  const body = `${String(text ?? '')}\n;return typeof ${name} === 'undefined' ? null : ${name};`;
  return new Function(body)();
}

// The object's `run`, or an error with the contract's text.
export function pluginRunOf(text) {
  if (String(text ?? '').trim() === '') throw new Error(SCRIPT_TEXT.emptyPlugin);
  const plugin = evaluateExtensionScript(text, 'TarvexPlugin');
  if (!plugin || typeof plugin.run !== 'function') throw new Error(SCRIPT_TEXT.noPluginRun);
  return plugin;
}

export function featureRunOf(text) {
  const feature = evaluateExtensionScript(text, 'TarvexFeature');
  if (!feature || typeof feature.run !== 'function') throw new Error(SCRIPT_TEXT.noFeatureRun);
  return feature;
}
