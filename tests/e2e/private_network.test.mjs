// The roads run in a network of their own (tests/e2e/private_network): the WebDriver they start
// takes a session, and so starts any program, for whoever reaches its port, without asking who it
// is. From the machine's own network nothing reaches that port; from the roads' network it answers.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readlinkSync } from 'node:fs';
import { networkInterfaces } from 'node:os';
import { test } from 'node:test';

import { baseEnvironment, startDriver } from './harness.mjs';

// Runs `program` and gives its exit code and output.
function run(program, args) {
  return new Promise((ok) =>
    execFile(program, args, (error, stdout, stderr) => ok({ code: error ? (error.code ?? 1) : 0, out: stdout + stderr })),
  );
}

// Tries a connection to 127.0.0.1:`port` from the machine's network: "connected", "ECONNREFUSED" …,
// or null when this user may not enter that network (a user namespace's root may not).
async function connectFromOutside(port) {
  const probe = `require('net').connect(${port}, '127.0.0.1').on('connect', () => { console.log('connected'); process.exit(0); })` +
    `.on('error', (e) => { console.log(e.code); process.exit(0); })`;
  const outer = `/proc/${process.env.QV_E2E_OUTER_PID}/ns/net`;
  const { code, out } = await run('nsenter', [`--net=${outer}`, '--', process.execPath, '-e', probe]);
  if (code !== 0) return null;
  return out.trim();
}

test('the roads run in a network namespace of their own, out of reach of the machine', async (t) => {
  const outer = process.env.QV_E2E_OUTER_NETWORK;
  assert.ok(outer, 'the roads run through tests/e2e/private_network');
  if (outer === 'shared') {
    t.skip('this machine gives the roads no private network namespace: their ports are open to every local user');
    return;
  }
  assert.notEqual(readlinkSync('/proc/self/ns/net'), outer);
  assert.deepEqual(Object.keys(networkInterfaces()), ['lo']);

  const driver = await startDriver(baseEnvironment());
  try {
    // Inside, the driver answers (as the fake web service on 127.0.0.1 does to the program).
    assert.ok((await fetch(`${driver.url}/status`)).ok);
    const outside = await connectFromOutside(driver.port);
    if (outside === null) {
      t.diagnostic('this user may not enter the machine network: checked the namespace only');
    } else {
      assert.equal(outside, 'ECONNREFUSED', `a connection from the machine's network to the driver's port: ${outside}`);
    }
  } finally {
    const exited = new Promise((ok) => driver.process.once('exit', ok));
    driver.process.kill('SIGTERM');
    await exited;
  }
});
