import { describe, expect, it } from 'vitest';
import { CrashReporter, messageOf, type UiError } from '../../src/errors/crashReports';
import { IpcError } from '../../src/ipc/errors';

function reporter() {
  const sent: UiError[] = [];
  return { sent, r: new CrashReporter(async (e) => void sent.push(e)) };
}

describe('UI crash reports', () => {
  it.each([
    ['a command error other than INTERNAL', new IpcError('NOT_FOUND', 'Mod not found.'), false],
    ['an error record other than INTERNAL', { code: 'OFFLINE', message: 'No connection.' }, false],
    ['an INTERNAL command error', new IpcError('INTERNAL', 'unexpected data shape: x'), true],
    ['a ResizeObserver loop', 'ResizeObserver loop completed with undelivered notifications.', false],
    ['a cross-origin "Script error."', 'Script error.', false],
    ['an aborted request', Object.assign(new Error('aborted'), { name: 'AbortError' }), false],
    ['an empty message', '', false],
    // A text is its own message, untrimmed: blanks are a message, which the report shows as none.
    ['a text of blanks', '   ', true],
    ['a type error', new TypeError('x is undefined'), true],
  ])('%s: sent %s', (_label, error, expected) => {
    const { sent, r } = reporter();
    expect(r.report('error', error)).toBe(expected);
    expect(sent.length).toBe(expected ? 1 : 0);
  });

  it('sends a message|location pair once and at most eight errors per load', () => {
    const { sent, r } = reporter();
    expect(r.report('error', new Error('same'), { location: 'a.js:1:2' })).toBe(true);
    expect(r.report('rejection', new Error('same'), { location: 'a.js:1:2' })).toBe(false);
    expect(r.report('error', new Error('same'), { location: 'b.js:1:2' })).toBe(true);
    for (let i = 0; i < 6; i++) r.report('error', new Error(`e${i}`));
    expect(sent).toHaveLength(8);
    expect(r.report('error', new Error('ninth'))).toBe(false);
    expect(sent).toHaveLength(8);
  });

  it('shapes the record: name prefix, cut texts, only the keys it has', () => {
    const { sent, r } = reporter();
    const err = new RangeError('x'.repeat(5000));
    r.report('boundary', err, { componentStack: 'at Page', location: 'l'.repeat(600) });
    const rec = sent[0]!;
    expect(rec.source).toBe('boundary');
    expect(rec.message.startsWith('RangeError: ')).toBe(true);
    expect(rec.message).toHaveLength(4000);
    expect(rec.location).toHaveLength(500);
    expect(rec.componentStack).toBe('at Page');
    expect(messageOf(new Error('plain'))).toBe('plain');
    expect(messageOf({ message: 'from object' })).toBe('from object');
    expect(messageOf({ a: 1 })).toBe('{"a":1}');
    // The limits count UTF-16 units, and a cut never leaves half of a pair: a character outside
    // the basic plane counts twice; one that would be split at the limit is dropped whole.
    const { sent: s3, r: r3 } = reporter();
    r3.report('error', 'a' + '\u{1F600}'.repeat(4000), { location: '\u{1F600}'.repeat(500) });
    expect(s3[0]!.message).toBe('a' + '\u{1F600}'.repeat(1999));
    expect(s3[0]!.location).toBe('\u{1F600}'.repeat(250));
    const { sent: s2, r: r2 } = reporter();
    r2.report('rejection', 'text only');
    expect(Object.keys(s2[0]!).sort()).toEqual(['message', 'source']);
  });
});
