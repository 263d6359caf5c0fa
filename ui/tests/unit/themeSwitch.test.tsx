// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { ThemeSwitch } from '../../src/frame/ThemeSwitch';
import { mount } from './mountPage';

afterEach(cleanup);

const radio = (value: string) => document.querySelector<HTMLInputElement>(`.theme-switch input[value="${value}"]`)!;

describe('the theme switch beside the page', () => {
  it('shows the chosen theme at once, before the answer, and sends only the theme', async () => {
    const { adapter, count } = mount(<ThemeSwitch />, { delayMs: 200 });
    await waitFor(() => expect(radio('light').checked).toBe(true));
    fireEvent.click(radio('dark'));
    expect(radio('dark').checked).toBe(true);
    await waitFor(() => expect(count('settings_set')).toBe(1));
    expect(adapter.calls.find((c) => c.name === 'settings_set')?.args).toStrictEqual({ patch: { theme: 'dark' } });
    expect(radio('dark').checked).toBe(true);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a refused change puts the theme before it back and says why', async () => {
    const message = "The app couldn't open its library: disk full";
    mount(<ThemeSwitch />, { failures: { settings_set: { code: 'INTERNAL', message } } });
    await waitFor(() => expect(radio('light').checked).toBe(true));
    fireEvent.click(radio('dark'));
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(radio('light').checked).toBe(true);
    expect(radio('dark').checked).toBe(false);
  });
});
