// The assistant's answer as the chat shows it: fenced code blocks as preformatted blocks, every
// other line as a line element with its heading marks taken off, **bold** and `code` runs marked.
//
// An answer is outside text: it is only ever inserted as text nodes, never parsed as markup, so
// "<img onerror>" or "<script>" in it shows as those characters and nothing of it runs. The
// scanners are linear (one pass over the text), so a 200,000-character line costs one pass.

// Three backticks, an optional language word and a line end, up to the next three backticks.
const FENCE = /```([\w+#.-]*)[ \t]*\r?\n([\s\S]*?)```/g;
const HEADING_MARKS = /^#{1,4} */;
const INLINE = /\*\*([^*\n]+)\*\*|`([^`\n]+)`/g;

// The answer split into text runs and code blocks, in order. The line ends that open and close
// a fence belong to it, not to an empty line of text beside it.
export function chatAnswerBlocks(answer) {
  const text = String(answer ?? '');
  const blocks = [];
  const pushText = (from, to, { afterCode, beforeCode }) => {
    let part = text.slice(from, to);
    if (afterCode) part = part.replace(/^\r?\n/, '');
    if (beforeCode) part = part.replace(/\r?\n$/, '');
    if (part !== '' || (!afterCode && !beforeCode)) blocks.push({ kind: 'text', text: part });
  };
  let at = 0;
  for (const match of text.matchAll(FENCE)) {
    if (match.index > at) pushText(at, match.index, { afterCode: at > 0, beforeCode: true });
    blocks.push({ kind: 'code', language: match[1], text: match[2].replace(/\r?\n$/, '') });
    at = match.index + match[0].length;
  }
  if (at < text.length || blocks.length === 0) pushText(at, text.length, { afterCode: at > 0, beforeCode: false });
  return blocks;
}

// One line's runs: plain, bold or code.
export function chatLineRuns(line) {
  const runs = [];
  let at = 0;
  for (const match of line.matchAll(INLINE)) {
    if (match.index > at) runs.push({ kind: 'plain', text: line.slice(at, match.index) });
    runs.push(match[1] !== undefined ? { kind: 'bold', text: match[1] } : { kind: 'code', text: match[2] });
    at = match.index + match[0].length;
  }
  if (at < line.length) runs.push({ kind: 'plain', text: line.slice(at) });
  return runs;
}

function appendLine(element, line) {
  const doc = element.ownerDocument;
  const row = doc.createElement('div');
  row.className = 'ai-chat-text-line';
  for (const run of chatLineRuns(line.replace(HEADING_MARKS, ''))) {
    if (run.kind === 'plain') {
      row.append(doc.createTextNode(run.text));
      continue;
    }
    const mark = doc.createElement(run.kind === 'bold' ? 'strong' : 'code');
    mark.textContent = run.text;
    row.append(mark);
  }
  element.append(row);
}

// Replaces the content of `element` with `text` rendered.
export function renderChatMarkdown(element, text) {
  const doc = element.ownerDocument;
  element.replaceChildren();
  for (const block of chatAnswerBlocks(text)) {
    if (block.kind === 'code') {
      const pre = doc.createElement('pre');
      pre.className = 'ai-chat-code';
      const code = doc.createElement('code');
      if (block.language) code.dataset.language = block.language;
      code.textContent = block.text;
      pre.append(code);
      element.append(pre);
      continue;
    }
    for (const line of block.text.split(/\r?\n/)) appendLine(element, line);
  }
}
