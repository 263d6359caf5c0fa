// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { sanitizeHtml } from '../../src/catalog/sanitize';

const API = 'https://api.quorvel.example';

describe('catalogue HTML', () => {
  it('keeps none of scripts, styles, frames, forms, event attributes or javascript: links', () => {
    const html = sanitizeHtml(
      `<p onclick="x()">Hi <b>there</b><script>alert(1)</script></p>
       <img src="x" onerror="alert(2)"><a href="javascript:alert(3)">bad</a><a href=" JaVaScRiPt:alert(4)">bad2</a>
       <iframe src="https://evil.example"></iframe><style>body{display:none}</style>
       <form action="https://evil.example"><input name="p"></form><p style="position:fixed">styled</p>
       <svg><script>alert(5)</script></svg><a href="https://example.com/x" target="_top">ok</a>`,
      API,
    );
    for (const bad of ['<script', 'onclick', 'onerror', 'javascript:', '<iframe', '<style', '<form', '<input', 'style=', '<svg', 'alert', 'target=']) {
      expect(html.toLowerCase()).not.toContain(bad.toLowerCase());
    }
    expect(html).toContain('<b>there</b>');
    expect(html).toContain('<a href="https://example.com/x" rel="noopener noreferrer">ok</a>');
    expect(html).toContain('<a>bad</a>');
    expect(html).toContain('<p>styled</p>');
  });

  it.each([
    [`${API}/media/a.png`, true],
    ['data:image/png;base64,iVBORw0KGgo=', true],
    ['https://media.elsewhere.example/a.png', false],
    ['data:text/html;base64,PHNjcmlwdD4=', false],
    ['/relative.png', false],
  ])('an image from %s is kept: %s', (src, kept) => {
    expect(sanitizeHtml(`<img src="${src}" alt="a">`, API).includes('<img')).toBe(kept);
  });

  it('unwraps unknown elements and keeps their text', () => {
    expect(sanitizeHtml('<h1>Title</h1><article><font color="red">text</font></article>', API)).toBe('Titletext');
  });
});
