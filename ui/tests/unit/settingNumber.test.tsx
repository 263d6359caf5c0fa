// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { SettingNumber, useSettingsEditor } from '../../src/setup/SettingsControls';
import { mount } from './mountPage';

afterEach(cleanup);

function Numbers() {
  const editor = useSettingsEditor();
  if (!editor.settings.data) return null;
  return (
    <>
      <SettingNumber editor={editor} name="downloadConcurrency" min={1} max={10} />
      <SettingNumber editor={editor} name="downloadBandwidthKbps" min={1} nullable />
      <SettingNumber editor={editor} name="keepPreviousVersions" min={0} max={5} />
    </>
  );
}

describe('a number of the settings', () => {
  // A value beyond the bounds goes to the native side, whose refusal names them.
  const refused: [string, string, string, Record<string, number>, string][] = [
    ['keepPreviousVersions', 'Previous versions kept per mod', '6', { keepPreviousVersions: 6 }, 'Keep between 0 and 5 previous versions.'],
    ['downloadConcurrency', 'Downloads at the same time', '9', { downloadConcurrency: 9 }, 'Concurrent downloads must be between 1 and 8.'],
    ['downloadBandwidthKbps', 'Download limit (KiB/s)', '0', { downloadBandwidthKbps: 0 }, 'The download speed limit must be between 64 KiB/s and 10 GiB/s.'],
  ];
  for (const [key, label, typed, patch, message] of refused) {
    it(`${key} ${typed}: sent, and the refusal's own words stand at the field`, async () => {
      const { adapter } = mount(<Numbers />, { failures: { settings_set: { code: 'VALIDATION', message } } });
      const field = await screen.findByLabelText(label);
      fireEvent.change(field, { target: { value: typed } });
      fireEvent.blur(field);
      const said = await screen.findByRole('alert');
      expect(said.textContent).toBe(message);
      expect(said.closest(`[data-setting="${key}"]`)).not.toBeNull();
      expect(adapter.calls.filter((c) => c.name === 'settings_set').map((c) => c.args)).toStrictEqual([{ patch }]);
    });
  }

  it('a text that is no whole number is not sent', async () => {
    const { count } = mount(<Numbers />);
    const field = await screen.findByLabelText('Previous versions kept per mod');
    fireEvent.change(field, { target: { value: '2.5' } });
    fireEvent.blur(field);
    expect((await screen.findByRole('alert')).textContent).toBe('Enter a whole number.');
    await waitFor(() => expect(count('settings_get')).toBe(1));
    expect(count('settings_set')).toBe(0);
  });
});
