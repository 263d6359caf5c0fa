import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { STEPS } from './calls';
import { APP_RELEASE, REVOCATIONS, ROUTES } from './routes';

export type Line =
  | { call: number; cmd: string; ok: boolean; reply: unknown; ms: number }
  | { call: number; cmd: string; skipped: string }
  | { event: string; payload: unknown };

/** Runs every step through the native probe over one backend; its lines, in the order written. */
export function runProbe(probe: string, backend: 'demo' | 'real'): Line[] {
  const real = backend === 'real';
  const input = JSON.stringify({
    backend,
    routes: real ? ROUTES : [],
    ...(real ? { appRelease: APP_RELEASE, revocations: REVOCATIONS } : {}),
    calls: STEPS.filter((s) => !s.only || s.only === backend),
  });
  // The real backend serves the definition the program carries (a development build trusts the
  // development key it is signed with), and so can add the game folder of its calls.
  const env = { ...process.env };
  if (process.env.QV_CONTRACT_KEEP) writeFileSync(`${process.env.QV_CONTRACT_KEEP}-${backend}.input.json`, input);
  const run = spawnSync(probe, [], { input, env, encoding: 'utf8', maxBuffer: 256 * 1024 * 1024, timeout: 280_000 });
  if (process.env.QV_CONTRACT_KEEP) writeFileSync(`${process.env.QV_CONTRACT_KEEP}-${backend}.jsonl`, run.stdout);
  if (run.status !== 0) throw new Error(`the probe ended with ${run.status ?? run.signal}: ${run.stderr.split('\n').filter((l) => !/ (info|debug) /.test(l)).join('\n')}`);
  return run.stdout.split('\n').filter((l) => l !== '').map((l) => JSON.parse(l) as Line);
}
