// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, screen, waitFor } from '@testing-library/react';
import { SecurityBanners } from '../../src/library/SecurityBanners';
import type { MockOptions } from '../../src/ipc/mock/mockAdapter';
import { mount } from './mountPage';

afterEach(cleanup);

const user = { id: 'u', email: 'p@example.com', roles: [], handle: 'p' };

describe('the banner of revoked versions above every page', () => {
  const states: [string, MockOptions][] = [
    ['signed in', {}],
    ['offline, within the grace', { auth: { state: 'offlineGrace', user, until: '2027-01-15T00:00:00Z' } }],
    ['signed out', { signedOut: true }],
    ['the session expired', { auth: { state: 'expired', user: null } }],
  ];
  for (const [name, options] of states) {
    it(`${name}: a revocation in force is told, with its mod, version and reason`, async () => {
      const { count } = mount(<SecurityBanners />, options);
      const banner = await screen.findByRole('alert');
      expect(banner.textContent).toContain('Old Texture Pack');
      expect(banner.textContent).toContain('1.10.0');
      expect(banner.textContent).toContain('This version carries malware.');
      expect(count('revocations_list')).toBe(1);
    });
  }

  it('only withdrawn revocations: no banner', async () => {
    const withdrawn = { ref: 'vice/neon-nights', name: 'Neon Nights', version: '1.0.0', versionId: 'ver_1', reason: 'x', severity: 'high', revokedAt: '2026-12-01T00:00:00Z', enabled: false, withdrawnAt: '2026-12-02T00:00:00Z' };
    const { count } = mount(<SecurityBanners />, { signedOut: true, replies: { revocations_list: [withdrawn] } });
    await waitFor(() => expect(count('revocations_list')).toBe(1));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
