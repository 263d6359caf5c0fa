// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, screen } from '@testing-library/react';
import { VersionStatusView } from '../../src/studio/VersionPipeline';
import { mount } from './mountPage';

afterEach(cleanup);

const status = {
  id: 'sv_9',
  version: '2.0.0',
  status: 'changes_requested',
  steps: [
    { key: 'upload', state: 'done', message: null, at: '2026-12-16T10:00:00Z' },
    { key: 'scan', state: 'failed', message: 'The scan found something in bin/loader.asi.', at: null },
    { key: 'review', state: 'done', message: null, at: null },
  ],
  validation: [{ severity: 'warning', path: 'README.md', message: 'The readme is empty.' }],
  scan: { verdict: 'malicious', engines: [{ engine: 'ClamAV', verdict: 'malicious', signature: 'Win.Trojan.Agent' }] },
  review: { decision: 'changes', note: 'Please remove the loader.', reasonCodes: ['malware'] },
};

describe('the version status', () => {
  it('shows the steps, the validation issues and the review, and the scan only as its step', async () => {
    mount(<VersionStatusView versionId="sv_9" />, { replies: { studio_version_status: status } });
    expect(await screen.findByText('The scan found something in bin/loader.asi.')).toBeTruthy();
    const steps = [...document.querySelectorAll('.studio-step')].map((li) => li.className);
    expect(steps).toStrictEqual(['studio-step studio-step--done', 'studio-step studio-step--failed', 'studio-step studio-step--done']);
    expect(screen.getByText('The readme is empty.')).toBeTruthy();
    expect(screen.getByText('Please remove the loader.')).toBeTruthy();
    expect(screen.getByText('Changes requested')).toBeTruthy();
    const text = document.body.textContent ?? '';
    for (const engineText of ['ClamAV', 'Win.Trojan.Agent', 'Scan:']) expect(text).not.toContain(engineText);
  });
});
