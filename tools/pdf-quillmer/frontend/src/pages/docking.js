// The class a dialog wears while it is docked as a settings panel at the right of the workspace
// instead of shown as a modal card. The workspace's panels put it on and take it off; features
// read it to know whether their dialog is a panel (no backdrop, the page stays usable beside it).
export const DOCKED_CLASS = 'numbering-inspector';
