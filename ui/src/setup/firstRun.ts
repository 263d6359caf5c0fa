/** Where the first run stands, kept across restarts so it can be resumed or stays skipped. */
export type FirstRunStep = 'game' | 'account' | 'launch' | 'skipped' | 'done';

const KEY = 'qv.firstRun';

export function firstRunStep(): FirstRunStep {
  try {
    const v = window.localStorage.getItem(KEY);
    return v === 'account' || v === 'launch' || v === 'skipped' || v === 'done' ? v : 'game';
  } catch {
    return 'game';
  }
}

export function setFirstRunStep(step: FirstRunStep): void {
  try {
    window.localStorage.setItem(KEY, step);
  } catch {
    // Without storage the first run simply starts over next time.
  }
}
