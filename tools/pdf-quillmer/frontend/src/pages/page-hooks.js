// The page's hooks: the late-bound collaborators of its parts. A collaborator that exists when a
// part is made is handed to it then (the renderers to the page core, the settings area and the
// preview stage to the command controls). What is left here is truly late: a part made early
// (the page core, the keyboard, the dialogs) calling a part made after it because that part uses
// it (the preview stage and the save command use the page core, so the core cannot be handed
// them), a part that may not be there (the object tool, the numbering panel, the AI part), and
// the plug-in host's operations. The caller reads them here at call time.
//
// Every name is declared once, by the module that reads it:
//   required()          a part that exists provides it; one missing at start is named
//   optional(absent)    a later part provides it; `absent` says what the page does without it
//   list(absent)        several parts add to it; read as the list of what was added, in order
// `provide` refuses a name nobody declared and a second provider of a single hook; reading an
// undeclared name throws. So a misspelt or forgotten name fails loudly instead of leaving a
// wiring step that silently does nothing.
//
//   const hooks = createHooks(PAGE_LIST_HOOKS, KEYBOARD_HOOKS, …);
//   hooks.provide('renderPreview', stage.renderPreview);
//   hooks.call('renderPreview');          // undefined while nothing provides it
//   hooks.missingRequired();              // ['renderPreview'] when nothing did

export const required = () => Object.freeze({ required: true, many: false });
export const optional = (absent) => Object.freeze({ required: false, many: false, absent });
export const list = (absent) => Object.freeze({ required: false, many: true, absent });

export function createHooks(...tables) {
  const declared = new Map();
  const values = new Map();

  function declare(table) {
    for (const [name, declaration] of Object.entries(table)) {
      if (declared.has(name)) throw new Error(`hook declared twice: ${name}`);
      declared.set(name, declaration);
      if (declaration.many) values.set(name, []);
    }
  }

  function declarationOf(name) {
    const declaration = declared.get(name);
    if (!declaration) throw new Error(`undeclared hook: ${name}`);
    return declaration;
  }

  // A single hook takes one value (a function or a part's object); a list hook one more entry.
  function provide(name, value) {
    const declaration = declarationOf(name);
    if (declaration.many) {
      values.get(name).push(value);
      return;
    }
    if (values.has(name)) throw new Error(`hook provided twice: ${name}`);
    values.set(name, value);
  }

  function provideAll(entries) {
    for (const [name, value] of Object.entries(entries)) provide(name, value);
  }

  // The provided value (for a list hook a copy of its entries), or undefined.
  function get(name) {
    const declaration = declarationOf(name);
    return declaration.many ? [...values.get(name)] : values.get(name);
  }

  const has = (name) => (declarationOf(name).many ? values.get(name).length > 0 : values.has(name));

  // Calls a single function hook; undefined when nothing provides it.
  function call(name, ...args) {
    if (declarationOf(name).many) throw new Error(`list hook called as one: ${name}`);
    const fn = values.get(name);
    return typeof fn === 'function' ? fn(...args) : undefined;
  }

  // Calls every function of a list hook in the order they were added.
  function each(name, ...args) {
    if (!declarationOf(name).many) throw new Error(`single hook called as a list: ${name}`);
    for (const fn of [...values.get(name)]) fn(...args);
  }

  const missingRequired = () => [...declared].filter(([name, d]) => d.required && !values.has(name)).map(([name]) => name);

  for (const table of tables) declare(table);

  return { declare, provide, provideAll, get, has, call, each, missingRequired };
}
