// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { Route, Routes } from 'react-router';
import CollectionPage from '../../src/pages/CollectionPage';
import { mount } from './mountPage';

afterEach(cleanup);

// The player's own "Vice City Nights": its first mod, the lighting, carries the option value
// { preset: 'heavy' } it was published with.
const page = (
  <Routes location="/collections/col_1">
    <Route path="/collections/:id" element={<CollectionPage />} />
  </Routes>
);

describe("the owner's collection editor", () => {
  it.each([
    { change: 'moved down', button: /Move Enhanced Vice City Lighting down/, at: 1 },
    { change: 'left in place while another goes', button: /Remove Ocean Drive ReShade/, at: 0 },
  ])('an item $change keeps its option values in the saved list', async ({ button, at }) => {
    const { adapter } = mount(page);
    fireEvent.click(await screen.findByRole('button', { name: 'Edit' }));
    fireEvent.click(await screen.findByRole('button', { name: button }));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(adapter.calls.some((c) => c.name === 'collections_update')).toBe(true));
    const items = (adapter.calls.find((c) => c.name === 'collections_update')!.args as { items: { modRef: string; options?: unknown }[] }).items;
    expect(items[at]).toMatchObject({ modRef: 'qorvstudio/enhanced-vice-city-lighting', options: { preset: 'heavy' } });
    // The others had no option values and are sent without the member.
    expect(items.filter((i) => 'options' in i)).toHaveLength(1);
  });
});
