// The game support definition a data folder's cache holds, as if the program had fetched it from
// the web service on an earlier run: the definition the program carries (its body, taken from
// libs/gsd/src/builtin_gsd.cpp), signed under the test root that end-to-end builds trust
// (fixtures/definition_root.json) through a signing key list of one key made for the run.
import { createPrivateKey, generateKeyPairSync, sign } from 'node:crypto';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '../..');
const testRoot = JSON.parse(readFileSync(join(import.meta.dirname, 'fixtures/definition_root.json'), 'utf8'));

// The body the program carries, exactly as it is signed.
function carriedBody() {
  const source = readFileSync(join(root, 'libs/gsd/src/builtin_gsd.cpp'), 'utf8');
  const text = source.match(/R"gsd\(([\s\S]*?)\)gsd"/)?.[1];
  if (!text) throw new Error('no carried definition in builtin_gsd.cpp');
  return JSON.parse(text);
}

// Ed25519 private key from its 32-byte seed (PKCS #8 around it).
const rootKey = createPrivateKey({
  key: Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), Buffer.from(testRoot.seed, 'hex')]),
  format: 'der',
  type: 'pkcs8',
});

function signedEnvelope() {
  const carried = carriedBody();
  const signing = generateKeyPairSync('ed25519');
  const entry = {
    keyId: 'quorvel-e2e-signing',
    publicKey: signing.publicKey.export({ format: 'der', type: 'spki' }).subarray(-32).toString('base64'),
    notBefore: '2026-01-01T00:00:00.000Z',
    notAfter: '2036-01-01T00:00:00.000Z',
  };
  const issuedAt = '2026-01-01T00:00:00.000Z';
  // The key list's signed bytes: its canonical JSON (members sorted, no blanks).
  const listBytes = JSON.stringify({
    issuedAt,
    keys: [{ keyId: entry.keyId, notAfter: entry.notAfter, notBefore: entry.notBefore, publicKey: entry.publicKey }],
  });
  return {
    game: carried.game,
    channel: carried.channel,
    revision: carried.revision,
    body: carried.body,
    signature: sign(null, Buffer.from(carried.body, 'utf8'), signing.privateKey).toString('base64'),
    keyId: entry.keyId,
    keyList: { keys: [entry], issuedAt },
    keyListSignature: sign(null, Buffer.from(listBytes, 'utf8'), rootKey).toString('base64'),
  };
}

/** Puts the definition in the cache folder "gsd" of a data folder, private as the program keeps it. */
export function seedDefinitionCache(dataDir) {
  const envelope = signedEnvelope();
  const folder = join(dataDir, 'gsd');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  chmodSync(folder, 0o700);
  const file = join(folder, `${envelope.game}.${envelope.channel}.json`);
  writeFileSync(file, JSON.stringify({ envelope, etag: null, fetchedAt: '2026-12-03T00:00:00+00:00' }, null, 2), { mode: 0o600 });
}
