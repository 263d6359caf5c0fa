import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { STEPS } from './calls';
import { ROUTES } from './routes';

export type Line =
  | { call: number; cmd: string; ok: boolean; reply: unknown; ms: number }
  | { call: number; cmd: string; skipped: string }
  | { event: string; payload: unknown };

/** Runs every step through the native probe over one backend; its lines, in the order written. */
export function runProbe(probe: string, backend: 'demo' | 'real'): Line[] {
  const input = JSON.stringify({ backend, routes: backend === 'real' ? ROUTES : [], calls: STEPS.filter((s) => !s.only || s.only === backend) });
  const run = spawnSync(probe, [], { input, encoding: 'utf8', maxBuffer: 256 * 1024 * 1024, timeout: 280_000 });
  if (run.status !== 0) throw new Error(`the probe ended with ${run.status ?? run.signal}: ${run.stderr.split('\n').filter((l) => !/ (info|debug) /.test(l)).join('\n')}`);
  if (process.env.QV_CONTRACT_KEEP) {
    writeFileSync(`${process.env.QV_CONTRACT_KEEP}-${backend}.jsonl`, run.stdout);
    writeFileSync(`${process.env.QV_CONTRACT_KEEP}-${backend}.input.json`, input);
  }
  return run.stdout.split('\n').filter((l) => l !== '').map((l) => JSON.parse(l) as Line);
}
