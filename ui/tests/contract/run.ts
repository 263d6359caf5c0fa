import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { STEPS } from './calls';
import { APP_RELEASE, REVOCATIONS, ROUTES } from './routes';

export type Line =
  | { call: number; cmd: string; ok: boolean; reply: unknown; ms: number }
  | { call: number; cmd: string; skipped: string }
  | { event: string; payload: unknown };

const DEV_ROOT_KEY = { QUORVEL_GSD_ROOT_KEY_ID: 'quorvel-dev-2026', QUORVEL_GSD_ROOT_KEY: 'GcRNpvKqzkT+fHYsWhzw7DLkGwkRX9pnw64H4aZFmqk=' };

/** Runs every step through the native probe over one backend; its lines, in the order written. */
export function runProbe(probe: string, backend: 'demo' | 'real'): Line[] {
  const real = backend === 'real';
  const input = JSON.stringify({
    backend,
    routes: real ? ROUTES : [],
    ...(real ? { appRelease: APP_RELEASE, revocations: REVOCATIONS } : {}),
    calls: STEPS.filter((s) => !s.only || s.only === backend),
  });
  // The definition of the game that the program carries is signed with the development key, which
  // a stable build trusts only as a configured root: the real backend's run configures it so, and
  // so can add the game folder of its calls.
  const env = { ...process.env, ...(real ? DEV_ROOT_KEY : {}) };
  if (process.env.QV_CONTRACT_KEEP) writeFileSync(`${process.env.QV_CONTRACT_KEEP}-${backend}.input.json`, input);
  const run = spawnSync(probe, [], { input, env, encoding: 'utf8', maxBuffer: 256 * 1024 * 1024, timeout: 280_000 });
  if (process.env.QV_CONTRACT_KEEP) writeFileSync(`${process.env.QV_CONTRACT_KEEP}-${backend}.jsonl`, run.stdout);
  if (run.status !== 0) throw new Error(`the probe ended with ${run.status ?? run.signal}: ${run.stderr.split('\n').filter((l) => !/ (info|debug) /.test(l)).join('\n')}`);
  return run.stdout.split('\n').filter((l) => l !== '').map((l) => JSON.parse(l) as Line);
}
