// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { QueryClientProvider } from '@tanstack/react-query';
import { createRuntime } from '../../src/app/runtime';
import { RuntimeContext } from '../../src/app/RuntimeContext';
import { createMockAdapter } from '../../src/ipc/mock/mockAdapter';
import { subscribeEvents } from '../../src/state/events';
import { DONE_SHOWN_MS, JobsTray, trayJobs } from '../../src/frame/JobsTray';
import { JobsStore } from '../../src/state/jobs';

function mount() {
  const adapter = createMockAdapter();
  const rt = createRuntime(adapter);
  subscribeEvents(rt);
  render(
    <RuntimeContext.Provider value={rt}>
      <QueryClientProvider client={rt.queryClient}>
        <MemoryRouter>
          <JobsTray />
        </MemoryRouter>
      </QueryClientProvider>
    </RuntimeContext.Provider>,
  );
  return { adapter, rt };
}

describe('jobs', () => {
  it('a success leaves the tray by itself after a few seconds; a failure stays until dismissed', () => {
    vi.useFakeTimers();
    try {
      const { adapter } = mount();
      act(() => adapter.emit('job://finished', { jobId: 'job_ok', ok: true }));
      act(() => adapter.emit('job://finished', { jobId: 'job_bad', ok: false, error: { code: 'INTERNAL', message: 'Broke.' } }));
      expect(screen.getByText('Done')).toBeTruthy();
      act(() => vi.advanceTimersByTime(DONE_SHOWN_MS + 100));
      expect(screen.queryByText('Done')).toBeNull();
      expect(screen.getByText('Broke.')).toBeTruthy();
      act(() => screen.getByRole('button', { name: 'Dismiss' }).click());
      expect(screen.queryByRole('region')).toBeNull();
    } finally {
      vi.useRealTimers();
      cleanup();
    }
  });

  it('a job that ended cancelled says so, without a failure to report', () => {
    const { adapter } = mount();
    const cancelled = { code: 'INTERNAL', message: 'The operation was cancelled.', details: { cancelled: true } };
    act(() => adapter.emit('job://finished', { jobId: 'job_c', ok: false, error: cancelled }));
    act(() => adapter.emit('job://finished', { jobId: 'job_f', ok: false, error: { code: 'INTERNAL', message: 'Broke.' } }));
    const items = [...document.querySelectorAll('li.job')];
    const of = (id: string) => items.find((li) => (li as HTMLElement).dataset.jobId === id)!;
    expect(of('job_c').textContent).toContain('Cancelled');
    expect(of('job_c').textContent).not.toContain('Something went wrong');
    expect(of('job_c').querySelector('[role="alert"]')).toBeNull();
    // Any other INTERNAL failure is still reported.
    expect(of('job_f').textContent).toContain('Broke.');
    cleanup();
  });

  it('shows every running job and only the newest ended ones', () => {
    const job = (jobId: string, status: 'running' | 'ok' | 'failed', endedAt?: number) =>
      ({ jobId, status, done: 0, total: 0, message: '', started: true, ...(endedAt != null ? { endedAt } : {}) }) as const;
    const now = 100_000;
    const shown = trayJobs(
      [job('r1', 'running'), job('old-ok', 'ok', now - DONE_SHOWN_MS - 1), job('f1', 'failed', now - 50), job('f2', 'failed', now - 40), job('ok1', 'ok', now - 10), job('f3', 'failed', now - 30), job('r2', 'running')],
      now,
    );
    expect(shown.map((j) => j.jobId)).toEqual(['r1', 'r2', 'ok1', 'f3', 'f2']);
  });

  it('progress sent before the job reply still shows the bar, then the outcome', () => {
    const { adapter, rt } = mount();
    act(() => adapter.emit('job://progress', { jobId: 'job_a', kind: 'install', done: 1, total: 4, message: 'Installing X' }));
    act(() => rt.jobs.started('job_a', 'Install X'));
    const bar = screen.getByRole('progressbar', { name: 'Install X' }) as HTMLProgressElement;
    expect(bar.value).toBe(1);
    expect(bar.max).toBe(4);
    act(() => adapter.emit('job://finished', { jobId: 'job_a', ok: true }));
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByText('Done')).toBeTruthy();
    cleanup();
  });

  it('an end sent before the reply still shows the outcome; a failed job shows message and action', () => {
    const { adapter, rt } = mount();
    act(() =>
      adapter.emit('job://finished', {
        jobId: 'job_b',
        ok: false,
        error: { code: 'DOWNLOAD_FAILED', message: 'The download stopped: connection reset.' },
      }),
    );
    let retried = 0;
    act(() => rt.jobs.started('job_b', 'Install Y', { retry: () => retried++ }));
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('Download failed');
    expect(alert.textContent).toContain('The download stopped: connection reset.');
    act(() => screen.getByRole('button', { name: 'Try again' }).click());
    expect(retried).toBe(1);
    cleanup();
  });

  it('a total of 0 shows an indeterminate bar', () => {
    const { adapter } = mount();
    act(() => adapter.emit('job://progress', { jobId: 'job_c', kind: 'deploy', done: 0, total: 0, message: 'Applying the changes you made while playing' }));
    const bar = screen.getByRole('progressbar') as HTMLProgressElement;
    expect(bar.hasAttribute('value')).toBe(false);
    cleanup();
  });

  it('a progress report after the end does not revive the job', () => {
    const jobs = new JobsStore();
    jobs.progress({ jobId: 'job_d', kind: 'update', done: 1, total: 3, message: 'Updating' });
    jobs.finished({ jobId: 'job_d', ok: true });
    jobs.progress({ jobId: 'job_d', kind: 'update', done: 2, total: 3, message: 'Updating' });
    expect(jobs.get('job_d')).toMatchObject({ status: 'ok', done: 3 });
    expect(jobs.activeCount()).toBe(0);
  });

  it('a timed mock job reports progress and ends', async () => {
    // Fake timers: the job's steps run to its end however slowly the machine runs them.
    vi.useFakeTimers();
    try {
      const adapter = createMockAdapter({ jobStepMs: 1 });
      const rt = createRuntime(adapter);
      subscribeEvents(rt);
      const { jobId } = await rt.commands.deploy_run();
      expect(jobId).toMatch(/^job_[0-9a-f]{32}$/);
      rt.jobs.started(jobId, 'Deploy');
      await vi.runAllTimersAsync();
      expect(rt.jobs.get(jobId)).toMatchObject({ status: 'ok', kind: 'deploy', title: 'Deploy' });
    } finally {
      vi.useRealTimers();
    }
  });
});
