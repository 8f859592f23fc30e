import { describe, expect, it } from 'vitest';

import { renderChatMarkdown } from './ai-chat-markdown.js';

function rendered(text) {
  const element = document.createElement('div');
  renderChatMarkdown(element, text);
  return element;
}

// Each child as a short description: "line:<html>" or "code(<language>):<text>".
const shape = (element) =>
  [...element.children].map((child) =>
    child.tagName === 'PRE' ? `code(${child.firstChild.dataset.language ?? ''}):${child.textContent}` : `line:${child.innerHTML}`,
  );

describe('answer text', () => {
  it('shows a fenced block with a language as one preformatted block without its last line feed', () => {
    expect(shape(rendered('예시입니다:\n```js\nconst a = 1;\n\nlog(a);\n```\n끝'))).toEqual([
      'line:예시입니다:',
      'code(js):const a = 1;\n\nlog(a);',
      'line:끝',
    ]);
    expect(shape(rendered('```\n그대로\n```'))).toEqual(['code():그대로']);
  });

  it('takes heading marks off, and marks bold and code runs', () => {
    expect(shape(rendered('## 도련이란\n#### 넷\n##### 다섯\n**3mm**를 더하고 `trim` 상자를 봅니다\n\n두 줄 뒤'))).toEqual([
      'line:도련이란',
      'line:넷',
      'line:# 다섯',
      'line:<strong>3mm</strong>를 더하고 <code>trim</code> 상자를 봅니다',
      'line:',
      'line:두 줄 뒤',
    ]);
  });

  it('shows markup as text: nothing of it becomes an element', () => {
    const text = '<img src=x onerror="window.__chatRan=1"><script>window.__chatRan=2</script> **<b>굵게</b>**';
    const element = rendered(text);
    expect(element.querySelector('img, script, b')).toBeNull();
    expect(element.textContent).toBe(text.replace('**<b>굵게</b>**', '<b>굵게</b>'));
    expect(globalThis.__chatRan).toBeUndefined();
  });

  it('leaves an unclosed fence as text and a 200,000-character line as one line', () => {
    expect(shape(rendered('```python\nprint(1)'))).toEqual(['line:```python', 'line:print(1)']);
    const long = `${'a'.repeat(199_990)} **굵게**`;
    const element = rendered(long);
    expect(element.children).toHaveLength(1);
    expect(element.querySelector('strong').textContent).toBe('굵게');
    expect(element.textContent).toBe(`${'a'.repeat(199_990)} 굵게`);
  });
});
