// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { MemoryRouter } from 'react-router';
import { RuntimeContext } from '../../src/app/RuntimeContext';
import { createRuntime } from '../../src/app/runtime';
import { createMockAdapter } from '../../src/ipc/mock/mockAdapter';
import { SafeHtml } from '../../src/components/catalog/SafeHtml';
import { commentText } from '../../src/components/catalog/Comments';

afterEach(cleanup);

function mount(html: string) {
  const mock = createMockAdapter();
  const rt = createRuntime(mock);
  const view = render(
    <RuntimeContext.Provider value={rt}>
      <QueryClientProvider client={rt.queryClient}>
        <MemoryRouter>
          <SafeHtml html={html} />
        </MemoryRouter>
      </QueryClientProvider>
    </RuntimeContext.Provider>,
  );
  return { mock, view };
}

describe('a mod description on the page', () => {
  it('renders none of script, onerror, javascript: links, iframe or style, and an https link calls open_external', async () => {
    const { mock, view } = mount(
      `<p>Intro</p><script>window.__ran = 1</script><img src="x" onerror="window.__ran = 2">
       <a href="javascript:window.__ran=3">trap</a><iframe src="https://evil.example"></iframe>
       <style>p { display: none }</style><a href="https://example.com/docs">Docs</a>`,
    );
    const root = view.container;
    expect(root.querySelector('script, iframe, style, img')).toBeNull();
    expect(root.innerHTML).not.toMatch(/onerror|javascript:/i);
    expect((window as { __ran?: number }).__ran).toBeUndefined();
    fireEvent.click(screen.getByText('trap'));
    fireEvent.click(screen.getByRole('link', { name: 'Docs' }));
    await waitFor(() => expect(mock.calls.filter((c) => c.name === 'open_external')).toEqual([{ name: 'open_external', args: { url: 'https://example.com/docs' } }]));
  });

  it('keeps pictures from the API origin only', async () => {
    const { view } = mount('<img src="https://api.quorvel.example/m/1.png" alt="shot"><img src="https://cdn.elsewhere.example/2.png" alt="other">');
    await waitFor(() => expect(view.container.querySelectorAll('img')).toHaveLength(1));
    expect(view.container.querySelector('img')?.getAttribute('alt')).toBe('shot');
  });
});

describe('comment text', () => {
  it.each([
    [{ body: '<b>plain</b>' }, '<b>plain</b>'],
    [{ bodyHtml: '<p>one<br>two</p><script>x()</script>' }, 'one\ntwo'],
    [{ bodyHtml: null }, ''],
  ])('%j reads as %j', (comment, text) => {
    expect(commentText(comment)).toBe(text);
  });
});
