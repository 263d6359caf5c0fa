import type { Settings } from '../ipc/schemas';
import { IpcError, toIpcError } from '../ipc/errors';

export type SettingKey = keyof Settings;

export interface PatchDeps {
  /** The settings shown now (undefined before the first answer). */
  read(): Settings | undefined;
  /** Replaces the settings shown. */
  write(next: Settings): void;
  /** Sends one patch; answers the settings as stored. */
  send(patch: Partial<Settings>): Promise<Settings>;
  /** A field's error, or null to clear it. */
  fieldError(key: SettingKey, message: string | null): void;
}

/**
 * Changes settings one key at a time: the new value is shown at once, the patches leave in order,
 * and only the newest request's reply replaces what is shown, so a slow answer to an older patch
 * never overwrites a newer value. A refusal puts the key back to its value before the change (when
 * no newer change of that key followed) and keeps the message at the field.
 */
export function createSettingsPatcher(deps: PatchDeps) {
  let sequence = 0;
  const newestOfKey = new Map<SettingKey, number>();
  let queue: Promise<unknown> = Promise.resolve();

  return function change<K extends SettingKey>(key: K, value: Settings[K]): Promise<void> {
    const shown = deps.read();
    if (!shown) return Promise.resolve();
    const before = shown[key];
    const mine = ++sequence;
    newestOfKey.set(key, mine);
    deps.write({ ...shown, [key]: value });
    deps.fieldError(key, null);
    const patch = { [key]: value } as Partial<Settings>;
    const sent = queue.then(() => deps.send(patch));
    queue = sent.catch(() => {});
    return sent.then(
      (reply) => {
        if (mine === sequence) deps.write(reply);
      },
      (raw: unknown) => {
        const error = raw instanceof IpcError ? raw : toIpcError(raw);
        if (newestOfKey.get(key) === mine) {
          const now = deps.read();
          if (now) deps.write({ ...now, [key]: before });
          deps.fieldError(key, error.message);
        }
      },
    );
  };
}
