// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { Link, Navigate, Route, Routes } from 'react-router';
import CollectionPage from '../../src/pages/CollectionPage';
import ProfilesPage from '../../src/pages/ProfilesPage';
import { mount } from './mountPage';

afterEach(cleanup);

/** The profiles page, and a collection one link away. */
const pages = (
  <>
    <Link to="/collections/col_2">to the collection</Link>
    <Routes>
      <Route path="/" element={<Navigate to="/profiles" />} />
      <Route path="/profiles" element={<ProfilesPage />} />
      <Route path="/collections/:id" element={<CollectionPage />} />
    </Routes>
  </>
);

// Both installs write a profile after the mods are in (a new one from the collection, or the
// imported profile's entries) and no event tells of that write.
describe('installs that end in a profile', () => {
  it.each([
    {
      label: 'a collection install',
      command: 'collection_install',
      dialog: /Install Everyday Essentials/,
      open: async () => {
        fireEvent.click(screen.getByRole('link', { name: 'to the collection' }));
        fireEvent.click(await screen.findByRole('button', { name: 'Install the collection' }));
      },
    },
    {
      label: 'the install of an imported profile’s missing mods',
      command: 'profile_missing_install',
      dialog: /Install the missing mods/,
      open: async () => {
        fireEvent.change(await screen.findByLabelText('Paste a share code or a collection link'), { target: { value: 'qvp1.someone.code' } });
        fireEvent.click(screen.getByRole('button', { name: 'Import' }));
        fireEvent.click(await screen.findByRole('button', { name: 'Install them' }));
      },
    },
  ])('$label asks the profiles again once its job ended well', async ({ command, dialog, open }) => {
    const { adapter, count } = mount(pages);
    await waitFor(() => expect(count('profiles_list')).toBe(1));
    await open();
    const install = (await screen.findByRole('dialog', { name: dialog })).querySelector<HTMLButtonElement>('.button--primary')!;
    await waitFor(() => expect(install.disabled).toBe(false));
    let atEnd = -1;
    const off = adapter.listen('job://finished', () => (atEnd = count('profiles_list')));
    fireEvent.click(install);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    off();
    expect(count(command)).toBe(1);
    expect(atEnd).toBeGreaterThan(0);
    await waitFor(() => expect(count('profiles_list')).toBeGreaterThan(atEnd));
  });
});
