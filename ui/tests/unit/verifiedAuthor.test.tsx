// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, screen, waitFor } from '@testing-library/react';
import { ModDetailPane } from '../../src/library/ModDetailPane';
import ModsPage from '../../src/pages/ModsPage';
import { mount } from './mountPage';

afterEach(cleanup);

// The mock library: Neon Nights Lighting by a verified creator, My Paint Job from a file.
const cases: [string, string, boolean][] = [
  ['vice/neon-nights', 'Vice Works', true],
  ['local/my-paint-job', 'You', false],
];

/** The author's name as drawn, and whether it carries the verified mark. */
function authorIn(scope: Element, author: string) {
  const name = [...scope.querySelectorAll('.creator')].find((el) => el.textContent?.startsWith(author));
  return { shown: name !== undefined, marked: name?.querySelector('.trust-badge')?.textContent?.includes('Verified creator') ?? false };
}

describe('the author of an installed mod', () => {
  it.each(cases)('in the detail pane, %s: the name, marked when the creator is verified', async (modRef, author, verified) => {
    mount(<ModDetailPane modRef={modRef} onClose={() => {}} />);
    const facts = (await screen.findByText('Author')).closest('dl')!;
    await waitFor(() => expect(authorIn(facts, author)).toStrictEqual({ shown: true, marked: verified }));
  });

  it.each(cases)('in the mods list, %s: the name, marked when the creator is verified', async (modRef, author, verified) => {
    mount(<ModsPage />);
    await waitFor(() => expect(document.querySelector(`.mod-row[data-ref="${modRef}"]`)).not.toBeNull());
    const row = document.querySelector(`.mod-row[data-ref="${modRef}"] .mod-row__name`)!;
    expect(authorIn(row, author)).toStrictEqual({ shown: true, marked: verified });
  });
});
