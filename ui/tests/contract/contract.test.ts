import { beforeAll, describe, expect, it } from 'vitest';
import type { z } from 'zod';
import { COMMAND_NAMES, COMMAND_REPLIES } from '../../src/ipc/commands';
import { EVENT_NAMES } from '../../src/ipc/adapter';
import { appErrorSchema, eventSchemas } from '../../src/ipc/schemas';
import { STEPS } from './calls';
import { runProbe, type Line } from './run';
import { exact } from '../exact';

const probe = process.env.QV_CONTRACT_PROBE;

// Every leaf problem of an issue list, as "path: message", looking into the branches of a union.
function problems(issues: z.core.$ZodIssue[], at: PropertyKey[] = []): string[] {
  return issues.flatMap((i) => {
    const path = [...at, ...i.path];
    if (i.code === 'invalid_union' && i.errors.length) return [`${path.map(String).join('.') || '(top)'}: none of the union's records:`, ...i.errors.flatMap((e) => problems(e, path).map((p) => `  ${p}`))];
    return [`${path.map(String).join('.') || '(top)'}: ${i.message}`];
  });
}

// The problems of a value against the exact form of a page's record, or null. The page reads its
// records tolerantly; here a member the record does not name is a fault too.
function problem(schema: z.ZodType, value: unknown): string | null {
  const r = exact(schema).safeParse(value);
  if (r.success) return null;
  return `${problems(r.error.issues).join('; ')}; got ${JSON.stringify(value).slice(0, 400)}`;
}

describe('the table of page calls', () => {
  it('calls every command of the page', () => {
    const called = new Set(STEPS.map((s) => s.cmd));
    expect(COMMAND_NAMES.filter((n) => !called.has(n))).toEqual([]);
  });
});

const seenEvents = new Set<string>();
const dispatched = new Set<string>();

describe.runIf(probe).each(['demo', 'real'] as const)('the native side over the %s backend', (backend) => {
  let lines: Line[] = [];
  beforeAll(() => {
    lines = runProbe(probe!, backend);
    for (const l of lines) {
      if ('event' in l) seenEvents.add(l.event);
      if ('ok' in l) dispatched.add(l.cmd);
    }
  });
  const replies = () => lines.filter((l): l is Extract<Line, { ok: boolean }> => 'ok' in l);
  const skipped = () => lines.filter((l): l is Extract<Line, { skipped: string }> => 'skipped' in l);
  const events = () => lines.filter((l): l is Extract<Line, { event: string }> => 'event' in l);

  it('knows every command and answers each call', () => {
    const bad = replies().filter((r) => r.reply === 'unknown command' || r.reply === 'no reply');
    expect(bad.map((r) => `${r.cmd}: ${String(r.reply)}`)).toEqual([]);
  });

  it('reads the arguments the page sends', () => {
    const refused = replies().filter((r) => !r.ok && typeof r.reply === 'string');
    expect(refused.map((r) => `${r.cmd}: ${String(r.reply)}`)).toEqual([]);
  });

  it('answers what the page reads: every reply passes its record, every failure the error record', () => {
    const wrong: string[] = [];
    for (const r of replies()) {
      const schema: z.ZodType = r.ok ? COMMAND_REPLIES[r.cmd as keyof typeof COMMAND_REPLIES] : appErrorSchema;
      const p = problem(schema, r.reply);
      if (p) wrong.push(`${r.cmd} (${r.ok ? 'reply' : 'error'}) ${p}`);
    }
    expect(wrong).toEqual([]);
  });

  it('sends only the page\'s events, each in the shape the page reads', () => {
    const wrong: string[] = [];
    for (const e of events()) {
      if (!(EVENT_NAMES as readonly string[]).includes(e.event)) {
        wrong.push(`unknown event ${e.event}`);
        continue;
      }
      const p = problem(eventSchemas[e.event as keyof typeof eventSchemas], e.payload);
      if (p) wrong.push(`${e.event} ${p}`);
    }
    expect(wrong).toEqual([]);
  });

  it('refuses a sign-out the keyring did not finish with an error the page shows, and signs out on the retry', () => {
    const outs = replies().filter((r) => r.cmd === 'auth_sign_out');
    expect(outs.map((r) => r.ok)).toEqual(backend === 'real' ? [false, true] : [true, true]);
    if (backend === 'real') expect(outs[0]!.reply).toMatchObject({ code: 'INTERNAL', message: expect.stringContaining('Sign out again to retry.') });
    expect(outs.at(-1)!.reply).toEqual({ state: 'signedOut' });
  });

  it('offers the program update: the loop announces it, the check answers it, the real backend installs it', () => {
    expect(events().filter((e) => e.event === 'update://app-available').length).toBeGreaterThan(0);
    const check = replies().find((r) => r.cmd === 'app_update_check');
    expect(check?.ok, JSON.stringify(check?.reply)).toBe(true);
    expect(check?.reply).toMatchObject({ version: expect.any(String) });
    const install = replies().find((r) => r.cmd === 'app_update_install');
    if (backend === 'real') expect(install?.ok, JSON.stringify(install?.reply)).toBe(true);
    else expect(install?.reply).toMatchObject({ code: 'CONFLICT' });
  });

  it('reports', () => {
    const failed = replies().filter((r) => !r.ok);
    console.log(`${backend}: ${replies().length} replies, ${failed.length} failures, events: ${[...new Set(events().map((e) => e.event))].join(' ')}`);
    for (const f of failed) console.log(`  ${f.cmd}: ${JSON.stringify(f.reply).slice(0, 200)}`);
    for (const f of skipped()) console.log(`  ${f.cmd}: skipped, no ${f.skipped}`);
  });
});

describe.runIf(probe)('both runs together', () => {
  it('reach every command of the page', () => {
    expect(COMMAND_NAMES.filter((n) => !dispatched.has(n))).toEqual([]);
  });

  it('send every event of the page', () => {
    expect(EVENT_NAMES.filter((e) => !seenEvents.has(e))).toEqual([]);
  });
});
