// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import MyCollectionsPage from '../../src/pages/MyCollectionsPage';
import { CatalogActions } from '../../src/components/catalog/CatalogActions';
import { mount } from './mountPage';

afterEach(cleanup);

// The signed-in player's own collection "Vice City Nights" holds four mods, the lighting among them.
const row = () => screen.getByRole('link', { name: 'Vice City Nights' }).closest('li')!;

describe('adding a mod to one of the player own collections', () => {
  it.each([
    { modRef: 'qol-labs/realistic-traffic', said: 'Added to the collection.', count: '5 mods' },
    { modRef: 'qorvstudio/enhanced-vice-city-lighting', said: 'This mod is already in the collection.', count: '4 mods' },
  ])('$modRef: says "$said" and the list of collections then counts $count', async ({ modRef, said, count }) => {
    const { adapter } = mount(
      <>
        <MyCollectionsPage />
        <CatalogActions modRef={modRef} myRating={null} following={false} version={{ id: 'ver_1', version: '1.0.0' }} />
      </>,
    );
    await waitFor(() => expect(row().textContent).toContain('4 mods'));
    fireEvent.click(await screen.findByRole('button', { name: 'Add to a collection' }));
    const dialog = await screen.findByRole('dialog', { name: 'Add to a collection' });
    fireEvent.change(within(dialog).getByLabelText('Collection'), { target: { value: 'col_1' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add' }));
    await within(dialog).findByText(said);
    expect(adapter.calls.filter((c) => c.name === 'collections_add_items').map((c) => c.args)).toEqual([
      { id: 'col_1', items: [{ modRef, versionId: 'ver_1', version: '1.0.0' }] },
    ]);
    await waitFor(() => expect(row().textContent).toContain(count));
  });
});
