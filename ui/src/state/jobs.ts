import type { AppError } from '../ipc/errors';
import type { JobFinished, JobKind, JobProgress } from '../ipc/schemas';

export interface JobView {
  jobId: string;
  /** What the UI called the job when it started it; absent for jobs the native side started. */
  title?: string;
  kind?: JobKind;
  done: number;
  total: number;
  message: string;
  status: 'running' | 'ok' | 'failed';
  error?: AppError;
  /** True once a command reply named the job. */
  started: boolean;
  /** Starts the same work again, when the page that started it offers that. */
  retry?: () => void;
  /** When the job ended (milliseconds of the page's clock). */
  endedAt?: number;
}

type Listener = () => void;

/**
 * Running and ended jobs. Events may arrive before the reply that names their job (they come
 * from other threads), so events of unknown ids are kept and joined to the reply later; a
 * progress report after the job's end never revives it.
 */
export class JobsStore {
  private jobs = new Map<string, JobView>();
  private listeners = new Set<Listener>();
  private snapshot: JobView[] = [];

  subscribe = (cb: Listener): (() => void) => {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  };

  getSnapshot = (): JobView[] => this.snapshot;

  get(jobId: string): JobView | undefined {
    return this.jobs.get(jobId);
  }

  /** Joins a job reply: the job is known from now on, with its title. */
  started(jobId: string, title: string, options: { kind?: JobKind; retry?: () => void } = {}): void {
    const job = this.entry(jobId);
    job.title = title;
    job.started = true;
    if (options.kind && !job.kind) job.kind = options.kind;
    if (options.retry) job.retry = options.retry;
    this.changed();
  }

  progress(p: JobProgress): void {
    const job = this.entry(p.jobId);
    if (job.status !== 'running') return;
    job.kind = p.kind;
    job.done = p.done;
    job.total = p.total;
    job.message = p.message;
    this.changed();
  }

  finished(f: JobFinished): void {
    const job = this.entry(f.jobId);
    if (job.status === 'running') job.endedAt = Date.now();
    job.status = f.ok ? 'ok' : 'failed';
    if (f.ok) {
      delete job.error;
      if (job.total > 0) job.done = job.total;
    } else if (f.error) {
      job.error = f.error;
    }
    this.changed();
  }

  dismiss(jobId: string): void {
    if (this.jobs.delete(jobId)) this.changed();
  }

  /** Jobs still running, for the sidebar and the tray. */
  activeCount(): number {
    return this.snapshot.filter((j) => j.status === 'running').length;
  }

  private entry(jobId: string): JobView {
    let job = this.jobs.get(jobId);
    if (!job) {
      job = { jobId, done: 0, total: 0, message: '', status: 'running', started: false };
      this.jobs.set(jobId, job);
    }
    return job;
  }

  private changed(): void {
    this.snapshot = [...this.jobs.values()].map((j) => ({ ...j }));
    for (const cb of [...this.listeners]) cb();
  }
}
